#pragma once

#include <cmath>

// Small helpers that the signal code of the engine and every effect share.
namespace dsp
{
// Normalised settings come from hosts, stored programs and other threads:
// anything outside 0..1 (NaN included) is brought back before it forms a
// type, an index or a length.
inline float clampUnit(float v)
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// Recursive states and fed-back values this small are dropped, so memories
// decay to exact zeros instead of into denormals.
inline float flushed(float v)
{
    return std::fabs(v) < 1e-9f ? 0.0f : v;
}
} // namespace dsp
