// The engine object: construction, reset, the block walk, chunking, effect
// order, the dry pair and the output gain.
#include "Vorn.h"
#include "Effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

namespace
{
using Step = Vorn::RenderStep;

// One mono looping sine zone covering every key, made here so the walk has a
// zone to render against.
struct SineZone
{
    // Holds 4,410 frames of a 440 Hz sine at half amplitude; at 44,100 Hz that is 0.1 s, exactly
    // 44 cycles, so the loop from 0 to the end joins without a jump.
    std::vector<float> frames;
    Region region;

    SineZone()
    {
        frames.resize(4410);
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = 0.5f * float(std::sin(2.0 * 3.14159265358979 * 440.0 * double(i) / 44100.0));
        // The region borrows the storage of frames, so the zone must outlive every engine that is
        // given a pointer to region.
        region.samples = frames.data();
        region.frameCount = int32_t(frames.size());
        region.loopStart = 0.0;
        region.loopEnd = double(frames.size());
        region.looped = 1;
        region.channelCount = 1;
    }
};

// Records what processBlock reports; optionally writes known values into the
// main and dry pair at every voice chunk, standing in for the voices.
struct Recorder
{
    // Must be set before any voice chunk is reported, because probe writes the engine's dry pair
    // through it without a check.
    Vorn* engine = nullptr;
    std::vector<std::tuple<Step, int, int>> steps;
    float* mainLeft = nullptr;
    float* mainRight = nullptr;
    float mainValue = 0.0f;
    float dryValue = 0.0f;

    // Registered as the engine's render probe, with this Recorder as context. Every step is
    // logged. Only voice steps write: they add mainValue to the main pair and dryValue to the dry
    // pair over [start, start + count).
    static void probe(void* context, Step step, int start, int count)
    {
        auto& self = *static_cast<Recorder*>(context);
        self.steps.emplace_back(step, start, count);
        if (step != Step::voices)
            return;
        for (int i = start; i < start + count; ++i)
        {
            // With no main pair set, only the dry pair is written.
            if (self.mainLeft != nullptr)
            {
                self.mainLeft[i] += self.mainValue;
                self.mainRight[i] += self.mainValue;
            }
            self.engine->dryLeft[i] += self.dryValue;
            self.engine->dryRight[i] += self.dryValue;
        }
    }

    // Voice chunks as (start, count) pairs in the order reported; effect steps are left out.
    std::vector<std::pair<int, int>> chunks() const
    {
        std::vector<std::pair<int, int>> result;
        for (const auto& [step, start, count] : steps)
            if (step == Step::voices)
                result.emplace_back(start, count);
        return result;
    }

    // Effect steps in the order reported, without their ranges.
    std::vector<Step> effects() const
    {
        std::vector<Step> result;
        for (const auto& entry : steps)
            if (std::get<0>(entry) != Step::voices)
                result.push_back(std::get<0>(entry));
        return result;
    }
};

class FrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets a fresh engine at 44,100 Hz with its probe pointed at recorder, so every
        // later processBlock is logged from its first step.
        engine = std::make_unique<Vorn>();
        engine->setSampleRate(44100.0f);
        recorder.engine = engine.get();
        engine->renderProbe = &Recorder::probe;
        engine->renderProbeContext = &recorder;
    }

    void TearDown() override
    {
        // The zone belongs to the test, not to the engine.
        engine->regions = nullptr;
        engine->regionCount = 0;
    }

    void loadZone()
    {
        engine->regions = &zone.region;
        engine->regionCount = 1;
    }

    void queue(int offset, int status, int note, int velocity)
    {
        // Writes at eventCount and then counts it, so callers keep the count within the queue's
        // size themselves. The event is zeroed first, so any field not set here stays 0.
        NoteEvent& event = engine->events[engine->eventCount++];
        event = {};
        event.offset = offset;
        event.status = uint8_t(status);
        event.note = uint8_t(note);
        event.velocity = uint8_t(velocity);
    }

    void render(int n)
    {
        // Both outputs start at 7.0, not 0, so a block that added into the caller's buffers
        // instead of replacing them would show in every expected value.
        left.assign(size_t(n), 7.0f);
        right.assign(size_t(n), 7.0f);
        recorder.mainLeft = left.data();
        recorder.mainRight = right.data();
        engine->processBlock(left.data(), right.data(), n, 120.0f);
    }

    std::unique_ptr<Vorn> engine;
    SineZone zone;
    Recorder recorder;
    std::vector<float> left, right;
};

