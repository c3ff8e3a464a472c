#pragma once

#include <cstdint>

// The one pseudo-random generator of the process, with the 15-bit range
// (0..32,767) that the engine's formulas are written for: the classic linear
// congruential generator (multiplier 214013, increment 2531011) returning bits
// 16..30 of its state. Safe to call from any thread.
namespace platform
{
constexpr int kRandMax = 32767;

int rand15();
void seedRand15(uint32_t seed);
} // namespace platform
