// Arpeggiator and step sequencer: clock, tick tables and the six modes.
#include "Vorn.h"
#include "VoiceFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr float kRateThirtySecond = 13.0f / 20.0f;   // "Rate: 1/32"

enum { kChord = 0, kDuophonic = 1, kModulation = 2, kOneShot = 3, kSimple = 4, kDynamic = 5 };

struct Event
{
    long sample;     // block start, or the sample when blocks are one sample long
    bool on;
    int note;
    int velocity;
};

class ArpeggiatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        e = std::make_unique<Vorn>();
        e->sampleRate = kRate;
        e->tempo = 120.0f;
        e->arpOn = 1;
        e->arpSync = 1;
        e->arpRateValue = kRateThirtySecond;
        e->arpSteps = 32;
        e->arpSwing = 0.5f;
        e->arpLength = 0;
        e->arpMode = kSimple;
        for (int j = 0; j < 32; ++j)
        {
            e->arpStepKeys[j] = 1.0f;            // no event
            e->arpStepVelocities[j] = 1.0f;
        }
        e->rebuildArpTables();
    }

    // k of the host's "Key n" (k/128) and of "Vel n" (k/129).
    void setStep(int j, int key, int velocity = 129)
    {
        e->arpStepKeys[j] = float(key) / 128.0f;
        e->arpStepVelocities[j] = float(velocity) / 129.0f;
        e->rebuildArpTables();
    }

    void hold(std::initializer_list<int> keys, int velocity = 100, int offset = 0)
    {
        e->arpTickPhase = 0.0;
        e->arpRestartOffset = offset;
        e->arpTickCount = 0;
        for (int k : keys)
            e->arpHeldNotes[k] = uint8_t(velocity);
    }

    // Runs blocks of the given length and collects the arpeggiator's events,
    // emptying the queue after each block as the frame does.
    void run(long samples, int block = 512)
    {
        for (long done = 0; done < samples; done += block)
        {
            const int n = int(std::min<long>(block, samples - done));
            e->runArpeggiator(n);
            ASSERT_LE(e->eventCount, kMaxEvents);
            for (int i = 0; i < e->eventCount; ++i)
                events.push_back({ clock, e->events[i].status == 0x90, e->events[i].note, e->events[i].velocity });
            e->eventCount = 0;
            clock += n;
        }
    }

    const float* tickKeys() const
    {
        return e->arpTickFront.load() == 0 ? e->arpTickKeys : e->arpTickSpare[0];
    }

    std::vector<int> notesOn() const
    {
        std::vector<int> notes;
        for (const auto& ev : events)
            if (ev.on)
                notes.push_back(ev.note);
        return notes;
    }

    std::unique_ptr<Vorn> e;
    std::vector<Event> events;
    long clock = 0;
};

// Samples per step at the given tempo and rate value: 32 ticks of S.
double stepLength(float tempo, float rateValue)
{
    const double lengths[] = { 384, 256, 512.0 / 3, 192, 128, 256.0 / 3, 96, 64, 128.0 / 3, 48, 32,
                               64.0 / 3, 24, 16, 32.0 / 3, 12, 8, 16.0 / 3, 6, 4, 8.0 / 3 };
    const int index = 3 + int(rateValue * 20.01f);
    return 32.0 * kRate * 0.46875 * lengths[index - 3] * 0.03125 / tempo;
}
} // namespace

