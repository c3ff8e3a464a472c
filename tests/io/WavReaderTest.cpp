/*
 * Feeds WAV images built in memory through readWav and checks the Region it fills: sample rate,
 * channel and frame counts, float samples, loop points and the zeroed floats after the data. Each
 * test either builds a WavSpec for makeWav or assembles chunks by hand with riff, chunk and
 * chunkWithSize, then reads the bytes through the local read helper and compares fields. The cases
 * cover the three accepted sample encodings, the extensible header and smpl loops. They also cover
 * chunk sizes that overrun the file, rejected formats and thousands of randomly damaged copies of
 * one good file. A rejected file must leave samples null and frameCount zero.
 */
#include "InstrumentImport.h"
#include "Region.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace wavwriter;

namespace
{
// The byte count is narrowed to uint32_t, so every buffer handed in here must stay below 2^32
// bytes; the reader gets only the pointer and this length.
bool read(const Bytes& file, Region& r)
{
    return readWav(file.data(), r, static_cast<uint32_t>(file.size()));
}

// A successful read leaves kSampleTailFloats zeroed floats after the frameCount times channelCount
// samples; this checks each of them and stops at the first nonzero one.
void expectZeroTail(const Region& r)
{
    // Index of the first tail float, e.g. 4 mono frames give 4.
    const int n = r.frameCount * r.channelCount;
    for (int i = 0; i < kSampleTailFloats; ++i)
        ASSERT_EQ(r.samples[n + i], 0.0f) << "tail float " << i;
}
} // namespace

TEST(IoWavTest, ConvertsEachSampleFormatToFloat)
{
    struct Case
    {
        const char* what;
        WavSpec spec;
        std::vector<float> expected;
    };
    WavSpec s16;
    s16.data = pcm16({ -32768, 32767, 0, 16384 });
    WavSpec s24;
    s24.bitsPerSample = 24;
    s24.data = pcm24({ -8388608, 8388607, 0, 4194304 });
    WavSpec f32;
    f32.formatTag = 3;
    f32.bitsPerSample = 32;
    f32.data = float32({ -1.0f, 0.25f, 0.0f, 1.5f });
    // 24-bit values come out divided by 8388608, so 4194304 gives 0.5 and 8388607 gives
    // 0.99999988; float samples pass through unscaled, 1.5 included, with no clamping.
    const Case cases[] = {
        { "16-bit", s16, { -32768 * 3.0518509e-5f, 32767 * 3.0518509e-5f, 0.0f, 16384 * 3.0518509e-5f } },
        { "24-bit", s24, { -1.0f, 0.99999988f, 0.0f, 0.5f } },
        { "32-bit float", f32, { -1.0f, 0.25f, 0.0f, 1.5f } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Region o;
        ASSERT_TRUE(read(makeWav(c.spec), o));
        EXPECT_EQ(o.frameCount, 4);
        EXPECT_EQ(o.channelCount, 1);
        // Whatever the source width, the region reports 32 bits, the width of the stored floats.
        EXPECT_EQ(o.bitDepth, 32);
        EXPECT_EQ(o.sampleRate, 44100.0);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_FLOAT_EQ(o.samples[i], c.expected[i]) << i;
        expectZeroTail(o);
    }
    // The most negative 16-bit sample scales to slightly beyond -1, so 16-bit input is scaled, not
    // clamped to [-1, 1].
    EXPECT_NEAR(-32768 * 3.0518509e-5f, -1.00003f, 1e-5f);
}

TEST(IoWavTest, StereoFileGivesInterleavedFramesAndZeroPadding)
{
    std::vector<int16_t> samples;
    for (int i = 0; i < 2000; ++i)
        samples.push_back(static_cast<int16_t>(i % 2 == 0 ? i : -i));
    WavSpec spec;
    spec.channels = 2;
    spec.sampleRate = 48000;
    spec.data = pcm16(samples);
    Region o;
    ASSERT_TRUE(read(makeWav(spec), o));
    EXPECT_EQ(o.frameCount, 1000);
    EXPECT_EQ(o.channelCount, 2);
    EXPECT_EQ(o.sampleRate, 48000.0);
    // Index 1998 is the left sample of the last frame (frame 999) and 1999 its right one, which
    // checks that the final frame is read and stays interleaved.
    EXPECT_FLOAT_EQ(o.samples[1998], 1998 * 3.0518509e-5f);
    EXPECT_FLOAT_EQ(o.samples[1999], -1999 * 3.0518509e-5f);
    expectZeroTail(o);
}

TEST(IoWavTest, SmplChunkSetsTheFirstLoop)
{
    struct Case
    {
        uint32_t loops, start, end;
        double loopStart, loopEnd;
        int looped;
    };
    // loopEnd is the smpl end plus one, so 100..109 spans 10 frames and is stored but leaves
    // looped at 0, while 100..110 spans 11 frames and switches looping on.
    const Case cases[] = {
        { 1, 100, 109, 100.0, 110.0, 0 },   // 10 frames: kept, not switched on
        { 1, 100, 110, 100.0, 111.0, 1 },
        { 0, 100, 500, 0.0, 7.0, 0 },       // no loops: end keeps its old value
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.end);
        WavSpec spec;
        spec.data = pcm16(std::vector<int16_t>(1000, 1));
        Bytes file = riff({ fmtChunk(spec), chunk("data", spec.data), smplChunk(c.loops, c.start, c.end) });
        Region o;
        // The region starts with nonzero loop fields so each case shows what the read overwrites:
        // with zero loops loopStart and looped drop to 0 but loopEnd keeps 7.
        o.loopStart = 3.0;
        o.loopEnd = 7.0;
        o.looped = 1;
        ASSERT_TRUE(read(file, o));
        EXPECT_EQ(o.loopStart, c.loopStart);
        EXPECT_EQ(o.loopEnd, c.loopEnd);
        EXPECT_EQ(o.looped, c.looped);
    }
}

