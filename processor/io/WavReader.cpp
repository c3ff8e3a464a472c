// RIFF WAVE reader: 16- and 24-bit PCM and 32-bit float (also in the
// extensible format) into 32-bit float frames, plus the first loop of a
// "smpl" chunk.
//
// Every field comes from the file, so every read is bounded by the file's own
// size: a byte past the end reads as 0 (as if the file were followed by
// zeros), positions are 64-bit so no size field can wrap them, and every walk
// moves forward by at least one byte per step.
#include "InstrumentImport.h"

#include "../../engine/Region.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace
{
// Sample values are kept finite and well inside float range, so no gain the
// engine applies later can overflow them.
constexpr float kMaxFloatSample = 1.0e6f;

struct Bytes
{
    const uint8_t* data;
    int64_t size;

    uint8_t at(int64_t i) const { return i >= 0 && i < size ? data[i] : 0; }
    uint16_t u16(int64_t i) const { return static_cast<uint16_t>(at(i) | (at(i + 1) << 8)); }
    uint32_t u32(int64_t i) const
    {
        return static_cast<uint32_t>(at(i)) | (static_cast<uint32_t>(at(i + 1)) << 8)
               | (static_cast<uint32_t>(at(i + 2)) << 16) | (static_cast<uint32_t>(at(i + 3)) << 24);
    }
    bool idIs(int64_t i, const char* id) const
    {
        for (int k = 0; k < 4; ++k)
            if (at(i + k) != static_cast<uint8_t>(id[k]))
                return false;
        return true;
    }
};

// Recording programs write every file of more than 16 bits or 2 channels with
// the extensible header; its sub-format GUID then says what the data is.
constexpr int16_t kExtensibleTag = static_cast<int16_t>(0xFFFE);
// The GUID of every standard sub-format after its leading 16-bit format code.
constexpr uint8_t kSubFormatGuidTail[14] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };

// Chunk positions o count from byte 8 (the "WAVE" tag), so the header of the
// chunk at o starts at byte 8 + o and its payload at 8 + o + 8.
int64_t headerAt(int64_t o) { return 8 + o; }
int64_t payloadAt(int64_t o) { return 8 + o + 8; }

int64_t paddedSize(const Bytes& b, int64_t o)
{
    const int64_t s = b.u32(headerAt(o) + 4);
    return s + (s & 1);
}

// The format code that an extensible "fmt " chunk at o carries in its
// sub-format GUID, or 0 when the chunk is too short or the GUID is not one of
// the standard ones.
int16_t extensibleSubFormat(const Bytes& b, int64_t o)
{
    const int64_t f = payloadAt(o);
    if (b.u32(headerAt(o) + 4) < 40 || b.u16(f + 16) < 22)
        return 0;
    for (int i = 0; i < 14; ++i)
        if (b.at(f + 26 + i) != kSubFormatGuidTail[i])
            return 0;
    return static_cast<int16_t>(b.u16(f + 24));
}

struct Format
{
    int16_t tag;
    uint16_t channels;
    uint32_t sampleRate;
    uint16_t bits;
};

class WavParse
{
public:
    WavParse(const Bytes& b, const Format& f, int64_t limit, WavSample& s)
        : bytes(b), format(f), L(limit), sample(s), region(s.fields)
    {
    }

    bool dataRead = false;
    bool failed = false;

    // Notes a "data" chunk at o and reads a "smpl" chunk; true for those two.
    // Each "data" chunk read replaces the one before, so only the last one a
    // walk meets is converted (finish), which keeps a file full of "data"
    // texts from costing one conversion each.
    bool examine(int64_t o, int64_t s)
    {
        if (bytes.idIs(headerAt(o), "data"))
        {
            pendingData = o;
            pendingSize = s;
            return true;
        }
        if (bytes.idIs(headerAt(o), "smpl"))
        {
            readSmpl(o);
            return true;
        }
        return false;
    }

    bool dataPending() const { return pendingData >= 0; }

    void finish()
    {
        if (pendingData >= 0)
            readData(pendingData, pendingSize);
        pendingData = -1;
    }

private:
    void readData(int64_t o, int64_t s)
    {
        const int64_t frameBytes = static_cast<int64_t>(format.bits / 8) * format.channels;
        if (s > L - o)
        {
            int64_t r = std::max<int64_t>(L - o, 0);
            if (frameBytes != 0)
                r -= r % frameBytes;
            s = r + (r & 1);
        }

        region.channelCount = format.channels;
        region.sampleRate = static_cast<double>(format.sampleRate);
        sample.hasFormat = true;

        int bytesPerSample = 0;
        if (format.bits == 16)
            bytesPerSample = 2;
        else if (format.bits == 24)
            bytesPerSample = 3;
        else if (format.bits == 32 && format.tag == 3)
            bytesPerSample = 4;
        else
            return;   // 8-bit, 32-bit integer, 64-bit float: no data

        const int64_t n = s / bytesPerSample;
        if (n > std::numeric_limits<int32_t>::max() - kSampleTailFloats)
        {
            failed = true;
            return;
        }
        // Not cleared here: the conversion below writes what the file holds
        // and only the rest is cleared, so large samples are touched once.
        float* samples = new (std::nothrow) float[static_cast<size_t>(n + kSampleTailFloats)];
        if (samples == nullptr)
        {
            failed = true;
            return;
        }

        // Only what the file really holds is converted; the rest stays zero.
        const int64_t start = payloadAt(o);
        const int64_t available = std::max<int64_t>(bytes.size - start, 0) / bytesPerSample;
        const int32_t converted = static_cast<int32_t>(std::min(n, available));
        if (converted > 0)
        {
            const uint8_t* in = bytes.data + start;
            if (bytesPerSample == 2)
                convertPcm16(samples, in, converted);
            else if (bytesPerSample == 3)
                convertPcm24(samples, in, converted);
            else
                copyFloats(samples, in, converted);
        }
        std::fill(samples + std::max(converted, 0), samples + n + kSampleTailFloats, 0.0f);

        adoptSamples(region, samples);
        region.frameCount = static_cast<int32_t>(n);
        region.bitDepth = 32;
        if (format.channels != 0)
            region.frameCount /= format.channels;
        dataRead = true;
    }