TEST_F(ArpeggiatorTest, StepsFollowTempoAndSwing)
{
    EXPECT_DOUBLE_EQ(stepLength(120.0f, kRateThirtySecond), 2756.25);

    const struct { float tempo; float swing; } cases[] = {
        { 120.0f, 0.5f },
        { 90.0f, 0.5f },
        { 120.0f, 1.0f },   // step 2 of every four moves 24 ticks later
    };

    for (const auto& c : cases)
    {
        SetUp();
        events.clear();
        clock = 0;
        e->tempo = c.tempo;
        e->arpSwing = c.swing;
        for (int j = 0; j < 8; ++j)
            setStep(j, 1 + j);
        hold({ 48 }, 100, 0);
        run(long(9 * stepLength(c.tempo, kRateThirtySecond)), 1);

        const double step = stepLength(c.tempo, kRateThirtySecond);
        const double tick = step / 32.0;
        const auto notes = notesOn();
        ASSERT_GE(notes.size(), 8u);

        int j = 0;
        for (const auto& ev : events)
        {
            if (! ev.on)
                continue;
            const double expected = j * step + (j % 4 == 2 ? (c.swing - 0.5) * 48.0 * tick : 0.0);
            EXPECT_NEAR(double(ev.sample), expected, 1.0) << c.tempo << " step " << j;
            EXPECT_EQ(ev.note, 48 + j);
            if (++j == 8)
                break;
        }
    }
}

TEST_F(ArpeggiatorTest, RestartFallsOnTheNoteSample)
{
    setStep(0, 13);
    e->arpNoteValue = 0.0f;
    hold({ 48 }, 100, 100);
    run(512);

    EXPECT_EQ(e->arpNoteBuffer[99], 0.0f);
    EXPECT_EQ(e->arpNoteBuffer[100], 13.0f / 128.0f);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].note, 60);
    EXPECT_EQ(events[0].velocity, 100);
}

TEST_F(ArpeggiatorTest, RestartPastTheBlockEndDoesNotStall)
{
    setStep(0, 1);
    setStep(1, 3);
    hold({ 48 }, 100, 5000);
    run(512);
    EXPECT_EQ(e->arpRestartOffset, -1);
    run(3000);
    EXPECT_EQ(notesOn(), (std::vector<int> { 48, 50 }));
}

TEST_F(ArpeggiatorTest, TickTablesPlaceSwingAndRests)
{
    for (int j = 0; j < 32; ++j)
        e->arpStepKeys[j] = 2.0f / 128.0f;
    e->arpSwing = 1.0f;
    e->rebuildArpTables();
    const float* keys = tickKeys();
    for (int tick : { 0, 32, 88, 96, 216 })
        EXPECT_EQ(keys[tick], 2.0f / 128.0f) << tick;
    EXPECT_EQ(keys[64], 1.0f);

    // Rests move by the length setting, and a rest at step 0 stays at tick 0.
    e->arpSwing = 0.5f;
    e->arpLength = -31;
    e->arpStepKeys[5] = 0.0f;
    e->arpStepKeys[0] = 0.0f;
    e->rebuildArpTables();
    keys = tickKeys();
    EXPECT_EQ(keys[129], 0.0f);
    EXPECT_EQ(keys[160], 1.0f);
    EXPECT_EQ(keys[0], 0.0f);

    // Stored values outside their ranges stay inside the table.
    e->arpLength = 4000;
    e->arpSwing = -7.0f;
    e->arpStepKeys[3] = std::nanf("");
    e->rebuildArpTables();
    keys = tickKeys();
    for (int t = 0; t < 1024; ++t)
        ASSERT_TRUE(keys[t] >= 0.0f && keys[t] <= 1.0f) << t;
}

TEST_F(ArpeggiatorTest, NegativeSwingBringsStepTwoIntoShortPatterns)
{
    e->arpSteps = 2;
    e->arpSwing = 0.0f;           // step 2 at tick 64 - 24 = 40
    setStep(0, 1);
    setStep(2, 8);
    hold({ 48 });
    run(long(1.9 * stepLength(120.0f, kRateThirtySecond)));
    EXPECT_EQ(notesOn(), (std::vector<int> { 48, 55 }));
}

