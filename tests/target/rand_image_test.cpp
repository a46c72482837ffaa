// The random images: SysTick sampling, PowMod against python3's pow() and the
// host arithmetic, and the whole exchange agreeing run after run.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "drivers/pow_mod.hpp"
#include "tests/target/image_bench.hpp"

using namespace quillon::target_test;
using quillon::drivers::AxfImage;
using quillon::drivers::U128;

namespace {

ChipModel PlainChip() {
  ChipModel c;
  c.regions = {};
  return c;
}

std::string Hex(const U128& x) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "0x%08x%08x%08x%08x", x[3], x[2], x[1], x[0]);
  return buf;
}

U128 FromHex(const std::string& s) {
  U128 x{};
  std::string h = s;
  while (h.size() < 32) h = "0" + h;
  for (int i = 0; i < 4; ++i) x[3 - i] = uint32_t(std::stoul(h.substr(i * 8, 8), nullptr, 16));
  return x;
}

// python3's pow() as the independent oracle.
U128 PythonPow(const U128& b, const U128& e, const U128& m) {
  std::string cmd = "/usr/bin/python3 -c \"print('%032x' % pow(" + Hex(b) + "," + Hex(e) + "," + Hex(m) + "))\"";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("python3");
  char out[64] = {};
  size_t n = fread(out, 1, sizeof out - 1, p);
  pclose(p);
  return FromHex(std::string(out, n > 0 ? n - 1 : 0));
}

// The images of the different instruction sets: the v8-M mainline one, the
// Cortex-M0 one (the smallest instruction set), v8-M baseline and Cortex-M4.
class RandImage : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    auto path = ImagePath(GetParam());
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "target images not built";
    std::string error;
    ASSERT_TRUE(image_.Load(path, false, &error)) << error;
    bench_ = std::make_unique<ImageBench>(PlainChip());
    bench_->Load(image_, 36, 192);
  }
  // The runner's request: {16, base, modulus, exponent address, result address = R}.
  U128 TargetPow(const U128& base, const U128& modulus, const U128& exponent, uint32_t size = 16) {
    uint32_t r = bench_->Reserved();
    bench_->WriteWords(r + 16, {exponent[0], exponent[1], exponent[2], exponent[3]});
    bench_->WriteWords(bench_->Buffer(), {size, base[0], base[1], base[2], base[3], modulus[0], modulus[1], modulus[2],
                                          modulus[3], r + 16, r});
    EXPECT_EQ(bench_->Call("PowMod", bench_->Buffer()), 0u);
    return {bench_->ReadWord(r), bench_->ReadWord(r + 4), bench_->ReadWord(r + 8), bench_->ReadWord(r + 12)};
  }
  AxfImage image_;
  std::unique_ptr<ImageBench> bench_;
};

struct PowCase {
  U128 base, exponent, modulus;
};