TEST(IoWavTest, DataSizePastTheFileIsCutToWholeFrames)
{
    WavSpec spec;
    spec.channels = 2;
    std::vector<int16_t> samples;
    for (int i = 0; i < 20; ++i)
        samples.push_back(static_cast<int16_t>(1000 + i));
    const Bytes payload = pcm16(samples);
    // The claimed size runs far past the 40 bytes of payload actually present.
    Bytes file = riff({ fmtChunk(spec), chunkWithSize("data", 0xFFFFFFF0u, payload) });
    Region o;
    ASSERT_TRUE(read(file, o));
    // The bytes from the chunk's header to the end of the RIFF, in whole
    // frames: the 10 frames of the file plus 2 frames that read as zero.
    EXPECT_EQ(o.frameCount, 12);
    for (int i = 0; i < 20; ++i)
        EXPECT_FLOAT_EQ(o.samples[i], (1000 + i) * 3.0518509e-5f);
    // Floats 20 to 23 are the two frames beyond the real data, and the padding tail follows; all
    // of them must read as zero.
    for (int i = 20; i < 24 + kSampleTailFloats; ++i)
        ASSERT_EQ(o.samples[i], 0.0f);
}

TEST(IoWavTest, DataBehindABrokenChunkSizeIsFoundByTheSecondPass)
{
    WavSpec spec;
    spec.data = pcm16({ 100, 200, 300, 400 });
    // The junk chunk claims nearly 2 GiB but holds 6 bytes; stepping by its size would jump past
    // the data chunk, so the read succeeds only if the bytes themselves are searched as well.
    const Bytes file = riff({ fmtChunk(spec), chunkWithSize("junk", 0x7FFFFFF0u, Bytes(6, 0xAB)), chunk("data", spec.data) });
    Region o;
    ASSERT_TRUE(read(file, o));
    EXPECT_EQ(o.frameCount, 4);
    EXPECT_FLOAT_EQ(o.samples[3], 400 * 3.0518509e-5f);
}

TEST(IoWavTest, FileTaggedSrobIsScannedByteByByte)
{
    WavSpec spec;
    spec.data = pcm16({ 5, 6, 7 });
    // The tag sits at the start of a junk chunk's payload after the data chunk; the 3 frames must
    // still come from the real data chunk.
    Bytes tail(16, 0);
    std::memcpy(tail.data(), "srob", 4);
    const Bytes file = riff({ fmtChunk(spec), chunk("data", spec.data), chunk("junk", tail) });
    Region o;
    ASSERT_TRUE(read(file, o));
    EXPECT_EQ(o.frameCount, 3);
    EXPECT_FLOAT_EQ(o.samples[2], 7 * 3.0518509e-5f);
}

