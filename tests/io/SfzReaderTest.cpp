/*
 * Checks the SFZ reader: the token parsers for note names, integers and decimals, readSfzText on
 * in-memory text, and readSfz on a file capped at kMaxSfzBytes. Each case reads text, optionally
 * with a sample folder in stored form, into an InstrumentData. It then checks the region count,
 * the fields of each region, the key map and the messages an ErrorRecorder collects. The sample
 * tests write real WAV files with wavwriter, some with smpl loops, so path resolution, loop bounds
 * and once-per-file error reporting can be traced against known frame counts.
 */
#include "InstrumentImport.h"
#include "IoFixtures.h"
#include "Region.h"
#include "SfzWriter.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using iotest::ErrorRecorder;
using iotest::TempFolder;

namespace
{
// The stored form of a native folder, as the engine resolves samples from it.
std::string storedFolder(const std::string& nativeFolder)
{
    // Sample names read from the text are joined onto this form of the folder.
    return normalisePath(nativeFolder, true);
}

void readText(const std::string& text, const std::string& folder, InstrumentData& out)
{
    // readSfzText takes an explicit size, so the text needs no terminator.
    readSfzText(text.data(), text.size(), folder, out);
}

wavwriter::Bytes monoWav(int frames, bool loop = false, uint32_t loopStart = 0, uint32_t loopEnd = 0)
{
    wavwriter::WavSpec spec;
    // Every frame holds the value 1000, so any frame count can be built. The loop points take
    // effect through withLoop.
    spec.data = wavwriter::pcm16(std::vector<int16_t>(static_cast<size_t>(frames), 1000));
    spec.withLoop = loop;
    spec.loopStart = loopStart;
    spec.loopEnd = loopEnd;
    return wavwriter::makeWav(spec);
}
} // namespace

TEST(IoSfzTokenTest, NoteNamesAndNumbers)
{
    struct Case
    {
        const char* text;
        int note;
    };
    // Notes count from C-1 = 0 with 12 per octave: A0 = 12 × (0 + 1) + 9 = 21. A name with no
    // octave, such as "A", reads as octave 0. sfzNoteNumber itself returns 132 for C10.
    const Case notes[] = {
        { "c4", 60 }, { "C4", 60 }, { "D#4", 63 }, { "A0", 21 }, { "c-1", 0 }, { "C#-1", 1 },
        { "g9", 127 }, { "Bb3", 23 },   // a flat is not a sign: "B" with octave 0
        { "C10", 132 },                 // wraps when stored in 8 bits
        { "A", 21 },
    };
    for (const Case& c : notes)
        EXPECT_EQ(sfzNoteNumber(c.text), c.note) << c.text;

    // Parsing takes an optional sign and then digits, and stops at the first other character. It
    // gives 0 when no digit follows the sign and clamps to the int32 range on overflow.
    const Case integers[] = {
        { "+12", 12 }, { "-5x", -5 }, { "5-3", 5 }, { "--3", 0 }, { "x", 0 }, { "", 0 },
        { "99999999999999", 2147483647 }, { "-99999999999999", -2147483647 - 1 },
    };
    for (const Case& c : integers)
        EXPECT_EQ(sfzIntegerToken(c.text), c.note) << c.text;

    struct DecimalCase
    {
        const char* text;
        double value;
    };
    // Decimals also stop at the first stray character and read no exponent, so "1e5" is 1.0 and
    // "1.5,3" is 1.5. A lone sign, or text with no digits, gives 0.
    const DecimalCase decimals[] = {
        { "-6", -6.0 }, { "1.5,3", 1.5 }, { "+.25", 0.25 }, { "2.", 2.0 }, { "1e5", 1.0 }, { "abc", 0.0 }, { "-", 0.0 },
    };
    for (const DecimalCase& c : decimals)
        EXPECT_DOUBLE_EQ(sfzDecimalToken(c.text), c.value) << c.text;
}

