// Render fingerprints: fixed notes through fixed zones and settings, rendered
// by the whole engine, must give the same bits as when the values below were
// stored. An optimisation that changes the sound shows up here.
//
// When a change of sound is meant, regenerate the table with
//   KORVANI_PRINT_FINGERPRINTS=1 ./engine_tests --gtest_filter='RenderFingerprint*'
// paste the printed rows over kStored and say why in the commit.
//
// The hash is exact (FNV-1a over the float bits of both channels); sum, peak
// and RMS are compared with a relative tolerance of 1e-6 only to say how far a
// changed render moved.

#include "../../bench/EngineScenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
using namespace scenes;

// Summary of one scene's render: hash is the FNV-1a value over every sample's bits, sum is the
// signed total of all left and right samples, peak is the largest absolute sample, and rms is the
// root mean square over both channels together.
struct Fingerprint
{
    const char* name;
    uint64_t hash;
    double sum;
    double peak;
    double rms;
};

// Stored values; regenerate as described at the top.
const Fingerprint kStored[] = {
    { "plain", 0xf36e7a3010b2691full, -2.3570524731273186, 1.3164618015289307, 0.19981841602125736 },
    { "svf-lowpass", 0xf5c789ab0280dc14ull, 5.5212168231122902, 1.6291029453277588, 0.24695477229531165 },
    { "svf-bandpass", 0x65b764b954918a9bull, -11.762110453910704, 3.3063650131225586, 0.39487573777219193 },
    { "svf-bandreject", 0x7bd9c579d509c071ull, -2.5201786033290672, 1.3198566436767578, 0.19894055189112245 },
    { "svf-highpass", 0xf46fdd5756613553ull, 11.746028887442822, 1.8592772483825684, 0.31040196602391212 },
    { "ladder", 0xe2bbc47c1c6d20d4ull, 134.67767994730863, 0.39712059497833252, 0.079544728812143195 },
    { "ladder-no-resonance", 0xdf51095dbaeee743ull, -11.791786968088594, 1.2353041172027588, 0.089172000577156296 },
    { "ladder-self-oscillating", 0xc0150f36ac07cf95ull, 74.798146226096776, 0.68272358179092407, 0.0807662299089075 },
    { "lfo-matrix", 0x8b69ab11832a6812ull, 43.493147671897397, 0.2036803811788559, 0.022016875859381686 },
    { "all-effects-cathedral", 0x37fc59dd0fe4feaeull, 65.940931058054417, 0.40086454153060913, 0.05976989670867449 },
    { "effects-room-phaser-valve", 0x54bacb10a7c13ad2ull, 1884.0941442961966, 1.20168137550354, 0.20916888723588589 },
    { "effects-diffuse2-flanger-clip", 0x3b1b07e5a8dd1d5bull, -0.52633129592686601, 0.81687593460083008, 0.12831123480024445 },
    { "effects-hall-toxic", 0xed1172166571546bull, -0.96891549403517274, 0.97769540548324585, 0.20913399221631032 },
    { "effects-diffuse1-hp-valve", 0x79b71363ecfd191aull, 1.9345319990344336, 1.578700065612793, 0.22315421238825259 },
    { "cutoff-beyond-the-table", 0x0c60953fb1a56fa0ull, 15.804241370736111, 0.40386486053466797, 0.07438932028056279 },
    { "cutoff-below-the-table", 0x3027088d1cec6843ull, 95.843658728438655, 0.16819675266742706, 0.018292522202378068 },
    { "arpeggiator", 0x44147468303326acull, 9.1927435255869181, 0.077727846801280975, 0.0099967317367221937 },
    { "mono-glide", 0xdc9d167ad9eef134ull, 0.00079088922549053198, 0.3941662609577179, 0.08946244931620613 },
};

// One entry of the table built by sceneCases. name is both the label in failure messages and the
// key that stored() matches against kStored, so it must be spelled the same in both places.
struct SceneCase
{
    const char* name;
    Settings settings;
};

struct NoteMark
{
    // Absolute sample index; render turns it into an offset inside the block that contains it.
    int time;       // sample of the render
    int note;
    int velocity;   // 0 = note-off
};

