// Image signing: signatures per second with one key file through kacrypto_sign
// (the key parsed once for the session), and SHA-256 of an image through the two
// linked libraries side by side, so the faster stays the one signing uses.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <mbedtls/sha256.h>

#include "common/crypto/kacrypto.hpp"

namespace {

struct KeyFile {
  std::string folder, path;
  bool ok = false;
  explicit KeyFile(bool rsa) {
    char name[] = "/tmp/quillon-bench-XXXXXX";
    if (!mkdtemp(name)) return;
    folder = name;
    path = folder + "/key.pem";
    ok = (rsa ? kacrypto_gen_rsa_key(2048, path.c_str()) : kacrypto_gen_ecp_key(path.c_str())) == 0;
  }
  ~KeyFile() {
    if (!path.empty()) unlink(path.c_str());
    if (!folder.empty()) rmdir(folder.c_str());
  }
};

void BM_Sign(benchmark::State& state) {
  KeyFile key(state.range(0) != 0);
  if (!key.ok) {
    state.SkipWithError("no key");
    return;
  }
  // Alternating between two files of the key parses it on every call, as every
  // call did before the key stayed for the session.
  const bool alternate = state.range(1) != 0;
  const std::string copy = key.folder + "/copy.pem";
  if (alternate) link(key.path.c_str(), copy.c_str());
  uint8_t digest[32] = {1, 2, 3};
  uint8_t sig[kKacryptoMaxOutput];
  uint32_t len = 0;
  bool other = false;
  for (auto _ : state) {
    const std::string& path = alternate && (other = !other) ? copy : key.path;
    if (kacrypto_sign(path.c_str(), digest, sig, &len) != 0) {
      state.SkipWithError("sign failed");
      break;
    }
    ++digest[0];
  }
  state.counters["signatures_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  if (alternate) unlink(copy.c_str());
}
BENCHMARK(BM_Sign)->ArgNames({"rsa", "reload"})->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});

std::vector<uint8_t> Image(size_t size) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = uint8_t((i * 2654435761u) >> 24);
  return data;
}

void BM_Sha256Signing(benchmark::State& state) {
  const auto data = Image(size_t(state.range(0)));
  uint8_t out[32];
  for (auto _ : state) benchmark::DoNotOptimize(kacrypto_sha256(data.data(), data.size(), out));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256Signing)->Arg(1 << 20);

void BM_Sha256MbedTls(benchmark::State& state) {
  const auto data = Image(size_t(state.range(0)));
  uint8_t out[32];
  for (auto _ : state) benchmark::DoNotOptimize(mbedtls_sha256_ret(data.data(), data.size(), out, 0));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256MbedTls)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