TEST(IoWavTest, RefusesFilesItCannotPlay)
{
    WavSpec good;
    good.data = pcm16(std::vector<int16_t>(64, 1000));
    auto withFormat = [&](uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
        WavSpec s = good;
        s.formatTag = tag;
        s.channels = channels;
        s.sampleRate = rate;
        s.bitsPerSample = bits;
        return makeWav(s);
    };
    Bytes noRiff = makeWav(good);
    std::memcpy(noRiff.data(), "RIFX", 4);
    const Bytes full = makeWav(good);
    // 31 bytes, one short of the 32-byte minimum the first case names.
    const Bytes shortFile(full.begin(), full.begin() + 31);
    // The RIFF holds data and LIST but no fmt chunk, so nothing says how to decode the samples.
    const Bytes noFmt = riff({ chunk("data", good.data), chunk("LIST", Bytes(40, 0)) });

    struct Case
    {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        { "shorter than 32 bytes", shortFile },
        { "no RIFF", noRiff },
        { "no fmt chunk", noFmt },
        { "extensible without its extension", withFormat(0xFFFE, 1, 44100, 16) },
        { "no channels", withFormat(1, 0, 44100, 16) },
        { "three channels", withFormat(1, 3, 44100, 16) },
        { "rate 0", withFormat(1, 1, 0, 16) },
        { "rate above 1 MHz", withFormat(1, 1, 1000001, 16) },
        { "8-bit", withFormat(1, 1, 44100, 8) },
        { "32-bit integer", withFormat(1, 1, 44100, 32) },
        { "64-bit float", withFormat(3, 1, 44100, 64) },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Region o;
        EXPECT_FALSE(read(c.file, o));
        // A rejected file leaves these two fields as they were, never half-filled.
        EXPECT_EQ(o.samples, nullptr);
        EXPECT_EQ(o.frameCount, 0);
    }
    Region o;
    // A rate of exactly 1000000 is accepted, so the upper limit is inclusive and only 1000001
    // fails.
    EXPECT_TRUE(read(withFormat(1, 1, 1000000, 16), o));
}

TEST(IoWavTest, ExtensibleFormatReadsLikeItsPlainTwin)
{
    std::vector<int32_t> pcm;
    std::vector<float> floats;
    for (int i = 0; i < 600; ++i)
    {
        // Values spread across the 24-bit range with both signs, so a byte-order or sign-extension
        // error would change the floats.
        pcm.push_back((i * 40503) % 8388607 - 4194303);
        floats.push_back(float(i % 50) / 50.0f - 0.5f);
    }
    struct Case
    {
        const char* what;
        uint16_t plainTag, subFormat, channels, bits;
        Bytes data;
    };
    const Case cases[] = {
        { "24-bit stereo", 1, 1, 2, 24, pcm24(pcm) },
        { "24-bit mono", 1, 1, 1, 24, pcm24(pcm) },
        { "16-bit stereo", 1, 1, 2, 16, pcm16(std::vector<int16_t>(600, -1234)) },
        { "32-bit float", 3, 3, 1, 32, float32(floats) },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WavSpec plain;
        plain.formatTag = c.plainTag;
        plain.channels = c.channels;
        plain.bitsPerSample = c.bits;
        plain.data = c.data;
        // A loop is written too, so smpl handling is compared between the plain and the extensible
        // header.
        plain.withLoop = true;
        plain.loopStart = 10;
        plain.loopEnd = 99;
        WavSpec extensible = plain;
        extensible.formatTag = 0xFFFE;
        extensible.subFormat = c.subFormat;

        Region a, b;
        ASSERT_TRUE(read(makeWav(plain), a));
        ASSERT_TRUE(read(makeWav(extensible), b));
        EXPECT_EQ(b.frameCount, a.frameCount);
        EXPECT_EQ(b.channelCount, a.channelCount);
        EXPECT_EQ(b.bitDepth, a.bitDepth);
        EXPECT_EQ(b.sampleRate, a.sampleRate);
        EXPECT_EQ(b.looped, a.looped);
        EXPECT_EQ(b.loopEnd, a.loopEnd);
        const int n = a.frameCount * a.channelCount;
        ASSERT_GT(n, 0);
        // A byte comparison of every float including the tail, stricter than float equality since
        // it also tells -0 from 0.
        EXPECT_EQ(std::memcmp(a.samples, b.samples, sizeof(float) * size_t(n + kSampleTailFloats)), 0);
    }

    // Sub-formats the reader does not take: 8-bit and 32-bit integer, and a
    // GUID that is not a standard one.
    for (const uint16_t bits : { 8, 32 })
    {
        WavSpec spec;
        spec.formatTag = 0xFFFE;
        spec.subFormat = 1;
        spec.bitsPerSample = bits;
        spec.data = Bytes(400, 1);
        Region o;
        EXPECT_FALSE(read(makeWav(spec), o)) << bits;
    }
    WavSpec spec;
    spec.formatTag = 0xFFFE;
    spec.subFormat = 1;
    spec.data = pcm16({ 1, 2, 3 });
    Bytes file = makeWav(spec);
    const size_t guidTail = 12 + 8 + 26;   // RIFF header, fmt header, GUID after its format code
    // Asserting the byte before changing it ties the offset to makeWav's layout: if the fmt chunk
    // moves, the test fails here instead of editing some other byte.
    ASSERT_EQ(file[guidTail + 4], 0x10);
    file[guidTail + 4] = 0x11;
    Region o;
    EXPECT_FALSE(read(file, o));
}

