#pragma once
// One entry point per file: built alone with libFuzzer it is
// LLVMFuzzerTestOneInput; in the test suite every entry point registers itself
// and runs over its seed corpus (tests/fuzz/corpus/<name>/).
#include <cstddef>
#include <cstdint>
#include <string>

namespace quillon::fuzz {

using Target = int (*)(const std::uint8_t* data, std::size_t size);
bool Register(const char* name, Target target);

// Writes the input to a file of this name in a folder of the process's own and
// returns its path, for readers that take a path.
std::string InputFile(const char* name, const std::uint8_t* data, std::size_t size);

}  // namespace quillon::fuzz

#ifdef QUILLON_LIBFUZZER
#define QUILLON_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#else
#define QUILLON_FUZZ_TARGET(name)                                                                      \
  static int Fuzz_##name(const std::uint8_t* data, std::size_t size);                                  \
  [[maybe_unused]] static const bool kRegistered_##name = quillon::fuzz::Register(#name, Fuzz_##name); \
  static int Fuzz_##name(const std::uint8_t* data, std::size_t size)
#endif
