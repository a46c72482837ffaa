// quillon-prog: see engine/prog_command.hpp.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "common/stream_files.hpp"
#include "engine/prog_command.hpp"
#include "link/device_sequence.hpp"

namespace {

// A wait for an input file's data ends too, so a pipe nobody writes into
// cannot hold the program.
extern "C" void OnStopSignal(int) {
  quillon::engine::RequestProgStop();
  quillon::CancelInputReads();
}

// Standard output as the process got it, written through as each record
// ends: --json's progress records must reach a pipe when they happen, not all
// at exit.
class FdBuffer : public std::streambuf {
 public:
  explicit FdBuffer(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
  ~FdBuffer() override { sync(); }

 protected:
  int_type overflow(int_type c) override {
    if (sync() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override {
    const char* p = pbase();
    while (p < pptr()) {
      const ssize_t n = ::write(fd_, p, static_cast<size_t>(pptr() - p));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return -1;
      p += n;
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return 0;
  }

 private:
  int fd_;
  char buffer_[4096];
};

}  // namespace

int main(int argc, char** argv) {
  // Ctrl-C stops the operation at its next step, so the chip and the adapter are
  // let go as after any failure.
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  // A reader that goes away is told as a failed write of the output, with its
  // reason, not an end without a word.
  std::signal(SIGPIPE, SIG_IGN);
  // Standard output carries only what was asked for (the help, the adapter
  // list); the libraries' own traces go to standard error with the progress.
  std::fflush(stdout);
  const int out = ::dup(1);
  if (out >= 0) ::dup2(2, 1);
  quillon::engine::SetProgStandardOutput(out);
  // An adapter another program holds in the middle of a command (stopped
  // there, say) is waited for a few seconds: the user hears why at once.
  quillon::link::SetBusyDeviceNotice([] {
    static std::atomic<bool> told{false};
    if (told.exchange(true)) return;
    std::cerr << "quillon-prog: waiting up to 5 s for the Varrow adapter, which another program (a Quillon "
                 "window or quillon-prog, perhaps stopped) is using..."
              << std::endl;
  });
  FdBuffer buffer(out >= 0 ? out : 2);
  std::ostream text(&buffer);
  const int code = quillon::engine::RunProg(std::vector<std::string>(argv + 1, argv + argc), text, std::cerr);
  std::cout.flush();
  std::fflush(stdout);
  text.flush();
  return code;
}
