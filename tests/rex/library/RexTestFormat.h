#pragma once

// The loop format the test REX library reads: little-endian int32 fields.
//
//   header: magic "KRXL", channel count, sample rate, slice count,
//           PPQ length, tempo (beats per minute x 1000), creator flag (1 when
//           the file carries creator information)
//   then per slice: PPQ position, frame count (as reported), stored frames,
//           followed by stored frames x channel count float32 samples,
//           interleaved (missing frames render as zeros)
//
// The header's counts are reported as written, also when they are absurd, so
// tests can hand the import a library that tells lies.

#include <cstdint>

namespace rextest
{
constexpr char kMagic[4] = { 'K', 'R', 'X', 'L' };
constexpr int kHeaderFields = 6;   // after the magic
constexpr int kSliceFields = 3;
constexpr int kHeaderBytes = 4 + 4 * kHeaderFields;
constexpr int kSliceHeaderBytes = 4 * kSliceFields;

// Data is read with this many samples per frame; stays sane for lying
// channel counts.
inline int frameStride(int32_t channels)
{
    return channels < 1 ? 1 : (channels > 8 ? 8 : channels);
}
} // namespace rextest