TEST_P(RandImage, PowModMatchesPythonAndTheHost) {
  const U128 m = quillon::drivers::kExchangeModulus;
  std::vector<PowCase> cases = {
      {{5, 0, 0, 0}, {0, 0, 0, 0}, m},                                          // e = 0
      {{5, 0, 0, 0}, {1, 0, 0, 0}, m},                                          // e = 1
      {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, {3, 0, 0, 0}, m},  // base above the modulus
      {{0xFFFFFF61u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, {7, 0, 0, 0}, m},  // base = modulus
      {{2, 0, 0, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, m},
      {{0x12345678u, 0x9ABCDEF0u, 0x0FEDCBA9u, 0x87654321u},
       {0xDEADBEEFu, 0x0BADF00Du, 0x13579BDFu, 0x2468ACE0u},
       {0x00000001u, 0x00000000u, 0x00000000u, 0x80000000u}},              // even-ish odd modulus near 2^127
      {{0xFFFFFFFFu, 0, 0, 0}, {0x10001u, 0, 0, 0}, {1000003u, 0, 0, 0}},  // one-word modulus
      {{7, 0, 0, 0}, {12345u, 0, 0, 0}, {1, 0, 0, 0}},                     // modulus 1
  };
  std::mt19937 engine(99);
  auto g = [&engine] { return static_cast<uint32_t>(engine()); };
  for (int i = 0; i < 4; ++i)
    cases.push_back({{g(), g(), g(), g()}, {g(), g(), g(), g()}, {g() | 1u, g(), g(), g() | 0x10000u}});
  for (const auto& c : cases) {
    U128 want = PythonPow(c.base, c.exponent, c.modulus);
    EXPECT_EQ(TargetPow(c.base, c.modulus, c.exponent), want) << Hex(c.base) << "^" << Hex(c.exponent);
    EXPECT_EQ(quillon::drivers::PowMod128(c.base, c.modulus, c.exponent), want) << Hex(c.base);
  }
}

TEST_P(RandImage, OtherSizesComputeNothing) {
  uint32_t r = bench_->Reserved();
  bench_->WriteWords(r, {0xAAAAAAAAu, 0xBBBBBBBBu, 0xCCCCCCCCu, 0xDDDDDDDDu});
  U128 got = TargetPow({5, 0, 0, 0}, quillon::drivers::kExchangeModulus, {9, 0, 0, 0}, 12);
  EXPECT_EQ(got, (U128{0xAAAAAAAAu, 0xBBBBBBBBu, 0xCCCCCCCCu, 0xDDDDDDDDu}));
  got = TargetPow({5, 0, 0, 0}, {0, 0, 0, 0}, {9, 0, 0, 0});  // no residue modulo 0
  EXPECT_EQ(got, (U128{0xAAAAAAAAu, 0xBBBBBBBBu, 0xCCCCCCCCu, 0xDDDDDDDDu}));
}

TEST_P(RandImage, StoreRandSamplesTheRunningSysTick) {
  ASSERT_EQ(bench_->Call("StartRand"), 0u);
  uint32_t t = bench_->Reserved() + 16;
  std::set<uint8_t> seen;
  for (uint32_t i = 0; i < 16; ++i) {
    bench_->RunFor("BusyLoop", 50 + 13 * i);  // the host ends the loop by halting the core
    ASSERT_EQ(bench_->Call("StoreRand", t + i), 0u);
    seen.insert(bench_->Read(t + i, 1)[0]);
  }
  EXPECT_GT(seen.size(), 8u);  // the modelled timer moves between samples
}

// The exchange of the dialogs and the engine, with the target's half run by the
// image: both sides end with the same key, every time.
TEST_P(RandImage, KeyExchangeAgreesOverManyRuns) {
  using namespace quillon::drivers;
  const U128 g = {kExchangeGenerator, 0, 0, 0};
  const U128 p = kExchangeModulus;
  uint32_t r = bench_->Reserved();
  for (int run = 0; run < 12; ++run) {
    ASSERT_EQ(bench_->Call("StartRand"), 0u);
    for (uint32_t i = 0; i < 16; ++i) {
      bench_->RunFor("BusyLoop", 20 + 7 * ((run * 16 + i) % 11));
      ASSERT_EQ(bench_->Call("StoreRand", r + 16 + i), 0u);
    }
    uint8_t h[16];
    ASSERT_TRUE(DrawExchangeSecret(h));
    U128 hostSecret{};
    for (int i = 0; i < 16; ++i) hostSecret[i / 4] |= uint32_t(h[i]) << (8 * (i % 4));
    U128 targetSecret = {bench_->ReadWord(r + 16), bench_->ReadWord(r + 20), bench_->ReadWord(r + 24),
                         bench_->ReadWord(r + 28)};
    U128 a = TargetPow(g, p, targetSecret);  // the target's public value
    U128 b = PowMod128(g, p, hostSecret);
    U128 targetKey = TargetPow(b, p, targetSecret);
    U128 hostKey = PowMod128(a, p, hostSecret);
    EXPECT_EQ(hostKey, targetKey) << run;
  }
}

INSTANTIATE_TEST_SUITE_P(Cores, RandImage,
                         ::testing::Values("RandAlgorithm_CoreM85.a", "RandAlgorithm_TavrelM0.a",
                                           "RandAlgorithm_CoreM23.a", "RandAlgorithm_M4.a"));

}  // namespace
