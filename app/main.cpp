#include <cstdio>

#include "app/quillon_app.hpp"

#ifdef QUILLON_HAS_QT
#include "app/desktop_host.hpp"
#endif

int main(int argc, char** argv) {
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
