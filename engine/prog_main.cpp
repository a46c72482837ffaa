// quillon-prog: see engine/prog_command.hpp.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/prog_command.hpp"

namespace {

extern "C" void OnStopSignal(int) { quillon::engine::RequestProgStop(); }

}  // namespace

int main(int argc, char** argv) {
  // Ctrl-C stops the operation at its next step, so the chip and the adapter are
  // let go as after any failure.
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  // Standard output carries only what was asked for (the help, the adapter
  // list); the libraries' own traces go to standard error with the progress.
  std::fflush(stdout);
  const int out = ::dup(1);
  if (out >= 0) ::dup2(2, 1);
  std::ostringstream text;
  const int code = quillon::engine::RunProg(std::vector<std::string>(argv + 1, argv + argc), text, std::cerr);
  std::cout.flush();
  std::fflush(stdout);
  const std::string s = text.str();
  for (size_t done = 0; done < s.size();) {
    const ssize_t n = ::write(out >= 0 ? out : 2, s.data() + done, s.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return code;
}
