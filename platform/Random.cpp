/*
 * Holds one shared generator state, advanced by compare-and-swap so concurrent callers never take
 * the same step.
 */
#include "Random.h"

#include <atomic>

namespace platform
{
namespace
{
std::atomic<uint32_t> randState { 1u };

constexpr uint32_t nextState(uint32_t s)
{
    return s * 214013u + 2531011u;
}
} // namespace

int rand15()
{
    uint32_t s = randState.load(std::memory_order_relaxed);
    uint32_t next = nextState(s);
    // A lost race reloads s; next is recomputed from it.
    while (!randState.compare_exchange_weak(s, next, std::memory_order_relaxed))
        next = nextState(s);
    return static_cast<int>((next >> 16) & 0x7fffu);
}

void seedRand15(uint32_t seed)
{
    randState.store(seed, std::memory_order_relaxed);
}
} // namespace platform
