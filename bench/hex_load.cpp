// Loading a 4 MiB Intel HEX file and the sums over 4 MiB. The HEX load is
// measured beside srec_cat converting the same file to binary, and the ratio
// is printed at the end: it should be at least 1 (we are not slower).
//
// The HEX file is 4 MiB of text (1.5 MiB of data in 16-byte records): an
// image needs one extended linear address record per 64 KiB, and the buffer
// takes at most 32 of those segments.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/hex_bin_file.hpp"
#include "common/hex_sums.hpp"

// The program has to declare this POSIX variable itself; through it the spawned srec_cat gets this
// process's environment.
extern char** environ;

namespace {

constexpr std::size_t kImageSize = 4u << 20;
// 3 * 2^19 is 1,572,864 bytes, or 98,304 records of 44 characters each, newline included. With 24
// address records of 16 characters and the end record's 12, the text comes to 4,325,772 bytes.
// Keep this a multiple of 16 and no larger than kImageSize, because the fixture reads whole
// records straight from the image.
constexpr std::size_t kHexDataSize = 3u << 19;
constexpr const char* kSrecCat = "/usr/bin/srec_cat";

// The fixed seed gives the same bytes on every run, so results can be compared. The vector is
// filled on the first call; the benchmarks make that call before their timed loop.
const std::vector<uint8_t>& Image() {
  static const std::vector<uint8_t> image = [] {
    std::vector<uint8_t> v(kImageSize);
    std::mt19937 rng(12345);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
  }();
  return image;
}

// Appends one record to the text: colon, length, address (high byte first), type, data and
// checksum. The length field is one byte, so n must not exceed 255.
void PutRecord(std::string& out, uint8_t type, uint16_t address, const uint8_t* data, std::size_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  unsigned sum = static_cast<unsigned>(n + (address >> 8) + (address & 0xFF) + type);
  auto put = [&](unsigned b) {
    out.push_back(kHex[(b >> 4) & 0xF]);
    out.push_back(kHex[b & 0xF]);
  };
  out.push_back(':');
  put(static_cast<unsigned>(n));
  put(address >> 8);
  put(address & 0xFF);
  put(type);
  for (std::size_t i = 0; i < n; ++i) {
    put(data[i]);
    sum += data[i];
  }
  // The checksum makes all bytes of the record add up to 0 modulo 256. For the address record of
  // the second segment they are 02 00 00 04 00 01, the sum is 7 and F9 is written. The outer mask
  // turns 0x100 into 00 when the sum's low byte is already 0.
  put((0x100 - (sum & 0xFF)) & 0xFF);
  out.push_back('\n');
}

// The first 1.5 MiB of the image as a 4 MiB Intel HEX file of 16-byte records
// in a scratch folder.
struct HexFixture {
  std::filesystem::path dir;
  std::string hex;
  std::string bin;
  std::size_t hexSize = 0;

  HexFixture() {
    std::string templ = (std::filesystem::temp_directory_path() / "quillon-bench-XXXXXX").string();
    // mkdtemp replaces the X characters inside templ, so dir can be taken from it only after this
    // call.
    if (!::mkdtemp(templ.data())) std::abort();
    dir = templ;
    hex = (dir / "image.hex").string();
    bin = (dir / "image.bin").string();
    const std::vector<uint8_t>& image = Image();
    std::string text;
    text.reserve(kImageSize * 3);
    for (std::size_t at = 0; at < kHexDataSize; at += 16) {
      // A data record holds just the low 16 bits of its address, so each 64 KiB step needs the
      // upper half announced first. At 0x10000 the upper bytes are 00 01 and the data records that
      // follow start again at address 0.
      if ((at & 0xFFFF) == 0) {
        const uint8_t upper[2] = {static_cast<uint8_t>(at >> 24), static_cast<uint8_t>(at >> 16)};
        PutRecord(text, 4, 0, upper, 2);
      }
      PutRecord(text, 0, static_cast<uint16_t>(at), image.data() + at, 16);
    }
    text += ":00000001FF\n";
    hexSize = text.size();
    std::FILE* f = std::fopen(hex.c_str(), "wb");
    // fclose is checked too, because buffered text may reach the disk only then, and a short file
    // would falsify both load timings.
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) std::abort();
  }
  ~HexFixture() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir, ec);
  }
};

// Built on first use, so a run filtered to the sum benchmarks writes no file. Both HEX benchmarks
// share it, and the folder goes when the program exits normally.
HexFixture& Fixture() {
  static HexFixture fixture;
  return fixture;
}

