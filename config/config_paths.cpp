#include <iconv.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "common/mfile_path.hpp"
#include "config/config.hpp"
#include "platform/os/os.hpp"

namespace {

std::mutex g_codePageLock;
std::string g_legacyCodePage = "WINDOWS-1252";

bool IsValidUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += len;
    }
    return true;
}

// Asked for every algorithm path of every load and save; the running program
// does not move, so the link is read once.
const std::string& ExecutableFileText() {
    static const std::string path = quillon::os::ExecutablePath().string();
    return path;
}

}  // namespace

void SetLegacyCodePage(const std::string& iconvName) {
    std::lock_guard lock(g_codePageLock);
    g_legacyCodePage = iconvName;
}

std::string AnsiToUtf8(const std::string& text) {
    if (IsValidUtf8(text)) return text;
    std::string codePage;
    {
        std::lock_guard lock(g_codePageLock);
        codePage = g_legacyCodePage;
    }
    iconv_t cd = iconv_open("UTF-8", codePage.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    // A byte the code page leaves undefined becomes U+FFFD rather than
    // emptying the whole text: an old path keeps every character it can.
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char chunk[256];
    while (inLeft > 0) {
        char* dst = chunk;
        std::size_t outLeft = sizeof chunk;
        const std::size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
        out.append(chunk, sizeof chunk - outLeft);
        if (rc != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // EILSEQ or a cut-off sequence at the end: replace one byte and go on.
        out += kReplacement;
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

CString GetDefaultConfigPath(int number) {
    const std::string name = "config/ostrelICP-" + std::to_string(number == 0 ? kDefaultConfigNumber : number) + ".lua";
    const auto folder = quillon::os::ExecutableFolder();
    if (folder.empty()) return CString(name);
    const std::string path = (folder / name).string();
    return CString(path);
}

CString GetUserConfigPath() {
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') return CString();
        base = std::string(home) + "/.config";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const std::string folder = base + "/quillon";
    // The configuration home itself is the user's; only our own folder is made.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return CString();
    return CString(folder + "/" + kUserConfigFileName);
}

std::string ResolveStoredPath(const CString& base, const std::string& stored, bool utf8, bool baseIsFile) {
    const std::string text = utf8 ? stored : AnsiToUtf8(stored);
    return MakeAbsolutePath(base, CString(text), baseIsFile).str();
}

std::string ExeRelativeToAbsolute(const std::string& utf8Path) {
    return MakeAbsolutePath(CString(ExecutableFileText()), CString(utf8Path), true).str();
}

std::string AbsoluteToExeRelative(const std::string& utf8Path) {
    return MakeRelativePath(CString(ExecutableFileText()), CString(utf8Path)).str();
}

std::string MakeStoredPath(const CString& base, const std::string& path, bool utf8) {
    const std::string text = utf8 ? path : AnsiToUtf8(path);
    return MakeRelativePath(base, CString(text)).str();
}
