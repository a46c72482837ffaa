#pragma once
#include <map>
#include <string>

#include "fuzz_target.hpp"

namespace quillon::fuzz {
// Entry points of this executable by name (the test-suite build only).
std::map<std::string, Target>& Targets();
}  // namespace quillon::fuzz