void BM_LoadIntelHex4MiB(benchmark::State& state) {
  HexFixture& f = Fixture();
  // One buffer serves all iterations, so its construction is not timed.
  CHexBinFile image(8u << 20);
  for (auto _ : state) {
    CString err;
    if (!image.Load(MFilePath(f.hex, ""), &err, 0xFF, 4)) {
      state.SkipWithError(("load failed: " + err.str()).c_str());
      break;
    }
    benchmark::DoNotOptimize(image.m_crc32);
  }
  // Counts HEX text, not decoded data, as the srec_cat benchmark does; the two byte rates are
  // therefore comparable.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.hexSize));
}
BENCHMARK(BM_LoadIntelHex4MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SrecCatToBinary4MiB(benchmark::State& state) {
  HexFixture& f = Fixture();
  if (::access(kSrecCat, X_OK) != 0) {
    state.SkipWithError("srec_cat is missing (Debian package srecord)");
    return;
  }
  std::vector<std::string> args = {kSrecCat, f.hex, "-intel", "-o", f.bin, "-binary"};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay alive and unchanged for as long as
  // argv is used.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid;
    int status = 0;
    // Each iteration times a whole process: start, conversion, writing the binary and exit.
    // posix_spawn returns an error number rather than -1, and WIFEXITED has to hold before
    // WEXITSTATUS means anything.
    if (::posix_spawn(&pid, kSrecCat, nullptr, nullptr, argv.data(), environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("srec_cat failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.hexSize));
}
// The conversion runs in a child process, so this process's CPU time would miss nearly all of it.
BENCHMARK(BM_SrecCatToBinary4MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Crc32_4MiB(benchmark::State& state) {
  const std::vector<uint8_t>& image = Image();
  for (auto _ : state) benchmark::DoNotOptimize(quillon::Crc32(0, image.data(), image.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageSize));
}
BENCHMARK(BM_Crc32_4MiB)->Unit(benchmark::kMicrosecond);

void BM_ZlibCrc32_4MiB(benchmark::State& state) {
  const std::vector<uint8_t>& image = Image();
  for (auto _ : state) benchmark::DoNotOptimize(crc32_z(0, image.data(), image.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageSize));
}
BENCHMARK(BM_ZlibCrc32_4MiB)->Unit(benchmark::kMicrosecond);

void BM_Crc8_4MiB(benchmark::State& state) {
  const std::vector<uint8_t>& image = Image();
  for (auto _ : state) benchmark::DoNotOptimize(quillon::Crc8(0, image.data(), image.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageSize));
}
BENCHMARK(BM_Crc8_4MiB)->Unit(benchmark::kMicrosecond);

void BM_ByteSum_4MiB(benchmark::State& state) {
  const std::vector<uint8_t>& image = Image();
  for (auto _ : state) benchmark::DoNotOptimize(quillon::ByteSum32(image.data(), image.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageSize));
}
BENCHMARK(BM_ByteSum_4MiB)->Unit(benchmark::kMicrosecond);

// Keeps the real time per iteration of each benchmark for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Records the times and then hands the runs to the base class, without which the usual console
  // table would be lost.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred && run.run_type == Run::RT_Iteration && run.iterations > 0) {
        // The key is the bare function name, without suffixes such as /real_time, so PrintRatio
        // can look it up by the C++ name. If a benchmark is repeated, the last repetition stays.
        m_seconds[run.run_name.function_name] = run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatio(const char* label, const char* ours, const char* theirs) const {
    const auto a = m_seconds.find(ours);
    const auto b = m_seconds.find(theirs);
    // A benchmark that was filtered out or skipped has no entry, for example when srec_cat is
    // absent; the ratio line is then left out.
    if (a == m_seconds.end() || b == m_seconds.end() || a->second <= 0) return;
    // Their time over ours: 30 ms against 20 ms prints 1.50. The stored times are seconds, hence
    // the factor 1e3.
    std::printf("%s: %.2f (%s %.2f ms, %s %.2f ms; 1 or more means ours is at least as fast)\n", label,
                b->second / a->second, ours, a->second * 1e3, theirs, b->second * 1e3);
  }

 private:
  std::map<std::string, double> m_seconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  // The ratios need this reporter's stored times, which is why the file has a main of its own.
  // They can be printed only after this call has returned.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("HEX load speed against srec_cat", "BM_LoadIntelHex4MiB", "BM_SrecCatToBinary4MiB");
  reporter.PrintRatio("CRC-32 speed against zlib", "BM_Crc32_4MiB", "BM_ZlibCrc32_4MiB");
  benchmark::Shutdown();
  return 0;
}
