#pragma once

// Writes loops in the test library's format (library/RexTestFormat.h).

#include "RexTestFormat.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace rexwriter
{
constexpr int32_t kTicksPerQuarter = 15360;

struct Slice
{
    int32_t ppqPosition = 0;
    int32_t frameCount = 0;        // as the library reports it
    std::vector<float> frames;     // stored, interleaved; may be shorter
};

struct Loop
{
    int32_t channels = 2;
    int32_t sampleRate = 44100;
    std::optional<int32_t> sliceCount;   // claimed; default: the slices below
    int32_t ppqLength = 0;
    int32_t tempo = 120000;
    int32_t hasCreatorInfo = 1;
    std::vector<Slice> slices;
};

inline void putInt(std::string& out, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

inline std::string encode(const Loop& loop)
{
    std::string out(rextest::kMagic, 4);
    putInt(out, loop.channels);
    putInt(out, loop.sampleRate);
    putInt(out, loop.sliceCount.value_or(static_cast<int32_t>(loop.slices.size())));
    putInt(out, loop.ppqLength);
    putInt(out, loop.tempo);
    putInt(out, loop.hasCreatorInfo);
    const int stride = rextest::frameStride(loop.channels);
    for (const Slice& s : loop.slices)
    {
        putInt(out, s.ppqPosition);
        putInt(out, s.frameCount);
        putInt(out, static_cast<int32_t>(s.frames.size() / static_cast<size_t>(stride)));
        if (s.frames.empty())
            continue;
        const size_t at = out.size();
        out.resize(at + s.frames.size() * 4);
        std::memcpy(&out[at], s.frames.data(), s.frames.size() * 4);
    }
    return out;
}

inline bool writeFile(const std::string& path, const Loop& loop)
{
    const std::string bytes = encode(loop);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// A loop of `count` slices, one quarter note each at `sampleRate` and 120
// beats per minute (sampleRate / 2 frames). Slice k holds a sine of
// hertz(k) on the left channel and its negation on the right.
template <typename Hertz>
Loop sineLoop(int count, int channels, int32_t sampleRate, Hertz hertz)
{
    Loop loop;
    loop.channels = channels;
    loop.sampleRate = sampleRate;
    loop.ppqLength = count * kTicksPerQuarter;
    const int frames = sampleRate / 2;
    for (int k = 0; k < count; ++k)
    {
        Slice s;
        s.ppqPosition = k * kTicksPerQuarter;
        s.frameCount = frames;
        for (int i = 0; i < frames; ++i)
        {
            const float v = 0.5f * static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * hertz(k) * i / sampleRate));
            s.frames.push_back(v);
            if (channels == 2)
                s.frames.push_back(-v);
        }
        loop.slices.push_back(std::move(s));
    }
    return loop;
}
} // namespace rexwriter