TEST_F(ArpeggiatorTest, SimpleModeTiesAndRests)
{
    setStep(0, 13);
    setStep(1, 128);              // no event: the note goes on
    setStep(2, 0);                // rest: the note ends, none starts
    setStep(3, 8);
    hold({ 48, 55 }, 90);
    e->arpHeldNotes[55] = 30;
    run(long(4 * stepLength(120.0f, kRateThirtySecond)), 1);

    const double step = stepLength(120.0f, kRateThirtySecond);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_TRUE(events[0].on);
    EXPECT_EQ(events[0].note, 60);
    EXPECT_EQ(events[0].velocity, 90);   // the lowest key's velocity
    EXPECT_FALSE(events[1].on);
    EXPECT_EQ(events[1].note, 60);
    EXPECT_EQ(events[1].velocity, 64);
    EXPECT_NEAR(double(events[1].sample), 2 * step, 1.0);
    EXPECT_TRUE(events[3].on);
    EXPECT_EQ(events[3].note, 55);
}

TEST_F(ArpeggiatorTest, ModesPlayTheirNoteOrders)
{
    struct Case
    {
        int mode;
        int key, velocityRow;
        std::vector<int> expected;
    };
    const Case cases[] = {
        { kSimple, 13, 129, { 60 } },
        { kOneShot, 13, 129, { 60 } },
        { kDynamic, 13, 40, { 67 } },        // second held key above the lowest, an octave up
        { kDynamic, 13, 15, { 60 } },        // n = 0: plain offset from the lowest key
        { kChord, 13, 129, { 55, 52, 48 } }, // every held key, walked from the top
        { kDuophonic, 13, 64, { 60, 111 } }, // second line: 63.5 rounds to offset 63
        { kModulation, 13, 129, {} },
    };

    for (const auto& c : cases)
    {
        SetUp();
        events.clear();
        e->arpMode = c.mode;
        setStep(0, c.key, c.velocityRow);
        hold({ 48, 52, 55 });
        run(64);
        EXPECT_EQ(notesOn(), c.expected) << "mode " << c.mode;
    }
}

TEST_F(ArpeggiatorTest, ModulationModeOnlySetsTheValues)
{
    e->arpMode = kModulation;
    setStep(0, 13, 40);
    hold({ 48 });
    run(64);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(e->arpNoteValue, 13.0f / 128.0f);
    EXPECT_EQ(e->arpVelValue, 40.0f / 129.0f);
    EXPECT_EQ(e->arpVelBuffer[63], 40.0f / 129.0f);
}

TEST_F(ArpeggiatorTest, LowestKeyRules)
{
    const struct { int key; int expectedLastNote; } cases[] = {
        { 0, -1 },     // key 0 held: no lowest key
        { 127, -1 },   // key 127 is never the lowest key
        { 100, -1 },   // 100 + 99 lies above the keyboard: dropped, not wrapped
    };

    for (const auto& c : cases)
    {
        SetUp();
        events.clear();
        setStep(0, 100);
        hold({ c.key });
        run(64);
        EXPECT_TRUE(notesOn().empty()) << c.key;
        EXPECT_EQ(e->arpLastNote, c.expectedLastNote);
    }
}

TEST_F(ArpeggiatorTest, ChordVelocityMixesKeyAndStep)
{
    e->arpMode = kChord;
    e->arpRange = 1.0f;
    e->arpStepKeys[0] = 1.0f / 128.0f;
    e->arpStepVelocities[0] = 0.5f;
    e->rebuildArpTables();
    hold({ 48 }, 20);
    run(64);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].velocity, 63);

    // A velocity that would truncate to 0 still starts a note.
    SetUp();
    events.clear();
    e->arpMode = kChord;
    e->arpRange = 1.0f;
    e->arpStepKeys[0] = 1.0f / 128.0f;
    e->arpStepVelocities[0] = 0.005f;
    e->rebuildArpTables();
    hold({ 48 }, 20);
    run(64);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].on);
    EXPECT_EQ(events[0].velocity, 1);
}

