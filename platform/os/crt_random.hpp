#pragma once
// The C library's small random generator, with one state per thread: each
// worker seeds its own from the time, and seeding one thread never disturbs
// another's sequence. Not for secrets: use OsRandomBytes (os.hpp) for keys,
// salts, adapter ids and exchange secrets.
#include <cstddef>
#include <cstdint>

namespace quillon::os {

// Largest value Rand returns.
inline constexpr int kRandMax = 0x7FFF;

// Seeds the calling thread's generator. A thread that never seeds starts as if
// seeded with 1.
void Srand(std::uint32_t seed);
// Seeds the calling thread's generator from the current time.
void SeedRandFromTime();
// Next value 0..kRandMax of the calling thread's generator.
int Rand();
// Fills buf with the low bytes of successive Rand values.
void RandBytes(void* buf, std::size_t n);

}  // namespace quillon::os