// Chords, a one-shot note above the looped zone, overlapping releases and a
// silent tail for the effects, with events inside blocks and blocks of
// uneven length so chunks split at event offsets.
const NoteMark kScript[] = {
    { 0, 48, 100 }, { 0, 55, 90 }, { 0, 60, 110 }, { 0, 64, 70 },
    { 3000, 96, 120 }, { 4410, 72, 80 },
    { 9000, 48, 0 }, { 9000, 55, 0 }, { 9100, 36, 127 },
    { 12000, 60, 0 }, { 12001, 64, 0 }, { 12002, 96, 0 }, { 13500, 67, 64 },
    { 18000, 72, 0 }, { 18000, 36, 0 }, { 19000, 67, 0 },
};
// Samples per channel. The last note-off lands at 19000, so about 17000 samples of tail follow it
// for releases and effects to fade.
constexpr int kRenderLength = 36000;
// Cycled block lengths that sum to 1045. Their uneven lengths put events mid-block: the third pass
// through the list reaches 2558 before its 512 block, so the note at 3000 arrives with offset 442.
constexpr int kBlockSizes[] = { 64, 100, 37, 256, 11, 512, 64, 1 };

// Builds a fresh Instrument and Scene on every call, so no state carries between scenes or between
// repeats. It drives the script block by block, then hashes and measures both channels.
Fingerprint render(const SceneCase& scene)
{
    Instrument instrument;
    Scene s(instrument, scene.settings);

    std::vector<float> left(kRenderLength), right(kRenderLength);
    size_t nextMark = 0;
    int start = 0;
    // b only picks the next block length; the loop stops once start reaches kRenderLength.
    for (int b = 0; start < kRenderLength; ++b)
    {
        // Clamps the final block. 34 full passes cover 35530 samples, the next four lengths and
        // the 11 reach 35998, and the 512 is cut to 2, so exactly 36000 samples are written.
        const int n = std::min(kBlockSizes[b % std::size(kBlockSizes)], kRenderLength - start);
        // Sends every event that falls before this block's end. This relies on kScript being
        // sorted by time: each earlier block already took all events before its end, so m.time -
        // start lands in [0, n). Equal times, such as the four notes at 0, keep their table order.
        while (nextMark < std::size(kScript) && kScript[nextMark].time < start + n)
        {
            const NoteMark& m = kScript[nextMark++];
            if (m.velocity > 0)
                s.noteOn(m.note, m.velocity, m.time - start);
            else
                s.noteOff(m.note, m.time - start);
        }
        // Renders n samples straight into the output vectors at start; the events above were
        // queued with offsets inside this block.
        s.process(left.data() + start, right.data() + start, n);
        start += n;
    }

    // The hash starts at the 64-bit FNV offset basis; sum and peak start at zero.
    Fingerprint fp { scene.name, 1469598103934665603ull, 0.0, 0.0, 0.0 };
    double squares = 0.0;
    for (int i = 0; i < kRenderLength; ++i)
    {
        // Left comes before right for each sample, so swapping the channels or interleaving them
        // differently changes the hash.
        for (float x : { left[size_t(i)], right[size_t(i)] })
        {
            uint32_t bits;
            // Copies the float's bit pattern, so +0.0 and -0.0 hash differently even though they
            // compare equal.
            std::memcpy(&bits, &x, sizeof(bits));
            // One FNV-1a step per byte, lowest byte first: XOR the byte in, then multiply by the
            // 64-bit FNV prime. Unsigned overflow wraps.
            for (int byte = 0; byte < 4; ++byte)
            {
                fp.hash ^= (bits >> (8 * byte)) & 0xFFu;
                fp.hash *= 1099511628211ull;
            }
            fp.sum += x;
            fp.peak = std::max(fp.peak, double(std::fabs(x)));
            squares += double(x) * double(x);
            // Infinite, NaN and subnormal samples fail the test, but hashing goes on, so the
            // printed fingerprint still reflects the whole render.
            EXPECT_TRUE(std::isfinite(x) && std::fpclassify(x) != FP_SUBNORMAL)
                << scene.name << ": sample " << i << " is " << x;
        }
    }
    // Mean over 72000 values, 36000 per channel.
    fp.rms = std::sqrt(squares / (2.0 * kRenderLength));
    return fp;
}