// Compares the raw bytes of all kVoiceSlots voices, so "clear" means every byte is zero, as after
// construction or reset.
bool voicesAreClear(const Vorn& engine)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(engine.voices);
    for (size_t i = 0; i < sizeof(Voice) * kVoiceSlots; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}
} // namespace

TEST(FrameConstruction, StartsWithTheDocumentedState)
{
    Vorn engine;
    EXPECT_EQ(engine.sampleRate, 5000.0);
    EXPECT_EQ(engine.polyphony, 12);
    EXPECT_EQ(engine.currentPatch, 0);
    EXPECT_EQ(engine.tempo, 120.0f);
    EXPECT_EQ(engine.chunkFormatTag, 20);
    // outputGain starts at -1 while its target is 1. The FrameOutputGain test shows the first
    // applyOutputGain then takes the target directly instead of ramping up from -1.
    EXPECT_EQ(engine.outputGain, -1.0f);
    EXPECT_EQ(engine.outputGainTarget, 1.0f);
    EXPECT_EQ(engine.cutoffTarget, 0.5f);
    EXPECT_EQ(engine.cutoff, 0.5f);
    EXPECT_EQ(engine.filterEnvAmount, 0.5f);
    EXPECT_EQ(engine.distDryGain, -1.0f);
    EXPECT_EQ(engine.arpVelValue, 0.5f);
    EXPECT_EQ(engine.lastNote, -1);
    EXPECT_EQ(engine.arpLastNote, -1);
    EXPECT_EQ(engine.arpSecondNote, -1);
    EXPECT_EQ(engine.arpRestartOffset, -1);
    EXPECT_EQ(engine.glideReset, 1);
    EXPECT_EQ(engine.bendRangeUp, 2);
    EXPECT_EQ(engine.bendRangeDown, 2);
    EXPECT_EQ(engine.loading.load(), 0);
    EXPECT_EQ(engine.renderBusy.load(), 0);
    EXPECT_EQ(engine.regionCount, 0);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(engine.lfoRampPower[i], 1.0f);
        EXPECT_EQ(engine.lfoPulseWidth[i], 1.0f);
    }

    // The voice array must start on a 128-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(engine.voices) % 128, 0u);
    EXPECT_TRUE(voicesAreClear(engine));

    // Every buffer is cleared, so a block before setSampleRate reads no garbage.
    struct Buffer { const float* data; int size; };
    // Each entry pairs a buffer with the length checked; the dry pair is checked over twice
    // kMaxBlock.
    const Buffer buffers[] = {
        { engine.dryLeft, 2 * kMaxBlock }, { engine.dryRight, 2 * kMaxBlock },
        { engine.arpNoteBuffer, kMaxBlock }, { engine.arpVelBuffer, kMaxBlock },
        { engine.arpTickKeys, 1024 }, { engine.arpTickVelocities, 1024 },
        { engine.envFactorTable, kEnvTableSize }, { engine.envRampTable, kEnvTableSize },
        { engine.lfoTable[0], kLfoTableSize }, { engine.lfoTable[1], kLfoTableSize },
        { engine.lfoTable[2], kLfoTableSize }, { engine.pitchRatioTable, kPitchRatioTableSize },
        { engine.tanHalfPitchTable, kTanHalfPitchTableSize }, { engine.lfoNoiseShape, kLfoTableSize },
    };
    for (const auto& buffer : buffers)
        for (int i = 0; i < buffer.size; ++i)
            ASSERT_EQ(buffer.data[i], 0.0f);
}