TEST_F(ArpeggiatorTest, OneShotHoldsItsLastNoteUntilTheKeysAreReleased)
{
    e->arpMode = kOneShot;
    e->arpSteps = 4;
    for (int j = 0; j < 4; ++j)
        setStep(j, 1 + j);
    hold({ 48, 60 });
    const double step = stepLength(120.0f, kRateThirtySecond);
    run(long(10 * step), 1);

    // One pass, then the last note goes on sounding while the keys are held.
    EXPECT_EQ(notesOn(), (std::vector<int> { 48, 49, 50, 51 }));
    EXPECT_EQ(e->arpStep, 3);
    EXPECT_GT(e->arpTickCount, 128u);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back().on);
    EXPECT_EQ(events.back().note, 51);

    // Letting go of one key is not the end; letting go of the last one is.
    e->arpHeldNotes[60] = 0;
    events.clear();
    run(long(2 * step), 1);
    EXPECT_TRUE(events.empty());
    e->arpHeldNotes[48] = 0;
    run(1, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].on);
    EXPECT_EQ(events[0].note, 51);
    EXPECT_EQ(e->arpLastNote, -1);
    events.clear();
    run(long(2 * step), 1);
    EXPECT_TRUE(events.empty());

    // A new pass ends a note still held over from the last one at its first step.
    hold({ 48 });
    run(long(10 * step), 64);
    e->arpHeldNotes[48] = 0;
    hold({ 50 });
    events.clear();
    run(1, 1);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(events[0].on);
    EXPECT_EQ(events[0].note, 51);
    EXPECT_TRUE(events[1].on);
    EXPECT_EQ(events[1].note, 50);
}

TEST_F(ArpeggiatorTest, StoredModeValuesAboveOnePlayAsChord)
{
    // int(5v): 1.4 and more give mode 7 and up, which play as Chord; a
    // host parameter never gets there, so this is a stored program's value.
    struct Case
    {
        float value;
        int mode;
    };
    for (const Case c : { Case { 0.8f, kSimple }, Case { 1.0f, kDynamic }, Case { 1.1f, kDynamic },
                          Case { 1.4f, kChord }, Case { 3.0f, kChord }, Case { 1.0e30f, kChord },
                          Case { -0.5f, kChord }, Case { std::nanf(""), kChord } })
    {
        e->setParameter(125, c.value);
        EXPECT_EQ(e->arpMode, c.mode) << c.value;
    }

    e->setParameter(125, 1.4f);
    setStep(0, 1);
    hold({ 48, 52, 55 });
    run(64);
    EXPECT_EQ(notesOn(), (std::vector<int> { 55, 52, 48 }));
}

TEST_F(ArpeggiatorTest, SettingChangesLeaveNoNoteHanging)
{
    setStep(0, 13);
    hold({ 48 });
    run(64);
    ASSERT_EQ(notesOn(), (std::vector<int> { 60 }));

    // A new mode ends the old line's note before anything else.
    e->arpMode = kChord;
    events.clear();
    run(64);
    ASSERT_FALSE(events.empty());
    EXPECT_FALSE(events[0].on);
    EXPECT_EQ(events[0].note, 60);

    // Switching off: the frame asks for the release of what is still sounding.
    events.clear();
    e->arpMode = kSimple;
    run(64);
    hold({ 48 });
    run(64);
    ASSERT_EQ(notesOn(), (std::vector<int> { 60 }));
    events.clear();
    e->releaseArpNotes();
    ASSERT_EQ(e->eventCount, 1);
    EXPECT_EQ(e->events[0].status, 0x80);
    EXPECT_EQ(e->events[0].note, 60);
    e->eventCount = 0;
    e->releaseArpNotes();
    EXPECT_EQ(e->eventCount, 0);
}

TEST_F(ArpeggiatorTest, QueueNeverOverflowsAndKeepsNoteOffs)
{
    // 126 held keys in Chord mode, two steps (note, rest) at the fastest free
    // rate: several steps per block, each worth 126 events.
    e->arpSync = 0;
    e->arpFreeRate = 100.0;
    e->arpMode = kChord;
    e->arpSteps = 2;
    setStep(0, 1);
    setStep(1, 0);
    for (int k = 1; k < 127; ++k)
        e->arpHeldNotes[k] = 100;
    e->arpRestartOffset = 0;
    e->arpTickCount = 0;

    // The processor's own events come first and stay.
    e->eventCount = 40;
    for (int i = 0; i < 40; ++i)
    {
        e->events[i] = NoteEvent {};
        e->events[i].status = 0x80;
        e->events[i].note = 3;
    }

    // S = 13.78 samples: step 3 (a rest) falls at sample 1,323, step 4 at 1,764.
    e->runArpeggiator(1400);
    ASSERT_LE(e->eventCount, kMaxEvents);
    EXPECT_EQ(e->eventCount, kMaxEvents);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(e->events[i].note, 3);

    // Every key's last event is its note-off: nothing is left sounding.
    int last[128];
    std::fill(std::begin(last), std::end(last), -1);
    for (int i = 40; i < e->eventCount; ++i)
        last[e->events[i].note] = e->events[i].status;
    for (int k = 1; k < 127; ++k)
        EXPECT_NE(last[k], 0x90) << k;
}