TEST(IoSfzTest, RegionsFollowTheFileAndReadTheirOpcodes)
{
    InstrumentData out;
    // Opcodes under <control>, before the first <region>, set nothing. Region a gets tune 0, and
    // its keys come only from its own opcodes.
    readText("<control> lokey=10 tune=100\n"
             "<region> lokey=c4 hikey=D#4 pitch_keycenter=60 lovel=10 hivel=200\n"
             "<region> transpose=2 tune=-50 tune=25 volume=-6 pan=-30.5\n"
             "<group> // a comment with tune=100 and fil_tune=100 still counts\n"
             "<region> lokey=1 lokey=70 hikey=127 volume=1000\n",
             "", out);
    ASSERT_EQ(out.count, 3);

    const Region& a = out.regions[0];
    EXPECT_EQ(a.loKey, 60);
    EXPECT_EQ(a.hiKey, 63);
    EXPECT_EQ(a.keyCenter, 60);
    EXPECT_EQ(a.loVel, 10);
    EXPECT_EQ(a.hiVel, -56);   // 200 in a signed byte
    EXPECT_EQ(a.tune, 0);
    // Without a sample opcode a region has no sample data.
    EXPECT_EQ(a.samples, nullptr);

    const Region& b = out.regions[1];
    // Tune adds up instead of the last value winning. transpose adds 128 per semitone and each
    // tune adds its cents × 1.28. So 256 − 64 + 32, plus +128 for each of the two 100s after
    // <group> (the fil_tune one included), gives 480.
    EXPECT_EQ(b.tune, 2 * 128 - 64 + 32 + 128 + 128);   // the comment of the next header belongs to it
    // volume is in decibels: −6 dB gives 10^(−6/20) ≈ 0.501187.
    EXPECT_NEAR(b.gain, 0.501187f, 1e-5f);
    EXPECT_FLOAT_EQ(b.pan, -30.5f);
    // With no key opcodes a region spans the full range 0..127.
    EXPECT_EQ(b.loKey, 0);
    EXPECT_EQ(b.hiKey, 127);

    const Region& c = out.regions[2];
    EXPECT_EQ(c.loKey, 70);   // the last of several wins
    EXPECT_TRUE(std::isfinite(c.gain));
    EXPECT_FLOAT_EQ(c.gain, 1000.0f);   // held at +60 dB

    // Keys 24..83 that a region covers.
    for (int k = 0; k < kKeyMapSize; ++k)
        EXPECT_EQ(out.keyMap[k], 1) << k;   // region b covers every key
}

TEST(IoSfzTest, KeyMapMarksOnlyCoveredKeys)
{
    InstrumentData out;
    readText("<region> lokey=c4 hikey=D#4\n<region> lokey=100 hikey=110\n<region> lokey=50 hikey=40\n", "", out);
    ASSERT_EQ(out.count, 3);
    for (int k = 0; k < kKeyMapSize; ++k)
    {
        // Slot k stands for key k + 24, so c4..D#4 (60..63) fills slots 36..39. For the other two
        // regions, 100..110 and the inverted 50..40, only slot 59 is expected marked.
        const bool covered = (k >= 36 && k <= 39) || k == 59;
        EXPECT_EQ(out.keyMap[k], covered ? 1 : 0) << k;
    }
}

TEST(IoSfzTest, TextWithoutRegionsGivesNoZones)
{
    InstrumentData out;
    // Header names match case-sensitively, so <Region> opens no region, and <group> alone makes
    // none. The count is 0 and regions stays null.
    readText("<group> lokey=10\n<Region> hikey=20\n", "", out);
    EXPECT_EQ(out.count, 0);
    EXPECT_EQ(out.regions, nullptr);
}

