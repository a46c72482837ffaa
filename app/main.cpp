#include <csignal>
#include <cstdio>

#include "app/quillon_app.hpp"

#ifdef QUILLON_HAS_QT
#include "app/desktop_host.hpp"
#endif

int main(int argc, char** argv) {
  // Ctrl-C (SIGINT) ends the program as SIGTERM does, whatever it inherited:
  // a program started in the background by a script gets SIGINT ignored, and
  // would then sit out an interrupt while it waits on a pipe for its settings.
  std::signal(SIGINT, SIG_DFL);
#ifdef QUILLON_HAS_QT
  if (!CheckDesktopJob(argc, argv)) return kExitFailed;
  return FinishDesktopRun(RunQuillon(argc, argv, InstallDesktopHost));
#else
  return RunQuillon(argc, argv, [] {
    std::fprintf(stderr, "quillon: this build has no desktop interface (Qt 6 was not found)\n");
    return false;
  });
#endif
}
