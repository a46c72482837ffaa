#include "app/command_line.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/chip_names.hpp"

namespace {

constexpr const char* kSwitches[] = {"help", "version", "128krom", "lang", "chip", "update_icon", "skip"};

// The checksum switch with its page size: "checksum", "checksum=N",
// "checksumN" and "checksum_pN".
bool IsChecksumSwitch(const char* name) {
  if (std::strncmp(name, "checksum", 8) != 0) return false;
  const char* p = name + 8;
  if (std::strncmp(p, "_p", 2) == 0) {
    p += 2;
  } else {
    while (*p == '=') ++p;
  }
  if (*p == '-' || *p == '+') ++p;
  while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
  return *p == '\0';
}

// The page size text after "checksum": sign and leading digits as a C
// decimal; a text without digits is 0. Returns false for a size the tool
// refuses, with the reason.
bool ParsePageSize(const char* text, int& pageSize, std::string& error) {
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = (*p++ == '-');
  long long value = 0;
  bool huge = false;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    if (!huge) value = value * 10 + (*p - '0');
    if (value > kMaxChecksumPage) huge = true;
  }
  if (negative && value != 0) {
    error = std::string("checksum page size ") + text + " is negative";
    return false;
  }
  if (huge) {
    error = std::string("checksum page size ") + text + " is larger than 16 MiB";
    return false;
  }
  pageSize = value == 0 ? 512 : static_cast<int>((value + 511) & ~511LL);
  return true;
}

}  // namespace

bool IsKnownSwitch(const char* name) {
  for (const char* known : kSwitches) {
    if (std::strcmp(name, known) == 0) return true;
  }
  return IsChecksumSwitch(name);
}

void CMyCommandLineInfo::ParseParam(const char* param, bool isSwitch, bool isLast) {
  if (std::getenv("QUILLON_DEBUG_CMDLINE")) std::printf("%s %d %d\n", param, isSwitch, isLast);
  if (!isSwitch) {
    if (m_pending) {
      (this->*m_pending)(param, isLast);
      return;
    }
    m_projectGiven = true;
    m_skip = true;
    m_projectPath = param;
    m_runInterface = true;
    return;
  }
  m_pending = nullptr;
  m_fileCount = 0;
  if (std::strcmp(param, "help") == 0) {
    m_help = true;
    m_runInterface = false;
  } else if (std::strcmp(param, "version") == 0) {
    m_version = true;
    m_runInterface = false;
  } else if (std::strncmp(param, "checksum", 8) == 0) {
    // "checksum_p4096" names its page size the way the usage text offers.
    const char* token = param + 8;
    std::string value;
    if (std::strncmp(token, "_p", 2) == 0) {
      value = token + 2;
    } else {
      while (*token == '=') ++token;
      value.assign(token, std::strcspn(token, "="));
    }
    int pageSize = 512;
    if (!ParsePageSize(value.c_str(), pageSize, m_error)) pageSize = 0;
    m_checksumPageSize = pageSize;
    m_pending = &CMyCommandLineInfo::ParseFileParam;
    m_checksum = true;
    m_runInterface = false;
  } else if (std::strcmp(param, "128krom") == 0) {
    m_pending = &CMyCommandLineInfo::ParseFileParam;
    m_image128k = true;
    m_runInterface = false;
  } else if (std::strcmp(param, "lang") == 0) {
    m_pending = &CMyCommandLineInfo::ParseLangParam;
    m_langGiven = true;
    m_runInterface = true;
  } else if (std::strcmp(param, "chip") == 0) {
    m_pending = &CMyCommandLineInfo::ParseChipParam;
    m_chipGiven = true;
    m_runInterface = true;
  } else if (std::strcmp(param, "update_icon") == 0) {
    m_updateIcons = true;
    m_runInterface = false;
  } else if (std::strcmp(param, "skip") == 0) {
    m_skip = true;
    m_runInterface = true;
  }
}

void CMyCommandLineInfo::ParseFileParam(const char* param, bool /*isLast*/) {
  if (m_fileCount == 0) {
    m_inputFile = param;
  } else if (m_fileCount == 1) {
    m_outputFile = param;
  }
  ++m_fileCount;
}

void CMyCommandLineInfo::ParseLangParam(const char* param, bool /*isLast*/) { m_langText = param; }

void CMyCommandLineInfo::ParseChipParam(const char* param, bool /*isLast*/) { m_chipText = param; }

void ParseCommandLine(CMyCommandLineInfo& info, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const bool isLast = i == argc - 1;
    // The forms every Linux program answers to, beside the program's own;
    // short forms that name no switch of the program would otherwise open
    // the window, so they ask for the usage.
    if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-?") == 0 ||
        std::strcmp(arg, "/?") == 0 || std::strcmp(arg, "-v") == 0) {
      info.ParseParam("help", true, isLast);
      continue;
    }
    if (std::strcmp(arg, "--version") == 0) {
      info.ParseParam("version", true, isLast);
      continue;
    }
    // A switch the program does not know is refused by its name rather than
    // ignored, and so is a one-word "/name" that is no switch and no file (it
    // would otherwise be opened as a project that does not load).
    const bool oneWord = arg[0] == '/' && arg[1] && !std::strchr(arg + 1, '/');
    std::error_code ec;
    if (info.m_error.empty() && !info.m_pending &&
        ((arg[0] == '-' && arg[1] && !IsKnownSwitch(arg + 1) && std::strncmp(arg + 1, "checksum", 8) != 0) ||
         (oneWord && !IsKnownSwitch(arg + 1) && !std::filesystem::exists(arg, ec))))
      info.m_error = std::string("unknown switch ") + arg + "; see --help";
    if (arg[0] == '-' || (arg[0] == '/' && IsKnownSwitch(arg + 1))) {
      info.ParseParam(arg + 1, true, isLast);
    } else {
      info.ParseParam(arg, false, isLast);
    }
  }
  // A chip name that selects nothing would leave the window on whatever series
  // the configuration last had.
  if (info.m_runInterface && info.m_chipGiven && info.m_error.empty() && ResolveChipText(info.m_chipText) < 0)
    info.m_error = UnknownChipText(info.m_chipText);
}

std::string UsageText(const std::string& programName) {
  std::string names;
  for (const std::string& name : UsageChipNames()) names += (names.empty() ? "" : "|") + name;
  return "Usage:\n\n" + programName + " [/help] [/version] [/skip] [/chip] <" + names +
         "> [/lang <language>] [/checksum_p512|/checksum_p4096|/128krom] [<input_file> <output_file>] "
         "[<project.icp>]\n\n"
         "Switches start with / or -:\n"
         "  /help, -h, --help    this text\n"
         "  /version, --version  the program's version\n"
         "  /chip <series>       open the window of that chip series (names as the chooser lists\n"
         "                       them, without \" Series\", letter case ignored)\n"
         "  /skip                skip the chip-series chooser (with /chip: straight to the window)\n"
         "  /lang <language>     accepted and ignored: the texts keep their language\n"
         "  /checksum_pN <input_file> <output_file>\n"
         "                       write an N-byte checksum page: 0xFF bytes ending in the image's\n"
         "                       length and byte sum (N rounded up to 512; /checksum alone: 512)\n"
         "  /128krom <input_file> <output_file>\n"
         "                       write the image as a 128 KiB image with its checksum\n"
         "  /update_icon         refresh the file icons (nothing to do on Linux)\n"
         "  <project.icp>        open a project file\n"
         "An unknown switch is refused with its name.";
}