TEST(FrameConstruction, SetSampleRateSetsOutputHighPassAndHandsTheRateOn)
{
    Vorn engine;
    engine.setSampleRate(48000.0f);
    EXPECT_EQ(engine.sampleRate, 48000.0);
    // phaseScale is 2^32 divided by the rate, so a frequency in Hz times phaseScale gives the
    // per-sample step of a 32-bit phase that wraps once per cycle.
    EXPECT_EQ(engine.phaseScale, float(4294967296.0 / 48000.0));
    EXPECT_EQ(engine.phaser->sampleRate, 48000.0);
    EXPECT_EQ(engine.delay->sampleRate, 48000.0);
    EXPECT_EQ(engine.reverb->sampleRate, 48000.0);

    // K is twice the rate and g carries the 8 Hz corner on the same scale. b0 = K/(g+K) and a1 =
    // (g-K)/(g+K) are compared exactly, so any change in how the engine rounds them breaks this
    // check.
    const float g = float(96000.0 * std::atan(8.0 * 3.14159265358979323846 / 48000.0));
    const float K = 96000.0f;
    EXPECT_EQ(engine.outputHighPassB0, K / (g + K));
    EXPECT_EQ(engine.outputHighPassA1, (g - K) / (g + K));
}

TEST(FrameConstruction, ResetSilencesButKeepsSettings)
{
    Vorn engine;
    // Each of these moves a field away from its reset value. The checks below sort them into what
    // reset clears and what it keeps.
    engine.voices[3].sliceIndex = 5;
    engine.pitchBend = 0.7;
    engine.aftertouch = 0.3;
    engine.lastNote = 64;
    engine.glideReset = 0;
    engine.cutoffTarget = 0.8f;
    engine.cutoff = 0.1f;
    engine.arpHeldNotes[60] = 100;
    engine.monoHeldNotes[61] = 90;
    engine.distState[1][2] = 0.5f;
    engine.eqState[1][1][3] = 0.5f;
    engine.outputHighPassOut[1] = 0.25f;
    engine.arpTickPhase = 12.0;
    engine.outputGainTarget = 0.3f;
    engine.modSlotCount = 7;
    engine.paramValues[74] = 0.4f;
    engine.eventCount = 2;

    engine.reset();

    EXPECT_TRUE(voicesAreClear(engine));
    EXPECT_EQ(engine.pitchBend, 0.0);
    EXPECT_EQ(engine.aftertouch, 0.0);
    EXPECT_EQ(engine.lastNote, -1);
    EXPECT_EQ(engine.glideReset, 1);
    // reset copies cutoffTarget into cutoff, giving 0.8 and not the constructed 0.5.
    EXPECT_EQ(engine.cutoff, 0.8f);
    EXPECT_EQ(engine.arpHeldNotes[60], 0);
    EXPECT_EQ(engine.monoHeldNotes[61], 0);
    EXPECT_EQ(engine.distState[1][2], 0.0f);
    EXPECT_EQ(engine.eqState[1][1][3], 0.0f);
    EXPECT_EQ(engine.outputHighPassOut[1], 0.0f);
    EXPECT_EQ(engine.arpTickPhase, 0.0);
    // Settings, slots, live values and the queue stay.
    EXPECT_EQ(engine.outputGainTarget, 0.3f);
    EXPECT_EQ(engine.modSlotCount, 7);
    EXPECT_EQ(engine.paramValues[74], 0.4f);
    EXPECT_EQ(engine.eventCount, 2);

    // resetForProgram clears more than reset does: the mod slots and the velocity curve switch go
    // too.
    engine.velocityCurveOn = 1;
    engine.resetForProgram();
    EXPECT_EQ(engine.modSlotCount, 0);
    EXPECT_EQ(engine.velocityCurveOn, 0);
}

