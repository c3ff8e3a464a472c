/*
 * Builds RIFF WAVE file images byte by byte in memory and writes them to disk. pcm16, pcm24 and
 * float32 turn samples into a little-endian payload, chunk wraps a payload with a four-character
 * id and a size field, and makeWav puts the "fmt ", "data" and optional "smpl" chunks behind a
 * RIFF header. The WithSize variants store any size field the caller gives, while chunk and riff
 * compute the real one.
 */
#include "WavWriter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace wavwriter
{
namespace
{
// Appends the low 16 bits, least significant byte first; any higher bits of v are dropped.
void put16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// Writes the low half first, which gives the little-endian order for all four bytes.
void put32(Bytes& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

void putId(Bytes& b, const char* id)
{
    // Copies exactly four characters with no terminator, so id needs at least four.
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(id[i]));
}
} // namespace

Bytes pcm16(const std::vector<int16_t>& samples)
{
    Bytes b;
    for (int16_t s : samples)
        put16(b, static_cast<uint16_t>(s));
    return b;
}

Bytes pcm24(const std::vector<int32_t>& samples)
{
    Bytes b;
    for (int32_t s : samples)
    {
        // Only the low three bytes are kept: -2 (0xFFFFFFFE) is stored as FE FF FF, which is -2 in
        // 24 bits. Bits above 24 are lost.
        const auto v = static_cast<uint32_t>(s);
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v >> 16));
    }
    return b;
}

Bytes float32(const std::vector<float>& samples)
{
    Bytes b;
    for (float s : samples)
    {
        uint32_t v;
        // memcpy takes the float's bit pattern unchanged, so put32 stores its bytes as they are.
        std::memcpy(&v, &s, 4);
        put32(b, v);
    }
    return b;
}

Bytes chunkWithSize(const char* id, uint32_t sizeField, const Bytes& payload)
{
    Bytes b;
    putId(b, id);
    put32(b, sizeField);
    b.insert(b.end(), payload.begin(), payload.end());
    // The pad byte is not counted in sizeField: a 3-byte payload keeps size 3 but makes 12 bytes
    // in all.
    if (payload.size() % 2 != 0)
        b.push_back(0);
    return b;
}

Bytes chunk(const char* id, const Bytes& payload)
{
    return chunkWithSize(id, static_cast<uint32_t>(payload.size()), payload);
}

Bytes fmtChunk(const WavSpec& spec)
{
    Bytes p;
    put16(p, spec.formatTag);
    put16(p, spec.channels);
    put32(p, spec.sampleRate);
    // For example, 2 channels of 24 bits give 6 bytes per frame, and at 44100 Hz a byte rate of
    // 264600.
    const uint32_t blockAlign = spec.channels * (spec.bitsPerSample / 8u);
    put32(p, spec.sampleRate * blockAlign);
    put16(p, blockAlign);
    put16(p, spec.bitsPerSample);
    if (spec.subFormat != 0)
    {
        // cbSize, valid bits, channel mask, then the sub-format GUID: the
        // format code followed by the standard tail.
        static const uint8_t tail[14] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
        put16(p, 22);
        put16(p, spec.bitsPerSample);
        put32(p, spec.channels == 2 ? 3u : 4u);
        put16(p, spec.subFormat);
        p.insert(p.end(), tail, tail + 14);
    }
    return chunk("fmt ", p);
}

Bytes smplChunk(uint32_t loopCount, uint32_t loopStart, uint32_t loopEnd)
{
    // The loop count sits at offset 28 of the 36 fixed bytes. In the 24-byte loop record, the
    // start is at 8 and the end at 12.
    Bytes p(36, 0);
    std::memcpy(p.data() + 28, &loopCount, 4);   // little-endian hosts only, as the tests run
    Bytes loop(24, 0);
    std::memcpy(loop.data() + 8, &loopStart, 4);
    std::memcpy(loop.data() + 12, &loopEnd, 4);
    p.insert(p.end(), loop.begin(), loop.end());
    return chunk("smpl", p);
}

Bytes riffWithSize(uint32_t sizeField, const std::vector<Bytes>& chunks)
{
    Bytes b;
    putId(b, "RIFF");
    put32(b, sizeField);
    putId(b, "WAVE");
    for (const Bytes& c : chunks)
        b.insert(b.end(), c.begin(), c.end());
    return b;
}

Bytes riff(const std::vector<Bytes>& chunks)
{
    // The RIFF size counts everything after its own field, so it starts at 4 for "WAVE" and adds
    // each chunk with its padding.
    size_t size = 4;
    for (const Bytes& c : chunks)
        size += c.size();
    return riffWithSize(static_cast<uint32_t>(size), chunks);
}

Bytes makeWav(const WavSpec& spec)
{
    std::vector<Bytes> chunks { fmtChunk(spec), chunk("data", spec.data) };
    if (spec.withLoop)
        chunks.push_back(smplChunk(1, spec.loopStart, spec.loopEnd));
    return riff(chunks);
}

Bytes sineWav(double frequency, uint32_t sampleRate, uint32_t frames, int channels)
{
    std::vector<int16_t> samples;
    const double pi = 3.14159265358979323846;
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples.push_back(static_cast<int16_t>(std::lround(16000.0 * std::sin(2.0 * pi * frequency * i / sampleRate))));
    WavSpec spec;
    spec.channels = static_cast<uint16_t>(channels);
    spec.sampleRate = sampleRate;
    spec.data = pcm16(samples);
    return makeWav(spec);
}

bool writeFile(const std::string& path, const Bytes& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose is checked as well, so a failure to flush buffered data is reported. The file is
    // still closed when fwrite comes up short.
    return std::fclose(f) == 0 && ok;
}
} // namespace wavwriter
