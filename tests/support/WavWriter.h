#pragma once

// Builds RIFF WAVE files in memory for the instrument tests and fuzz seeds.

#include <cstdint>
#include <string>
#include <vector>

namespace wavwriter
{
using Bytes = std::vector<uint8_t>;

struct WavSpec
{
    uint16_t formatTag = 1;         // 1 PCM, 3 float, 0xFFFE extensible
    uint16_t subFormat = 0;         // extensible only: adds the extension with this code
    uint16_t channels = 1;
    uint32_t sampleRate = 44100;
    uint16_t bitsPerSample = 16;
    Bytes data;                     // the "data" payload as stored
    bool withLoop = false;          // adds a "smpl" chunk with one loop
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;           // inclusive, as stored
};

Bytes pcm16(const std::vector<int16_t>& samples);
Bytes pcm24(const std::vector<int32_t>& samples);   // low 24 bits of each
Bytes float32(const std::vector<float>& samples);

// One chunk: id, size field (the payload's size unless given) and payload,
// padded to an even length.
Bytes chunk(const char* id, const Bytes& payload);
Bytes chunkWithSize(const char* id, uint32_t sizeField, const Bytes& payload);
Bytes fmtChunk(const WavSpec& spec);
Bytes smplChunk(uint32_t loopCount, uint32_t loopStart, uint32_t loopEnd);

// "RIFF", the size field (the real size unless given), "WAVE" and chunks.
Bytes riff(const std::vector<Bytes>& chunks);
Bytes riffWithSize(uint32_t sizeField, const std::vector<Bytes>& chunks);

// A complete file: "fmt ", "data" and, when asked, "smpl".
Bytes makeWav(const WavSpec& spec);

// A mono 16-bit sine of `frames` frames, for instruments that must sound.
Bytes sineWav(double frequency, uint32_t sampleRate, uint32_t frames, int channels = 1);

bool writeFile(const std::string& path, const Bytes& bytes);
} // namespace wavwriter
