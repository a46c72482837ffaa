#pragma once
// Key files made once per test run by our own generators, shared by the tests.
#include <string>

#include "test_util.hpp"

namespace crypto_test {

struct TestKeys {
    TempDir dir;
    std::string ec;
    std::string rsa2048;
    std::string rsa3072;
    std::string ed25519;
    bool ok = false;
};

const TestKeys& Keys();

}  // namespace crypto_test