TEST_F(FrameTest, BlockOf200WithOneEventRendersInChunksOf64)
{
    loadZone();
    queue(0, 0x80, 60, 0);
    render(200);
    // A single note-off at offset 0 splits nothing, so the 200 samples fall into chunks of at most
    // 64: 64 + 64 + 64 + 8.
    const std::vector<std::pair<int, int>> expected = { { 0, 64 }, { 64, 64 }, { 128, 64 }, { 192, 8 } };
    EXPECT_EQ(recorder.chunks(), expected);
}

TEST_F(FrameTest, ChunkBoundariesFallAtEventOffsetsAndBadOffsetsAreClamped)
{
    loadZone();
    queue(-5, 0x80, 60, 0);   // before the block: takes effect at 0
    queue(150, 0x80, 61, 0);
    queue(100, 0x80, 62, 0);  // not above the position: takes effect at 150
    queue(5000, 0x80, 63, 0); // past the end: takes effect at the last sample
    render(200);
    // Trace: -5 becomes 0 and splits nothing. 150 cuts the third chunk at 128..149 (22). 100 lies
    // behind position 150 and applies there. 5000 clamps to 199, which cuts 150..198 (49) from the
    // last sample (1).
    const std::vector<std::pair<int, int>> expected = {
        { 0, 64 }, { 64, 64 }, { 128, 22 }, { 150, 49 }, { 199, 1 }
    };
    EXPECT_EQ(recorder.chunks(), expected);
    // The block consumes every queued event, whatever its offset.
    EXPECT_EQ(engine->eventCount, 0);
}

TEST_F(FrameTest, OverfullQueueIsNeverReadPastItsEnd)
{
    loadZone();
    for (int i = 0; i < kMaxEvents; ++i)
        queue(i % 40, 0x80, i % 128, 0);
    // The count is set far past the array, which holds exactly kMaxEvents filled entries. The
    // block must read no further than that and must still empty the queue.
    engine->eventCount = 1000000;
    render(64);
    EXPECT_EQ(engine->eventCount, 0);

    // A negative count counts as an empty queue and is also reset to 0. renderBusy is released
    // after both blocks.
    engine->eventCount = -3;
    render(64);
    EXPECT_EQ(engine->eventCount, 0);
    EXPECT_EQ(engine->renderBusy.load(), 0);
}

TEST_F(FrameTest, NoteOnAndOffInOneBlockReleaseBeforeTheFirstSample)
{
    loadZone();
    // Instant attack and full sustain: if the note-off were applied after the samples, the very
    // first sample would already be loud.
    engine->ampAttack = 0.0f;
    engine->ampSustain = 1.0f;
    engine->ampRelease = 0.5f;
    queue(0, 0x90, 60, 100);
    queue(0, 0x80, 60, 0);
    render(64);

    // Released before its first sample, the voice falls from level 0: it
    // never sounds and is free after its first chunk. Had the note-off waited
    // for the samples, the instant attack would have sounded.
    EXPECT_EQ(engine->voices[0].active, 0);
    EXPECT_EQ(left, std::vector<float>(64, 0.0f));
    EXPECT_EQ(right, std::vector<float>(64, 0.0f));
    EXPECT_EQ(engine->eventCount, 0);

    // The same note without its note-off does sound.
    queue(0, 0x90, 60, 100);
    render(64);
    EXPECT_NE(engine->voices[0].active, 0);
    EXPECT_NE(left, std::vector<float>(64, 0.0f));
}

TEST_F(FrameTest, NoZoneRendersNoVoicesAndDropsNoteOns)
{
    // With no zone loaded, the note-on is consumed without being counted in noteOnSeen, and no
    // voice chunk is reported.
    queue(0, 0x90, 60, 100);
    render(128);
    EXPECT_TRUE(recorder.chunks().empty());
    EXPECT_EQ(engine->eventCount, 0);
    EXPECT_EQ(engine->noteOnSeen, 0);

    // Loading a zone later does not bring the dropped note back.
    loadZone();
    render(128);
    EXPECT_TRUE(voicesAreClear(*engine));
}