// Lets callers pass a braced list of Settings parts straight to concat.
Settings with(std::initializer_list<Settings> parts) { return concat(parts); }

// Names here must match the kStored rows; their order is the order in which rows are printed when
// regenerating.
std::vector<SceneCase> sceneCases()
{
    const Settings basics = voiceBasics();
    // Filter type 0 is the unfiltered case; the svf scenes below pass 1 to 4 and the ladder scenes
    // pass 5.
    const Settings noFilter = filterSettings(0, 0.5f, 0.0f, 0.0f, 0.0f);
    const Settings ladder = filterSettings(5, 0.35f, 0.75f, 0.45f, 0.5f);
    // Applied to every scene that is not about effects; the effect scenes use allEffectsSettings
    // and add their own pairs instead.
    const Settings plainEffectsOff = { { 116, 0.0f }, { 117, 0.0f }, { 118, 0.0f },
                                       { 119, 0.0f }, { 120, 0.0f }, { 121, 0.0f } };
    return {
        { "plain", with({ basics, noFilter, plainEffectsOff }) },
        { "svf-lowpass", with({ basics, filterSettings(1, 0.3f, 0.6f, 0.5f, 0.3f), plainEffectsOff }) },
        { "svf-bandpass", with({ basics, filterSettings(2, 0.45f, 0.9f, 0.3f, 0.0f), plainEffectsOff }) },
        { "svf-bandreject", with({ basics, filterSettings(3, 0.4f, 0.2f, 0.6f, 0.8f), plainEffectsOff }) },
        { "svf-highpass", with({ basics, filterSettings(4, 0.5f, 0.5f, -0.2f, 0.2f), plainEffectsOff }) },
        { "ladder", with({ basics, ladder, plainEffectsOff }) },
        { "ladder-no-resonance", with({ basics, filterSettings(5, 0.3f, 0.0f, 0.5f, 0.0f), plainEffectsOff }) },
        { "ladder-self-oscillating", with({ basics, filterSettings(5, 0.45f, 1.0f, 0.2f, 0.0f), plainEffectsOff }) },
        { "lfo-matrix", with({ basics, ladder, lfoMatrixSettings(), plainEffectsOff }) },
        { "all-effects-cathedral", with({ basics, ladder, lfoMatrixSettings(), allEffectsSettings() }) },
        { "effects-room-phaser-valve",
          with({ basics, filterSettings(1, 0.4f, 0.3f, 0.4f, 0.0f), allEffectsSettings(),
                 { { 91, 0.5f }, { 79, 0.34f }, { 97, 4.0f / 8.0f }, { 101, 0.5f }, { 86, 0.8f } } }) },
        { "effects-diffuse2-flanger-clip",
          with({ basics, filterSettings(4, 0.2f, 0.4f, 0.2f, 0.0f), allEffectsSettings(),
                 { { 91, 0.25f }, { 79, 0.5f }, { 97, 1.0f }, { 106, 0.5f }, { 85, 0.5f } } }) },
        { "effects-hall-toxic",
          with({ basics, noFilter, allEffectsSettings(),
                 { { 91, 0.75f }, { 79, 0.0f }, { 97, 3.0f / 8.0f }, { 85, 1.0f }, { 117, 0.0f } } }) },
        { "effects-diffuse1-hp-valve",
          with({ basics, filterSettings(1, 0.6f, 0.2f, 0.1f, 0.0f), allEffectsSettings(),
                 { { 91, 0.0f }, { 97, 5.0f / 8.0f }, { 116, 0.0f }, { 95, 0.0f } } }) },
        // Cutoffs pushed past both ends of the tangent table.
        { "cutoff-beyond-the-table",
          with({ basics, filterSettings(1, 0.97f, 0.5f, 1.0f, 1.0f), plainEffectsOff,
                 { { 128, sourceRow(12) }, { 192, destinationRow(5) }, { 160, amountValue(0.9) } } }) },
        { "cutoff-below-the-table",
          with({ basics, filterSettings(5, 0.02f, 0.3f, 0.0f, 0.0f), plainEffectsOff,
                 { { 128, sourceRow(12) }, { 192, destinationRow(5) }, { 160, amountValue(-0.9) } } }) },
        { "arpeggiator",
          with({ basics, ladder, lfoMatrixSettings(), plainEffectsOff, { { 115, 1.0f }, { 320, 0.25f } } }) },
        { "mono-glide", with({ basics, filterSettings(2, 0.5f, 0.5f, 0.3f, 0.0f), plainEffectsOff,
                              { { 127, 1.0f }, { 78, 0.4f }, { 32, 1.0f } } }) },
    };
}