    void readSmpl(int64_t o)
    {
        const int64_t p = payloadAt(o);
        if (bytes.u32(p + 28) == 0)
            return;
        region.loopStart = static_cast<double>(bytes.u32(p + 44));
        region.loopEnd = static_cast<double>(bytes.u32(p + 48)) + 1.0;
        sample.hasLoopEnd = true;
        // A loop of 10 frames or fewer is kept but not switched on.
        if (region.loopEnd - region.loopStart > 10.0)
            region.looped = 1;
    }

    static void copyFloats(float* out, const uint8_t* in, int32_t count)
    {
        std::memcpy(out, in, static_cast<size_t>(count) * sizeof(float));
        for (int32_t i = 0; i < count; ++i)
        {
            const float x = out[i];
            if (!std::isfinite(x) || std::fpclassify(x) == FP_SUBNORMAL)
                out[i] = 0.0f;
            else
                out[i] = std::clamp(x, -kMaxFloatSample, kMaxFloatSample);
        }
    }

    const Bytes& bytes;
    const Format& format;
    const int64_t L;
    WavSample& sample;
    Region& region;   // the sample's fields
    int64_t pendingData = -1;
    int64_t pendingSize = 0;
};
} // namespace

void convertPcm16(float* out, const uint8_t* in, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        const auto v = static_cast<int16_t>(static_cast<uint16_t>(in[2 * i] | (in[2 * i + 1] << 8)));
        out[i] = static_cast<float>(v) * 3.0518509e-5f;
    }
}

void convertPcm24(float* out, const uint8_t* in, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        const uint32_t bits = (static_cast<uint32_t>(in[3 * i]) << 8) | (static_cast<uint32_t>(in[3 * i + 1]) << 16)
                              | (static_cast<uint32_t>(in[3 * i + 2]) << 24);
        out[i] = static_cast<float>(static_cast<int32_t>(bits)) * (1.0f / 2147483648.0f);
    }
}

WavSample readWavSample(const uint8_t* data, uint32_t size)
{
    WavSample sample;
    if (data == nullptr || size < 32)
        return sample;
    const Bytes b { data, static_cast<int64_t>(size) };
    // A file ending with this tag 16 bytes before its end is walked byte by byte.
    const bool scanEveryByte = b.idIs(static_cast<int64_t>(size) - 16, "srob");
    if (!b.idIs(0, "RIFF"))
        return sample;

    // The fields start as a new zone's, whose loop is cleared as a RIFF file's is.
    sample.riff = true;

    const int64_t L = std::min<int64_t>(b.u32(4), size);

    int64_t o = 4;
    bool fmtFound = false;
    while (o < L - 8)
    {
        if (b.idIs(headerAt(o), "fmt "))
        {
            fmtFound = true;
            break;
        }
        o += paddedSize(b, o) + 8;
    }
    if (!fmtFound)
        return sample;

    const int64_t f = payloadAt(o);
    Format format { static_cast<int16_t>(b.u16(f)), b.u16(f + 2), b.u32(f + 4), b.u16(f + 14) };
    if (format.tag == kExtensibleTag)
        format.tag = extensibleSubFormat(b, o);
    if (format.tag != 1 && format.tag != 3)
        return sample;
    // The voices read one or two interleaved channels at a sane rate; any
    // other layout is refused rather than read out of bounds.
    if (format.channels < 1 || format.channels > 2 || format.sampleRate == 0
        || format.sampleRate > kMaxWavSampleRate)
        return sample;

    WavParse parse(b, format, L, sample);
    if (scanEveryByte)
    {
        o = 4;
        do
        {
            const int64_t s = paddedSize(b, o);
            o += parse.examine(o, s) ? s + 5 : 1;
        } while (o < L - 8);
    }
    else
    {
        for (o = 4; o < L - 8; o += paddedSize(b, o) + 8)
            parse.examine(o, paddedSize(b, o));
        // A broken size field can hide the data chunk from the walk; then
        // every even position is examined.
        if (!parse.dataPending())
            for (o = 4; o < L - 8; o += 2)
                parse.examine(o, paddedSize(b, o));
    }
    parse.finish();
    sample.read = parse.dataRead && !parse.failed;
    return sample;
}

void applyWavSample(const WavSample& sample, Region& region)
{
    if (!sample.riff)
        return;
    const Region& from = sample.fields;
    region.looped = from.looped;
    region.loopStart = from.loopStart;
    if (sample.hasLoopEnd)
        region.loopEnd = from.loopEnd;
    if (sample.hasFormat)
    {
        region.channelCount = from.channelCount;
        region.sampleRate = from.sampleRate;
    }
    if (sample.read)
    {
        region.sampleData = from.sampleData;
        region.samples = from.samples;
        region.frameCount = from.frameCount;
        region.bitDepth = from.bitDepth;
    }
}

bool readWav(const uint8_t* data, Region& region, uint32_t size)
{
    const WavSample sample = readWavSample(data, size);
    applyWavSample(sample, region);
    return sample.read;
}