TEST_F(FrameTest, LoadingBlockIsExactSilenceAndTouchesNothing)
{
    loadZone();
    // A non-zero field lets the byte-for-byte comparison below catch voices being cleared during
    // loading.
    engine->voices[0].sliceIndex = 9; // any non-zero voice state
    std::vector<unsigned char> voicesBefore(sizeof(Voice) * kVoiceSlots);
    std::memcpy(voicesBefore.data(), static_cast<const void*>(engine->voices), voicesBefore.size());
    engine->arpStep = 5;
    engine->arpTickPhase = 3.0;
    engine->outputGainTarget = 0.5f;
    // The recorder would add 1.0 to both pairs if any voice chunk ran. The all-zero output and the
    // empty step list show that none did.
    recorder.mainValue = 1.0f;
    recorder.dryValue = 1.0f;
    queue(0, 0x90, 60, 100);

    // While loading is set, the block writes zeros, drops the queue, leaves the voice, arpeggiator
    // and gain state as they were, and reports no steps.
    engine->loading.store(1);
    render(300);

    for (int i = 0; i < 300; ++i)
    {
        ASSERT_EQ(left[size_t(i)], 0.0f);
        ASSERT_EQ(right[size_t(i)], 0.0f);
    }
    EXPECT_EQ(engine->eventCount, 0);
    EXPECT_EQ(engine->renderBusy.load(), 0);
    EXPECT_TRUE(recorder.steps.empty());
    EXPECT_EQ(std::memcmp(voicesBefore.data(), static_cast<const void*>(engine->voices), voicesBefore.size()), 0);
    EXPECT_EQ(engine->arpStep, 5);
    EXPECT_EQ(engine->arpTickPhase, 3.0);
    // outputGain is still the constructed -1, so the first block after loading still jumps
    // straight to its target.
    EXPECT_EQ(engine->outputGain, -1.0f);
    EXPECT_EQ(engine->noteOnSeen, 0);
}

TEST_F(FrameTest, ArpeggiatorOffMarksNoStepAndAdvancesTheClockByOne)
{
    // With the arpeggiator off, a 64-sample block sets arpStep to -1 and moves arpTickPhase from 0
    // to 1.0.
    engine->arpStep = 4;
    render(64);
    EXPECT_EQ(engine->arpStep, -1);
    EXPECT_EQ(engine->arpTickPhase, 1.0);
}

TEST_F(FrameTest, OutputIsMainPlusDryScaledByTheGain)
{
    loadZone();
    // Trace: each voice chunk adds 1.0 to main and 0.25 to dry, and (1.0 + 0.25) × 0.5 = 0.625 on
    // every sample. No 7.0 from the fill is left, so the main pair was cleared first.
    engine->outputGainTarget = 0.5f;
    recorder.mainValue = 1.0f;
    recorder.dryValue = 0.25f;
    render(100);
    // The first block starts at the target, without a ramp.
    for (int i = 0; i < 100; ++i)
    {
        ASSERT_EQ(left[size_t(i)], 0.625f);
        ASSERT_EQ(right[size_t(i)], 0.625f);
    }
    EXPECT_EQ(engine->outputGain, 0.5f);
}

TEST_F(FrameTest, VolumeChangeRampsLinearlyOverOneBlock)
{
    loadZone();
    engine->outputGainTarget = 0.5f;
    recorder.dryValue = 1.0f;
    // This first block settles outputGain at 0.5 without a ramp.
    render(16);

    engine->outputGainTarget = 1.5f;
    // The ramp from 0.5 to 1.5 over 16 samples moves 1/16 per sample. Sample i is 0.5 + i/16, the
    // last is 1.4375, and outputGain keeps 1.5 for the next block.
    render(16);
    for (int i = 0; i < 16; ++i)
    {
        // Ends one step short of the target.
        EXPECT_NEAR(left[size_t(i)], 0.5f + float(i) / 16.0f, 1e-6f) << i;
        EXPECT_EQ(left[size_t(i)], right[size_t(i)]);
    }
    EXPECT_EQ(engine->outputGain, 1.5f);

    // Once the target is reached, the next block is flat at 1.5.
    render(16);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(left[size_t(i)], 1.5f);
}