// Linear search by name. It returns nullptr when the scene has no stored row, which the test
// reports as a failure unless it is printing.
const Fingerprint* stored(const std::string& name)
{
    for (const auto& fp : kStored)
        if (name == fp.name)
            return &fp;
    return nullptr;
}

// Relative tolerance of 1e-6 with a floor of 1. For mono-glide's sum of about 0.00079 the
// allowance is an absolute 1e-6, while for a sum of 1884 it is about 0.0019.
bool close(double a, double b)
{
    return std::fabs(a - b) <= 1e-6 * std::max({ 1.0, std::fabs(a), std::fabs(b) });
}
} // namespace

TEST(RenderFingerprint, EverySceneRendersTheStoredBits)
{
    // Any value, even an empty one, turns on print mode.
    const bool print = std::getenv("KORVANI_PRINT_FINGERPRINTS") != nullptr;
    for (const auto& scene : sceneCases())
    {
        const Fingerprint fp = render(scene);
        // %.17g prints enough digits for each double to read back exactly, and the row matches the
        // kStored layout so it can be pasted in.
        if (print)
            std::printf("    { \"%s\", 0x%016" PRIx64 "ull, %.17g, %.17g, %.17g },\n", fp.name, fp.hash, fp.sum,
                        fp.peak, fp.rms);

        // A scene must sound, or its fingerprint proves nothing.
        EXPECT_GT(fp.rms, 1e-4) << scene.name;

        const Fingerprint* want = stored(scene.name);
        // Print mode stops here, after the loudness check, so new or changed scenes can be listed
        // without failing on the comparisons.
        if (print)
            continue;
        // ASSERT ends the whole test at the first scene with no row, so later scenes are skipped.
        ASSERT_NE(want, nullptr) << "no stored fingerprint for " << scene.name;
        // The hash alone decides exactness; the message shows sum, peak and RMS so the size of a
        // change can be judged.
        EXPECT_EQ(fp.hash, want->hash) << scene.name << ": the render changed (sum " << fp.sum << " vs "
                                       << want->sum << ", peak " << fp.peak << " vs " << want->peak << ", RMS "
                                       << fp.rms << " vs " << want->rms << ")";
        EXPECT_TRUE(close(fp.sum, want->sum)) << scene.name;
        EXPECT_TRUE(close(fp.peak, want->peak)) << scene.name;
        EXPECT_TRUE(close(fp.rms, want->rms)) << scene.name;
    }
}

// Renders two effect-heavy scenes twice each and requires identical hashes. Elsewhere, each render
// is compared only against stored values.
TEST(RenderFingerprint, RepeatedRendersAreBitIdentical)
{
    // Seeded generator, no uninitialised state: the same scene twice gives
    // the same bits, which is what makes the stored values meaningful.
    const auto cases = sceneCases();
    for (const char* name : { "all-effects-cathedral", "effects-room-phaser-valve" })
    {
        for (const auto& scene : cases)
        {
            // Compared as std::string so that the text is compared, not the pointer addresses.
            if (scene.name != std::string(name))
                continue;
            const Fingerprint a = render(scene);
            const Fingerprint b = render(scene);
            EXPECT_EQ(a.hash, b.hash) << name;
        }
    }
}
