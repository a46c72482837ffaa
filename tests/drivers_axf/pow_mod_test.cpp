// The host's 128-bit exchange arithmetic against python3's pow() and the helpers'
// own edge cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "drivers/pow_mod.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

using drivers::U128;

std::string Hex(const U128& x) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "0x%08x%08x%08x%08x", x[3], x[2], x[1], x[0]);
  return buf;
}

// One python3 run answers the whole table.
std::vector<U128> PythonPows(const std::vector<std::array<U128, 3>>& cases) {
  std::string program = "import sys\nfor b,e,m in [";
  for (const auto& c : cases) program += "(" + Hex(c[0]) + "," + Hex(c[1]) + "," + Hex(c[2]) + "),";
  program += "]:\n  print('%032x' % (pow(b,e,m) if m else 0))\n";
  const ScopedTempDir folder("quillon-powmod");
  const std::string path = (folder / "pow_cases.py").string();
  FILE* f = std::fopen(path.c_str(), "w");
  std::fputs(program.c_str(), f);
  std::fclose(f);
  FILE* p = popen(("/usr/bin/python3 " + path).c_str(), "r");
  std::vector<U128> out;
  char line[80];
  while (p && std::fgets(line, sizeof line, p)) {
    std::string h(line, 32);
    U128 x{};
    for (int i = 0; i < 4; ++i) x[3 - i] = uint32_t(std::stoul(h.substr(i * 8, 8), nullptr, 16));
    out.push_back(x);
  }
  if (p) pclose(p);
  return out;
}

TEST(PowMod128, MatchesPythonForATableOfCases) {
  const U128 m = drivers::kExchangeModulus;
  const U128 ones = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  std::vector<std::array<U128, 3>> cases = {
      {U128{5, 0, 0, 0}, U128{0, 0, 0, 0}, m},  // exponent 0 -> 1
      {U128{5, 0, 0, 0}, U128{1, 0, 0, 0}, m},  // exponent 1 -> base
      {ones, U128{1, 0, 0, 0}, m},              // base not below the modulus, reduced
      {ones, ones, m},
      {m, U128{9, 0, 0, 0}, m},                      // base = modulus -> 0
      {U128{3, 0, 0, 0}, ones, U128{97, 0, 0, 0}},   // one-word modulus
      {U128{3, 0, 0, 0}, ones, U128{1, 0, 0, 0}},    // modulus 1 -> 0
      {U128{0, 0, 0, 0}, U128{0, 0, 0, 0}, m},       // 0^0 = 1
      {U128{2, 0, 0, 0}, U128{127, 0, 0, 0}, ones},  // a product right below 2^256
      {U128{0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, U128{3, 0, 0, 0}, ones},
  };
  // 32-bit draws: the engine's result type is wider than the words it fills.
  std::mt19937 engine(2024);
  auto g = [&engine] { return static_cast<uint32_t>(engine()); };
  for (int i = 0; i < 40; ++i)
    cases.push_back({U128{g(), g(), g(), g()}, U128{g(), g(), g(), g()}, U128{g() | 1u, g(), g(), g() | 1u}});
  auto want = PythonPows(cases);
  ASSERT_EQ(want.size(), cases.size()) << "python3 did not answer";
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(drivers::PowMod128(cases[i][0], cases[i][2], cases[i][1]), want[i])
        << Hex(cases[i][0]) << " ^ " << Hex(cases[i][1]) << " mod " << Hex(cases[i][2]);
}

TEST(PowMod128, HelpersEdgeCases) {
  uint32_t ones[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  uint32_t p[8];
  drivers::Mul128(ones, ones, p);
  // (2^128 - 1)^2 = 2^256 - 2^129 + 1
  const uint32_t want[8] = {1, 0, 0, 0, 0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], want[i]) << i;

  // A 256-bit value whose upper half is 0 reduces like the 128-bit one.
  uint32_t x[8] = {0x10, 0, 0, 0x80000000u, 0, 0, 0, 0};
  uint32_t m[4] = {7, 0, 0, 0x40000000u}, r1[4], r2[4];
  drivers::Mod128(x, 2, m, r1);
  drivers::Mod128(x, 1, m, r2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r1[i], r2[i]);
  // 2^127 + 16 - 2 * (2^126 + 7) = 2
  EXPECT_EQ(r1[0], 2u);
  EXPECT_EQ(r1[3], 0u);

  uint32_t s[4] = {0x80000001u, 0x80000000u, 0, 0x80000000u};
  drivers::Shl128(s);
  EXPECT_EQ(s[0], 2u);
  EXPECT_EQ(s[1], 1u);
  EXPECT_EQ(s[2], 1u);
  EXPECT_EQ(s[3], 0u);
  drivers::Shr128(s);
  EXPECT_EQ(s[0], 0x80000001u);
  EXPECT_EQ(s[1], 0x80000000u);
  EXPECT_EQ(s[2], 0u);

  // The result may be written over an input.
  uint32_t b[4] = {5, 0, 0, 0}, e[4] = {3, 0, 0, 0};
  drivers::PowMod128(b, drivers::kExchangeModulus.data(), e, b);
  EXPECT_EQ(b[0], 125u);
}

TEST(PowMod128, ExchangeSecretsComeFromTheKernel) {
  uint8_t a[16], b[16];
  ASSERT_TRUE(drivers::DrawExchangeSecret(a));
  ASSERT_TRUE(drivers::DrawExchangeSecret(b));
  EXPECT_NE(std::string(a, a + 16), std::string(b, b + 16));
}

}  // namespace
}  // namespace quillon::test