TEST_F(FrameTest, EffectsRunInTheirFixedOrderOnlyWhenSwitchedOn)
{
    loadZone();
    for (auto& on : engine->fxOn)
        on = 1;
    render(100);
    const std::vector<Step> all = { Step::drive, Step::eq1, Step::eq2, Step::phaser, Step::delay, Step::reverb };
    EXPECT_EQ(recorder.effects(), all);
    // Every stage runs after all voice chunks, over the whole block.
    const auto& last = recorder.steps.back();
    EXPECT_EQ(std::get<1>(last), 0);
    EXPECT_EQ(std::get<2>(last), 100);
    // The step right after the last voice chunk is the first effect, drive.
    EXPECT_EQ(std::get<0>(recorder.steps[recorder.chunks().size()]), Step::drive);

    recorder.steps.clear();
    for (auto& on : engine->fxOn)
        on = 0;
    engine->fxOn[0] = 1; // phaser
    engine->fxOn[2] = 1; // reverb
    engine->fxOn[4] = 1; // EQ 1
    render(100);
    // The run order is fixed by stage, not by fxOn index: EQ 1 at index 4 still runs before the
    // phaser at index 0.
    const std::vector<Step> some = { Step::eq1, Step::phaser, Step::reverb };
    EXPECT_EQ(recorder.effects(), some);
}

TEST_F(FrameTest, LongBlockIsRenderedInPiecesWithEventsInTheFirst)
{
    loadZone();
    engine->outputGainTarget = 0.75f;
    recorder.dryValue = 1.0f;
    queue(0, 0x80, 60, 0);
    render(10000);

    // 8,192 + 1,808 samples, each piece chunked from its own start.
    const auto chunks = recorder.chunks();
    int covered = 0;
    for (const auto& [start, count] : chunks)
    {
        ASSERT_LE(count, kChunk);
        // Chunk starts are relative to their piece, so each start equals the total covered so far
        // modulo kMaxBlock. The last piece of 1,808 samples is 28 chunks of 64 and one of 16,
        // which starts at 1,792.
        ASSERT_EQ(start, covered % kMaxBlock);
        covered += count;
    }
    EXPECT_EQ(covered, 10000);
    EXPECT_EQ(chunks.back(), std::make_pair(1792, 16));
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(left[size_t(i)], 0.75f) << i;
    EXPECT_EQ(engine->eventCount, 0);
}

TEST_F(FrameTest, EmptyBlockTouchesNothing)
{
    engine->eventCount = 3;
    engine->tempo = 99.0f;
    // A zero or negative length returns before doing anything. The null buffers are never touched,
    // the tempo argument is ignored, and the queue, gain and busy flag keep their values.
    engine->processBlock(nullptr, nullptr, 0, 140.0f);
    engine->processBlock(nullptr, nullptr, -5, 140.0f);
    EXPECT_EQ(engine->outputGain, -1.0f);
    EXPECT_EQ(engine->eventCount, 3);
    EXPECT_EQ(engine->tempo, 99.0f);
    EXPECT_EQ(engine->renderBusy.load(), 0);
}

TEST(FrameOutputGain, FirstCallJumpsToTheTargetThenRamps)
{
    Vorn engine;
    engine.outputGainTarget = 0.533f;
    std::vector<float> l(8, 1.0f), r(8, -1.0f);
    float* pair[2] = { l.data(), r.data() };
    // outputGain is the constructed -1, so the first call applies the 0.533 target to all 8
    // samples instead of ramping.
    engine.applyOutputGain(8, pair);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(l[size_t(i)], 0.533f);
        EXPECT_EQ(r[size_t(i)], -0.533f);
    }

    engine.outputGain = 0.5f;
    engine.outputGainTarget = 1.0f;
    l.assign(4, 1.0f);
    r.assign(4, 1.0f);
    pair[0] = l.data();
    pair[1] = r.data();
    // Trace: 0.5 to 1.0 over 4 samples moves 0.125 per sample, giving 0.5, 0.625, 0.75, 0.875.
    engine.applyOutputGain(4, pair);
    const float expected[] = { 0.5f, 0.625f, 0.75f, 0.875f };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(l[size_t(i)], expected[i]);
        EXPECT_EQ(r[size_t(i)], expected[i]);
    }
    EXPECT_EQ(engine.outputGain, 1.0f);
}