TEST(IoSfzTest, LargeFileReadsTheZonesWithinItsFirstMillionBytes)
{
    // Three zones at the top, a long comment, then a zone header at a given
    // place around the limit and two zones after it. A zone whose text runs
    // past the limit is left out whole.
    struct Case
    {
        long header;   // where the fourth header starts, from the limit
        size_t tail;   // bytes after it; 0: the file ends at the header
        int zones;
        bool cut;
    };
    const Case cases[] = {
        { -200, 0, 4, false },   // the whole file fits: its last zone is whole
        { -200, 400, 3, true },  // starts within, runs past
        { -3, 40, 3, true },     // the header itself straddles the limit
        { 0, 40, 3, true },      // the third zone ends exactly at the limit
        { 50, 40, 2, true },     // the third zone runs past the limit
    };
    TempFolder tmp;
    // The third region stops at "hikey=" so that its value and a comment opener can be written in
    // after the padding.
    const std::string top = "<region> lokey=1 hikey=1\n<region> lokey=2 hikey=2\n<region> lokey=3 hikey=";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.header);
        std::string text = top;
        // Pads with spaces so the fourth header starts c.header bytes from the limit; −200 puts it
        // 200 bytes before the limit.
        text.resize(static_cast<size_t>(long(kMaxSfzBytes) + c.header), ' ');
        // Overwrites the first four padding bytes with "3 //". This finishes hikey=3 and turns the
        // rest of the padding into a comment.
        text.replace(top.size(), 4, "3 //");
        text += "<region> lokey=4 hikey=4";
        if (c.tail > 0)
            text += std::string(c.tail, ' ') + "\n<region> lokey=5\n<region> lokey=6\n";
        ASSERT_TRUE(sfzwriter::writeText(tmp.path("big.sfz"), text));

        ErrorRecorder errors;
        InstrumentData out;
        // readSfz reads from the open stream and uses "big.sfz" as the name in its message.
        readSfz(std::fopen(tmp.path("big.sfz").c_str(), "rb"), "", out, "big.sfz");
        ASSERT_EQ(out.count, c.zones);
        // Checking loKey and hiKey by position shows that the zones kept are the first ones, in
        // file order.
        for (int z = 0; z < c.zones; ++z)
        {
            EXPECT_EQ(out.regions[z].loKey, z + 1);
            EXPECT_EQ(out.regions[z].hiKey, z + 1);
        }
        const auto messages = errors.all();
        ASSERT_EQ(messages.size(), c.cut ? 1u : 0u);
        if (c.cut)
        {
            EXPECT_EQ(messages[0], "Error: Only the first 1,000,000 bytes of the instrument file were read (big.sfz)");
        }
    }
}

TEST(IoSfzTest, OpcodesCutOffAtTheEndOfTheTextAreSafe)
{
    // Each tail ends the text in the middle of an opcode name, in the middle of a value, or right
    // after "=" or a sign. The reader still yields the one region.
    for (const char* tail : { "sample=", "sample=a.w", "pitch_keycenter=", "pitch_keycen", "lokey=", "loopmode=",
                              "loopstart=", "volume=-", "hikey=c#" })
    {
        const std::string text = std::string("<region> ") + tail;
        // An exact-size copy, so a read past the text would be caught.
        std::vector<char> exact(text.begin(), text.end());
        InstrumentData out;
        readSfzText(exact.data(), exact.size(), "", out);
        EXPECT_EQ(out.count, 1) << tail;
    }
}

