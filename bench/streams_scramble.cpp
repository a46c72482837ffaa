// Throughput of the keyed XOR scrambler and of the scrambled stream over memory.
#include <benchmark/benchmark.h>

#include <numeric>

#include "common/efile_io.hpp"
#include "common/scramble.hpp"

namespace {

constexpr int kSize = 4 << 20;

void BM_XorStreamEncode(benchmark::State& state) {
  std::vector<uint8_t> buf(kSize);
  std::iota(buf.begin(), buf.end(), uint8_t{0});
  // The array is 32 bytes long to cover the larger of the two key lengths passed as the argument,
  // 5 and 32.
  const uint8_t key[32] = {1, 2, 3, 4, 5};
  for (auto _ : state) {
    // Works in place, so each iteration scrambles what the previous one left behind.
    XorStreamEncode(0, buf.data(), kSize, key, static_cast<uint32_t>(state.range(0)));
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_XorStreamEncode)->Arg(5)->Arg(32);

void BM_EFileIOWriteRead(benchmark::State& state) {
  ByteVector plain(kSize, 0x5A), back(kSize);
  ByteVector stored;
  for (auto _ : state) {
    BFileIO out;
    out.OpenBuffer(&stored, FileIO::kModeWrite);
    EFileIO writer;
    writer.Attach(&out, "quill");
    writer.Write(plain.data(), kSize);
    // The writer is closed before the same buffer is opened for reading, and both sides attach
    // with the same key.
    writer.Close();
    BFileIO in;
    in.OpenBuffer(&stored, FileIO::kModeRead);
    EFileIO reader;
    reader.Attach(&in, "quill");
    benchmark::DoNotOptimize(reader.Read(back.data(), kSize));
    reader.Close();
  }
  // Doubled because each iteration moves kSize bytes out and kSize bytes back.
  state.SetBytesProcessed(state.iterations() * kSize * 2);
}
BENCHMARK(BM_EFileIOWriteRead);

}  // namespace

BENCHMARK_MAIN();