TEST(IoWavTest, RepeatedDataAndRepeatedReadsReplaceTheSamples)
{
    WavSpec spec;
    const Bytes first = pcm16({ 1, 2 });
    const Bytes second = pcm16({ 30, 40, 50 });
    const Bytes file = riff({ fmtChunk(spec), chunk("data", first), chunk("data", second) });
    Region o;
    ASSERT_TRUE(read(file, o));
    // A second read into the same region replaces the samples instead of adding to them, and
    // within one file the later data chunk wins: 3 frames, the first one 30.
    ASSERT_TRUE(read(file, o));   // a region that names a second sample
    EXPECT_EQ(o.frameCount, 3);
    EXPECT_FLOAT_EQ(o.samples[0], 30 * 3.0518509e-5f);
}

TEST(IoWavTest, NonFiniteFloatSamplesBecomeZero)
{
    WavSpec spec;
    spec.formatTag = 3;
    spec.bitsPerSample = 32;
    spec.data = float32({ NAN, INFINITY, -INFINITY, 1e-42f, 3e38f, -0.5f });
    Region o;
    ASSERT_TRUE(read(makeWav(spec), o));
    // NaN, both infinities and the subnormal 1e-42 are all stored as 0.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(o.samples[i], 0.0f) << i;
    // 3e38 is finite but huge; it must come out finite and no larger than 1e6, while an ordinary
    // -0.5 passes unchanged.
    EXPECT_TRUE(std::isfinite(o.samples[4]));
    EXPECT_LE(o.samples[4], 1.0e6f);
    EXPECT_EQ(o.samples[5], -0.5f);
}

// Damaged files of every kind: sizes past the end, wrapped sizes, cut files
// and random bytes. Nothing may be read outside the file (the sanitiser build
// checks), and a file that is read always gives a playable layout.
TEST(IoWavTest, DamagedFilesNeverBreakTheReader)
{
    WavSpec spec;
    spec.channels = 2;
    spec.data = pcm16(std::vector<int16_t>(200, 1234));
    spec.withLoop = true;
    spec.loopStart = 10;
    spec.loopEnd = 80;
    const Bytes good = makeWav(spec);

    // A fixed seed makes every run try the same 4000 damaged files, so a failure can be
    // reproduced.
    std::mt19937 random(12345);
    for (int round = 0; round < 4000; ++round)
    {
        Bytes file = good;
        // One to eight edits per round.
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e)
        {
            const size_t at = random() % file.size();
            switch (random() % 4)
            {
                case 0: file[at] = static_cast<uint8_t>(random()); break;
                case 1: file[at] = 0xFF; break;
                case 2: file[at] = 0x00; break;
                // Truncates the file at the chosen byte, but never below 1 byte, so random() %
                // file.size() stays defined in later edits.
                default: file.resize(std::max<size_t>(at, 1)); break;
            }
        }
        // Keep the size exact so any read past the end is caught.
        Bytes exact(file);
        exact.shrink_to_fit();
        Region o;
        if (readWav(exact.data(), o, static_cast<uint32_t>(exact.size())))
        {
            ASSERT_NE(o.samples, nullptr);
            ASSERT_GE(o.frameCount, 0);
            ASSERT_TRUE(o.channelCount == 1 || o.channelCount == 2);
            // The whole data and its padding are there to be read.
            volatile float sum = 0.0f;
            for (int i = 0; i < o.frameCount * o.channelCount + kSampleTailFloats; ++i)
                sum = sum + o.samples[i];
        }
    }
}