TEST(IoSfzTest, SamplesResolveAgainstTheFolderAndLoopsStayInside)
{
    TempFolder tmp;
    tmp.makeFolder("inst");
    tmp.makeFolder("Samples");
    tmp.makeFolder("inst/sub");
    ASSERT_TRUE(wavwriter::writeFile(tmp.path("Samples/Piano C4.wav"), monoWav(1000)));
    ASSERT_TRUE(wavwriter::writeFile(tmp.path("inst/sub/looped.wav"), monoWav(1000, true, 100, 500)));
    ASSERT_TRUE(wavwriter::writeFile(tmp.path("inst/sub/late.wav"), monoWav(1000, true, 0, 1000)));
    ASSERT_TRUE(wavwriter::writeFile(tmp.path("abs.wav"), monoWav(300)));
    // Sample paths resolve against inst, so "../Samples" reaches the sibling folder.
    const std::string folder = storedFolder(tmp.path("inst"));

    struct Case
    {
        const char* what;
        std::string opcodes;
        int frames;
        int looped;
        double loopStart, loopEnd;
    };
    // The expected loopEnd is one past the last looped frame: a smpl end of 500 gives 501 and
    // loopend=299 gives 300. With data present, the end is held at the frame count, so
    // loopend=1000 and loopend=4000 both give 1000. A start at the end of the data, or after the
    // loop end, leaves looped at 0.
    const Case cases[] = {
        { "relative with ..", "sample=..\\Samples\\Piano C4.wav", 1000, 0, 0, 0 },
        { "forward slashes", "sample=../Samples/Piano C4.wav", 1000, 0, 0, 0 },
        { "absolute", "sample=" + tmp.path("abs.wav"), 300, 0, 0, 0 },
        { "smpl loop", "sample=sub\\looped.wav", 1000, 1, 100, 501 },
        { "leading backslash is still relative", "sample=\\sub\\looped.wav", 1000, 1, 100, 501 },
        { "loop opcodes override smpl", "sample=sub/looped.wav loopstart=200 loopend=299", 1000, 1, 200, 300 },
        { "one_shot leaves the smpl loop on", "sample=sub/looped.wav loopmode=one_shot", 1000, 1, 100, 501 },
        { "loop opcodes without a mode", "sample=../Samples/Piano C4.wav loopstart=100 loopend=199", 1000, 0, 100, 200 },
        { "loop_continuous with points", "sample=../Samples/Piano C4.wav loopstart=100 loopend=199 loopmode=loop_continuous",
          1000, 1, 100, 200 },
        { "loop_continuous without points", "sample=../Samples/Piano C4.wav loopmode=loop_continuous", 1000, 0, 0, 0 },
        { "loop end one frame late", "sample=sub/looped.wav loopend=1000", 1000, 1, 100, 1000 },
        { "loop end far past the data", "sample=sub/looped.wav loopend=4000", 1000, 1, 100, 1000 },
        { "smpl end at the frame count", "sample=sub/late.wav", 1000, 1, 0, 1000 },
        { "loop start at the end of the data", "sample=sub/looped.wav loopstart=1000 loopend=1500", 1000, 0, 1000, 1501 },
        { "loop start after its end", "sample=sub/looped.wav loopstart=600", 1000, 0, 600, 501 },
        { "loop without data", "loopstart=0 loopend=10 loopmode=loop_continuous", 0, 0, 0, 11 },
        { "name with a dotted folder", "sample=take1.2\\a.wav", 0, 0, 0, 0 },
        { "not a wav", "sample=../Samples/Piano C4.aif", 0, 0, 0, 0 },
    };
    // No case may raise a message, not even the dotted-folder name or the .aif. A frame count of 0
    // goes with null samples.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ErrorRecorder errors;
        InstrumentData out;
        readText(sfzwriter::region(c.opcodes), folder, out);
        ASSERT_EQ(out.count, 1);
        const Region& r = out.regions[0];
        EXPECT_EQ(r.frameCount, c.frames);
        EXPECT_EQ(r.samples != nullptr, c.frames > 0);
        EXPECT_EQ(r.looped, c.looped);
        EXPECT_EQ(r.loopStart, c.loopStart);
        EXPECT_EQ(r.loopEnd, c.loopEnd);
        EXPECT_TRUE(errors.all().empty());
    }
}

TEST(IoSfzTest, MissingAndUnreadableSamplesAreReportedOncePerFile)
{
    TempFolder tmp;
    // The 8-bit file is a well-formed WAV, yet it gives "Cannot read the sample file" rather than
    // "File not found".
    wavwriter::WavSpec eightBit;
    eightBit.bitsPerSample = 8;
    eightBit.data = wavwriter::Bytes(500, 0x80);
    ASSERT_TRUE(wavwriter::writeFile(tmp.path("8bit.wav"), wavwriter::makeWav(eightBit)));
    ASSERT_TRUE(wavwriter::writeFile(tmp.path("good.wav"), monoWav(100)));
    ErrorRecorder errors;
    InstrumentData out;
    const std::string folder = storedFolder(tmp.path());
    // gone.wav and 8bit.wav each appear twice but give one message each. Messages carry the full
    // joined path and come in order of first appearance.
    readText("<region> sample=gone.wav\n<region> sample=gone.wav lokey=2\n<region> sample=also gone.wav\n"
             "<region> sample=8bit.wav\n<region> sample=good.wav\n<region> sample=8bit.wav\n",
             folder, out);
    ASSERT_EQ(out.count, 6);
    // A failed sample does not stop the region's other opcodes: lokey=2 still applies.
    EXPECT_EQ(out.regions[1].loKey, 2);
    EXPECT_EQ(out.regions[3].samples, nullptr);
    EXPECT_EQ(out.regions[4].frameCount, 100);
    const auto messages = errors.all();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "Error: File not found (" + tmp.path("gone.wav") + ")");
    EXPECT_EQ(messages[1], "Error: File not found (" + tmp.path("also gone.wav") + ")");
    EXPECT_EQ(messages[2], "Error: Cannot read the sample file (" + tmp.path("8bit.wav") + ")");
}
