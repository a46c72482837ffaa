#include "platform/os/os.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace quillon::os {

std::filesystem::path ExecutablePath() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

std::filesystem::path ExecutableFolder() { return ExecutablePath().parent_path(); }

std::filesystem::path CurrentFolder() {
    std::error_code ec;
    auto p = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path() : p;
}

bool OsRandomBytes(void* buf, std::size_t n) {
    auto* out = static_cast<unsigned char*>(buf);
    while (n > 0) {
        const ssize_t got = getrandom(out, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

namespace {
std::mutex g_sink_lock;
WarningSink g_sink;
}  // namespace

void SetWarningSink(WarningSink sink) {
    std::lock_guard lock(g_sink_lock);
    g_sink = std::move(sink);
}

void ShowWarning(const std::string& text) {
    WarningSink sink;
    {
        std::lock_guard lock(g_sink_lock);
        sink = g_sink;
    }
    if (sink) {
        sink(text);
    } else {
        std::fprintf(stderr, "warning: %s\n", text.c_str());
    }
}

}  // namespace quillon::os
