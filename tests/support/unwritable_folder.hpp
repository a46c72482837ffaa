#pragma once
// A folder that the calling thread cannot write into: its write bits are
// cleared and, where the tests run as root, the thread gives up the
// capabilities that would let it write there anyway (per thread: the other
// threads of the test keep theirs). Everything is put back when it goes.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

namespace quillon::test {

class UnwritableFolder {
 public:
  explicit UnwritableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace, ec);
    if (ec) return;
    if (::geteuid() == 0) {
      header_.version = _LINUX_CAPABILITY_VERSION_3;
      header_.pid = 0;
      if (::syscall(SYS_capget, &header_, saved_) != 0) return;
      __user_cap_data_struct less[2];
      std::memcpy(less, saved_, sizeof less);
      for (int cap : {CAP_DAC_OVERRIDE, CAP_FOWNER}) less[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
      dropped_ = ::syscall(SYS_capset, &header_, less) == 0;
    }
    // Whether a file can be made there now.
    const fs::path probe = folder_ / ".probe";
    const bool made = static_cast<bool>(std::ofstream(probe));
    if (made) fs::remove(probe, ec);
    unwritable_ = !made;
  }
  ~UnwritableFolder() {
    if (dropped_) ::syscall(SYS_capset, &header_, saved_);
    std::error_code ec;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                 ec);
  }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;

  // False when this machine lets the thread write there anyway.
  bool Unwritable() const { return unwritable_; }

 private:
  std::filesystem::path folder_;
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool dropped_ = false;
  bool unwritable_ = false;
};

}  // namespace quillon::test
