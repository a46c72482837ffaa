#include "app/quillon_app.hpp"

#include <cstdio>
#include <vector>

#include "app/command_line.hpp"
#include "common/file_io.hpp"
#include "common/hex_bin_file.hpp"
#include "common/hex_sums.hpp"
#include "common/mfile_path.hpp"
#include "platform/os/crash_handler.hpp"
#include "platform/os/os.hpp"

namespace {

// Capacity of the image the tools load.
constexpr unsigned kToolCapacity = 0x80000;
constexpr unsigned k128kImage = 0x20000;

// The desktop program shows these in message boxes; this headless build
// prints them.
void ErrorBox(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }
void InfoBox(const std::string& text) { std::fprintf(stdout, "%s\n", text.c_str()); }

void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::string ExecutableName(const char* argv0) {
    std::string name = quillon::os::ExecutablePath().filename().string();
    if (name.empty() && argv0) name = argv0;
    return name;
}

}  // namespace

bool CQuillonApp::BuildChecksumImage(const std::string& input, const std::string& output, unsigned total,
                                     bool withImage, int fill) {
    if (input.empty() || output.empty()) {
        ErrorBox("Can not load file: " + input + "\nan input and an output file name are needed");
        return false;
    }
    CHexBinFile image(kToolCapacity);
    CString err;
    if (!image.Load(MFilePath(input, std::string()), &err, 0xFF, 4)) {
        if (image.m_length > image.m_maxSize) {
            ErrorBox(StringPrintf("File size %d excees %d", static_cast<int>(image.m_length), kToolCapacity));
        } else {
            ErrorBox("Can not load file: " + input + (err.IsEmpty() ? "" : "\n" + err.str()));
        }
        return false;
    }
    if (withImage && image.m_length > total - 8) {
        // The trailer has to stay at the end of the image; a longer one would
        // push it out of place.
        ErrorBox(StringPrintf("File size %d excees %d", static_cast<int>(image.m_length), static_cast<int>(total - 8)));
        return false;
    }
    (void)fill;  // the padding is erased flash, 0xFF whatever the caller passes
    const uint16_t sum = quillon::ByteSum(image.m_data.data(), image.m_length);

    std::vector<uint8_t> bytes;
    bytes.reserve(total > 8 ? total : 8);
    if (withImage) bytes.insert(bytes.end(), image.m_data.begin(), image.m_data.end());
    if (bytes.size() + 8 < total) bytes.resize(total - 8, 0xFF);
    PutLe32(bytes, image.m_length);
    PutLe32(bytes, sum);

    SFileIO out;
    CString outErr;
    if (!out.OpenPath(MFilePath(output, std::string()), FileIO::kModeWrite, &outErr)) {
        ErrorBox("Can not Save file: " + output + (outErr.IsEmpty() ? "" : "\n" + outErr.str()));
        return false;
    }
    const int n = static_cast<int>(bytes.size());
    if (out.Write(bytes.data(), n) != n) {
        out.Close();
        ErrorBox("Can not Save file: " + output + "\nwrite failed");
        return false;
    }
    if (!out.CloseChecked(&outErr)) {
        ErrorBox("Can not Save file: " + output + (outErr.IsEmpty() ? "" : "\n" + outErr.str()));
        return false;
    }
    return true;
}

int RunQuillon(int argc, char** argv) {
    // A crash leaves a report; the next start says where it is.
    if (auto crashed = quillon::os::TakeCrashMessage()) ErrorBox(*crashed);
    quillon::os::InstallCrashHandler();

    CMyCommandLineInfo info;
    ParseCommandLine(info, argc, argv);
    if (!info.m_error.empty()) {
        ErrorBox(info.m_error);
        return kExitFailed;
    }

    const std::string exe = ExecutableName(argc > 0 ? argv[0] : nullptr);
    if (info.m_help) {
        InfoBox(StringPrintf("Usage:\n\n%s [/help] [/version] [/skip] [/chip] "
                             "<Ryxvol|Tovrex|Vizmar|Wyxlan|Drenmal|Vozmir|Pelquor|Wazrel> "
                             "[/checksum_p512|/checksum_p4096|/128krom] [<input_file> <output_file>]",
                             exe.c_str()));
    }
    if (info.m_version) InfoBox(StringPrintf("%s version: %d%s", exe.c_str(), kBuildNumber, kBuildSuffix));

    CQuillonApp app;
    bool failed = false;
    if (info.m_checksum &&
        !app.BuildChecksumImage(info.m_inputFile, info.m_outputFile,
                                static_cast<unsigned>(info.m_checksumPageSize), false, 255)) {
        failed = true;
    }
    if (info.m_image128k && !app.BuildChecksumImage(info.m_inputFile, info.m_outputFile, k128kImage, true, 255)) {
        failed = true;
    }
    // The icon refresh is a notification to the Windows shell; desktop
    // environments here pick up file associations on their own.
    if (failed) return kExitFailed;

    if (info.m_runInterface) {
        std::fprintf(stderr, "%s: this command line needs the desktop interface, which this build does not have\n",
                     exe.c_str());
        return kExitNeedsWindow;
    }
    return kExitOk;
}