TEST_F(ArpeggiatorTest, ClockRunsOffTheRateSettings)
{
    // Out-of-range rate values stay on the table's ends; no rate means no ticks.
    e->arpRateValue = 5.0f;
    setStep(0, 1);
    hold({ 48 });
    run(64);
    EXPECT_EQ(notesOn().size(), 1u);

    SetUp();
    events.clear();
    e->arpSync = 0;
    e->arpFreeRate = 0.0;
    setStep(0, 1);
    setStep(1, 2);
    hold({ 48 });
    run(44100);
    EXPECT_EQ(notesOn(), (std::vector<int> { 48 }));
}

TEST_F(ArpeggiatorTest, StepReadsMinusOneWhileOff)
{
    e->arpOn = 0;
    e->arpStep = 5;
    std::vector<float> left(256), right(256);
    e->processBlock(left.data(), right.data(), 256, 120.0f);
    EXPECT_EQ(e->arpStep, -1);
}

TEST(ArpeggiatorRenderTest, HeldChordPlaysEveryNoteStepAndStopsOnRelease)
{
    voicefixture::VoiceEngine ve;
    ve.addSine(441.0, 4400);   // 44 whole cycles
    Vorn& e = *ve;

    // Chord mode, note and rest alternating, one step per sixteenth note:
    // 16 chords in 4 seconds at 120 quarter notes per minute.
    e.arpOn = 1;
    e.arpSync = 1;
    e.arpRateValue = 0.5f;
    e.arpMode = kChord;
    e.arpSteps = 32;
    e.arpSwing = 0.5f;
    e.arpLength = 0;
    for (int j = 0; j < 32; ++j)
    {
        e.arpStepKeys[j] = j % 2 == 0 ? 1.0f / 128.0f : 0.0f;
        e.arpStepVelocities[j] = 1.0f;
    }
    e.rebuildArpTables();

    const int block = 441;
    std::vector<float> left(block), right(block), all;
    auto render = [&](int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            e.processBlock(left.data(), right.data(), block, 120.0f);
            all.insert(all.end(), left.begin(), left.end());
        }
    };

    e.arpRestartOffset = 0;
    e.arpTickCount = 0;
    e.arpTickPhase = 0.0;
    for (int k : { 48, 52, 55 })
        e.arpHeldNotes[k] = 100;
    render(400);   // 4 seconds

    // Onsets: 5 ms windows whose level rises from silence.
    int onsets = 0;
    bool sounding = false;
    for (size_t w = 0; w + 220 <= all.size(); w += 220)
    {
        const double level = voicefixture::rms(all, int(w), int(w + 220));
        if (! sounding && level > 0.01)
            ++onsets;
        sounding = level > 0.001;
    }
    EXPECT_EQ(onsets, 16);
    EXPECT_TRUE(voicefixture::allClean(all));

    // Releasing the keys: the player's note-offs end the chord.
    for (int k : { 48, 52, 55 })
    {
        e.arpHeldNotes[k] = 0;
        NoteEvent& ev = e.events[e.eventCount++];
        ev = NoteEvent {};
        ev.status = 0x80;
        ev.note = uint8_t(k);
    }
    all.clear();
    render(100);
    EXPECT_EQ(voicefixture::rms(all, 22050, 44100), 0.0);
}