TEST(FrameOutputGain, HighPassRemovesDcAndFlushesTinyStates)
{
    Vorn engine;
    engine.setSampleRate(48000.0f);
    engine.outputHighPassOn = 1;
    engine.outputGainTarget = 1.0f;
    std::vector<float> l(480), r(480);
    float* pair[2] = { l.data(), r.data() };
    // Each block of 480 samples at 48 kHz lasts 10 ms.
    for (int block = 0; block < 100; ++block) // one second of DC
    {
        l.assign(480, 1.0f);
        r.assign(480, 1.0f);
        engine.applyOutputGain(480, pair);
        if (block == 0)
        {
            // A step passes at first, then decays with the corner near 8 Hz.
            EXPECT_GT(l[0], 0.99f);
            // After 10 ms, a one-pole high-pass with an 8 Hz corner leaves exp(-2π·8·0.01) ≈ 0.605
            // of the step.
            EXPECT_NEAR(l[479], std::exp(-2.0 * 3.14159265 * 8.0 * 0.01), 0.01);
        }
    }
    // After one second the decay has taken the output below 1e-6.
    EXPECT_LT(std::fabs(l.back()), 1e-6f);

    engine.outputHighPassIn[0] = 0.0f;
    // With zero input, states of ±5e-10 must be flushed to exact 0 rather than left to decay into
    // subnormals.
    engine.outputHighPassOut[0] = 5e-10f;
    engine.outputHighPassIn[1] = 0.0f;
    engine.outputHighPassOut[1] = -5e-10f;
    l.assign(4, 0.0f);
    r.assign(4, 0.0f);
    engine.applyOutputGain(4, pair);
    EXPECT_EQ(engine.outputHighPassOut[0], 0.0f);
    EXPECT_EQ(engine.outputHighPassOut[1], 0.0f);
}

// The whole engine with "Init Patch" applied and a note held, all effects on:
// every block length and rate stays finite and free of denormals.
TEST(FrameRender, BlocksOfAnyLengthStayFinite)
{
    for (const float rate : { 22050.0f, 44100.0f, 192000.0f })
    {
        SineZone zone;
        Vorn engine;
        engine.setSampleRate(rate);
        // Applies every value of bank entry 0 through setParameter, as the patch would be set.
        for (int index = 0; index < kEngineIndexCount; ++index)
            engine.setParameter(index, engine.bank[0].values[index]);
        for (auto& on : engine.fxOn)
            on = 1;
        engine.regions = &zone.region;
        engine.regionCount = 1;

        std::vector<float> l, r;
        int note = 48;
        // Each block adds one more held note (48, 49, ...) that is never released. The lengths
        // cover one sample, one chunk, 10,000 (more than one piece) and 8,192.
        for (const int n : { 1, 64, 1024, 10000, 8192, 3 })
        {
            NoteEvent& event = engine.events[engine.eventCount++];
            event = {};
            event.status = 0x90;
            event.note = uint8_t(note++);
            event.velocity = 100;
            l.assign(size_t(n), 0.0f);
            r.assign(size_t(n), 0.0f);
            engine.processBlock(l.data(), r.data(), n, 133.0f);
            for (int i = 0; i < n; ++i)
            {
                ASSERT_TRUE(std::isfinite(l[size_t(i)]) && std::isfinite(r[size_t(i)])) << rate << " " << n << " " << i;
                ASSERT_NE(std::fpclassify(l[size_t(i)]), FP_SUBNORMAL);
                ASSERT_NE(std::fpclassify(r[size_t(i)]), FP_SUBNORMAL);
            }
        }
        engine.regions = nullptr;
        engine.regionCount = 0;
    }
}
