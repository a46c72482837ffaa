#pragma once
// The program's start-up: parses the command line, runs the tools it asks for
// and, where the command line needs the window, says that this build has none.
#include <string>

// Build number and suffix the version switch shows.
inline constexpr int kBuildNumber = 8062;
inline constexpr const char* kBuildSuffix = "r";

// Exit codes of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitNeedsWindow = 2;

class CQuillonApp {
public:
    // Writes the checksum page (withImage false) or the padded image
    // (withImage true) of input to output: [image] 0xFF... size sum, total
    // bytes in all. Reports a failure on stderr and returns false; the output
    // file is then left as it was.
    bool BuildChecksumImage(const std::string& input, const std::string& output, unsigned total,
                            bool withImage, int fill);
};

// The program's entry: returns the process exit code.
int RunQuillon(int argc, char** argv);
