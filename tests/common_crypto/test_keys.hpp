#pragma once
// Key files made by our own generators and shared by the tests. ctest runs each
// test in its own process, so the keys are kept in the build folder and made
// only when missing (each file appears whole, by rename); the generation test
// itself always makes fresh keys.
#include <string>

namespace crypto_test {

struct TestKeys {
  std::string ec;
  std::string rsa2048;
  std::string rsa3072;
  std::string ed25519;
  bool ok = false;
};

const TestKeys& Keys();

}  // namespace crypto_test
