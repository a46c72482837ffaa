#pragma once
// The command line: which tools run before any window, and what the window
// opens with (series, project, language).
#include <string>

class CMyCommandLineInfo {
 public:
  virtual ~CMyCommandLineInfo() = default;

  // One argument; param arrives without its switch character.
  virtual void ParseParam(const char* param, bool isSwitch, bool isLast);
  virtual void ParseFileParam(const char* param, bool isLast);
  virtual void ParseLangParam(const char* param, bool isLast);
  virtual void ParseChipParam(const char* param, bool isLast);

  using ValueHandler = void (CMyCommandLineInfo::*)(const char*, bool);
  ValueHandler m_pending = nullptr;
  int m_fileCount = 0;
  bool m_runInterface = true;
  bool m_projectGiven = false;
  bool m_help = false;
  bool m_version = false;
  bool m_checksum = false;
  bool m_image128k = false;
  bool m_langGiven = false;
  bool m_chipGiven = false;
  bool m_updateIcons = false;
  bool m_skip = false;
  int m_checksumPageSize = 0;
  std::string m_projectPath;
  std::string m_inputFile;
  std::string m_outputFile;
  std::string m_chipText;
  std::string m_langText;
  // A checksum page size the tool refuses, or a chip name no series has; the
  // start-up reports it and ends.
  std::string m_error;
};

// Largest checksum page the tool builds.
inline constexpr int kMaxChecksumPage = 16 * 1024 * 1024;

// True for the switch names a '/' may introduce. Anything else that starts
// with '/' is a path, never a switch.
bool IsKnownSwitch(const char* name);

// Walks argv[1..] and hands every argument to info.ParseParam: arguments that
// start with '-', and those that start with '/' followed by a known switch
// name, are switches; "-h", "--help", "-?", "/?" and "-v" are the help switch,
// "--version" the version switch. When the interface is to run with a chip
// text that names no series, m_error says so.
void ParseCommandLine(CMyCommandLineInfo& info, int argc, char** argv);

// The help switch's text for the program's file name.
std::string UsageText(const std::string& programName);
