// Throughput of the crypto helpers on the paths that see whole images: page
// encryption of offline image files, the info block digest and CRC, and the
// voice-chip RC4 step.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <cstdint>
#include <vector>

#include "common/crypto/crypto_helpers.hpp"
#include "common/crypto/rc4.hpp"

namespace {

std::vector<uint8_t> Data(size_t n) {
  std::vector<uint8_t> d(n);
  uint32_t x = 12345;
  for (auto& b : d) {
    x = x * 1103515245 + 12345;
    b = static_cast<uint8_t>(x >> 16);
  }
  return d;
}

void BM_AesCbcPage(benchmark::State& state) {
  const auto page = Data(static_cast<size_t>(state.range(0)));
  const auto key = Data(32);
  const auto iv = Data(16);
  std::vector<uint8_t> out(page.size());
  for (auto _ : state) {
    AesCbcEncrypt(iv.data(), key.data(), page.data(), page.size(), out.data(), false);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AesCbcPage)->Arg(256)->Arg(4096);

void BM_Crc32Msb(benchmark::State& state) {
  const auto data = Data(1 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(Crc32Msb(data.data(), static_cast<uint32_t>(data.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_Crc32Msb);

void BM_InfoBlock(benchmark::State& state) {
  const auto onChip = Data(512 * 1024);
  const auto spi = Data(2 * 1024 * 1024);
  const auto key = Data(32);
  const InfoRegion regions[] = {{0, static_cast<uint32_t>(onChip.size())},
                                {0x08000000, static_cast<uint32_t>(spi.size())}};
  const uint8_t* pointers[] = {onChip.data(), spi.data()};
  InfoBlock block;
  // The builder prints its digests; keep them out of the report.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  for (auto _ : state) {
    BuildInfoBlock(block.data(), 2, regions, pointers, key.data(), 0, 0, 0, 0, 0, 0, 0xFF);
    benchmark::DoNotOptimize(block.data());
  }
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(null);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(onChip.size() + spi.size()));
}
BENCHMARK(BM_InfoBlock);

void BM_Rc4Image(benchmark::State& state) {
  const auto image = Data(1 << 20);
  const auto key = Data(16);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    Rc4EncryptImage(image.data(), static_cast<uint32_t>(image.size()), 64, key.data(), 16, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_Rc4Image);

}  // namespace

BENCHMARK_MAIN();
