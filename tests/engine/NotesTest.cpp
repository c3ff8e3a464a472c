/*
 * Tests voice allocation through startNote and noteOff on the voice fixture engine. A note takes
 * the first free slot below polyphony; when none is free, the oldest voice (released first, ties
 * to the higher slot) is stolen. The stolen sound is copied, released, into a tail slot at
 * kPlayableVoices and above, and these tail slots are reused in a ring. Further cases cover zone
 * matching, glide, mono legato and replay, releaseAll, REX slice lengths, and the LFO 1 phase that
 * voices share. Raw note events can also be queued, and processBlock consumes them.
 */
#include "VoiceFixture.h"

#include <gtest/gtest.h>

using voicefixture::VoiceEngine;

namespace
{
// One zone covering every key and velocity.
VoiceEngine& withFullZone(VoiceEngine& e)
{
    e.addSine(441.0, 4410);
    return e;
}

// Appends at eventCount for the next processBlock. The event is zeroed first, so fields other than
// status, note and velocity start at 0.
void queue(Vorn& engine, int status, int note, int velocity)
{
    NoteEvent& event = engine.events[engine.eventCount++];
    event = NoteEvent {};
    event.status = uint8_t(status);
    event.note = uint8_t(note);
    event.velocity = uint8_t(velocity);
}
} // namespace

TEST(NotesTest, FirstFreeSlotThenStealsIntoTailSlots)
{
    VoiceEngine e;
    withFullZone(e);
    e->polyphony = 8;
    for (int n = 0; n < 8; ++n)
    {
        e->startNote(60 + n, 100);
        e.render(64);
    }
    for (int n = 0; n < 8; ++n)
    {
        EXPECT_EQ(e->voices[n].note, 60 + n);
        EXPECT_NE(e->voices[n].active, 0);
    }
    for (int s = 8; s < kVoiceSlots; ++s)
        EXPECT_EQ(e->voices[s].active, 0) << "slot " << s;

    // Ninth note: slot 0 is the oldest; its sound moves into tail slot 40.
    e->startNote(80, 100);
    EXPECT_EQ(e->voices[0].note, 80);
    // The stealing note restarts its slot: age 0 and not released.
    EXPECT_EQ(e->voices[0].age, 0u);
    EXPECT_EQ(e->voices[0].released, 0);
    const Voice& tail = e->voices[kPlayableVoices];
    EXPECT_NE(tail.active, 0);
    EXPECT_EQ(tail.note, 60);
    EXPECT_NE(tail.released, 0);
    EXPECT_NE(tail.isTail, 0);
    // The tail copy keeps the stolen voice's age, 8 × 64 frames.
    EXPECT_EQ(tail.age, 8u * 64u);
    // Slot 8 stays empty because polyphony 8 confines new notes to slots 0..7.
    EXPECT_EQ(e->voices[8].active, 0);
}

TEST(NotesTest, StealChoosesReleasedThenOldestThenHigherSlot)
{
    struct Case
    {
        const char* name;
        uint32_t ages[8];
        int released;        // slot released, or -1
        int expected;
    };
    const Case cases[] = {
        { "oldest held", { 10, 90, 30, 40, 50, 60, 70, 80 }, -1, 1 },
        { "released beats older held", { 10, 90, 30, 40, 50, 60, 70, 80 }, 3, 3 },
        { "equal ages take the higher slot", { 50, 90, 30, 90, 50, 60, 70, 80 }, -1, 3 },
    };
    for (const Case& c : cases)
    {
        VoiceEngine e;
        withFullZone(e);
        e->polyphony = 8;
        for (int n = 0; n < 8; ++n)
            e->startNote(60 + n, 100);
        for (int n = 0; n < 8; ++n)
            e->voices[n].age = c.ages[n];
        if (c.released >= 0)
            e->noteOff(60 + c.released, 0);

        // Read before the steal, since startNote overwrites this slot with note 90.
        const int stolenNote = e->voices[c.expected].note;
        e->startNote(90, 100);
        EXPECT_EQ(e->voices[c.expected].note, 90) << c.name;
        EXPECT_EQ(e->voices[kPlayableVoices].note, stolenNote) << c.name;
    }
}

TEST(NotesTest, NinthStealOverwritesFirstTailCopy)
{
    VoiceEngine e;
    withFullZone(e);
    e->polyphony = 8;
    for (int n = 0; n < 8; ++n)
    {
        e->startNote(40 + n, 100);
        e.render(64);
    }
    int lastStolen = -1;
    for (int k = 0; k < 9; ++k)
    {
        // Every held voice ages alike; the oldest is stolen each time.
        int oldest = 0;
        for (int s = 0; s < 8; ++s)
            if (e->voices[s].age >= e->voices[oldest].age)
                oldest = s;
        lastStolen = e->voices[oldest].note;
        e->startNote(60 + k, 100);
        e.render(64);
        const int expectedTail = kPlayableVoices + (k % kTailVoices);
        EXPECT_EQ(e->voices[expectedTail].note, lastStolen) << "steal " << k;
    }
    EXPECT_EQ(e->voices[kPlayableVoices + 1].note, 41);
}

TEST(NotesTest, LastMatchingZoneWinsAndUnmatchedNotesTakeNoVoice)
{
    VoiceEngine e;
    const int low = e.addSine(441.0, 4410);
    const int high = e.addSine(441.0, 4410);
    const int soft = e.addSine(441.0, 4410);
    e.zone(low).loKey = 0;
    e.zone(low).hiKey = 70;
    e.zone(high).loKey = 60;
    e.zone(high).hiKey = 90;
    e.zone(soft).loKey = 0;
    e.zone(soft).hiKey = 127;
    e.zone(soft).hiVel = 20;

    e->startNote(65, 100);
    EXPECT_EQ(e->voices[0].region, &e.zone(high));
    e->startNote(50, 100);
    EXPECT_EQ(e->voices[1].region, &e.zone(low));
    e->startNote(50, 10);
    EXPECT_EQ(e->voices[2].region, &e.zone(soft));

    // Key 100 at velocity 100 lies outside every zone.
    e->startNote(100, 100);
    // An unmatched note takes no slot and makes no tail copy.
    EXPECT_EQ(e->voices[3].active, 0);
    EXPECT_EQ(e->voices[kPlayableVoices].active, 0);
}

TEST(NotesTest, PolyphonyLimitsTheSlotsThatTakeNotes)
{
    VoiceEngine e;
    withFullZone(e);
    for (int poly : { 8, 12, 40 })
    {
        e->reset();
        e->polyphony = poly;
        for (int n = 0; n < poly + 3; ++n)
            e->startNote(20 + n, 100);
        int active = 0;
        for (int s = 0; s < kPlayableVoices; ++s)
            active += e->voices[s].active != 0 ? 1 : 0;
        EXPECT_EQ(active, poly);
        int tails = 0;
        for (int s = kPlayableVoices; s < kVoiceSlots; ++s)
            tails += e->voices[s].active != 0 ? 1 : 0;
        EXPECT_EQ(tails, 3);
    }
}

TEST(NotesTest, NoteOffReleasesEveryVoiceOfTheNoteAndVelocityZeroActsAsNoteOff)
{
    VoiceEngine e;
    withFullZone(e);
    e->startNote(60, 100);
    e->startNote(60, 90);
    e->startNote(62, 90);
    e->noteOff(60, 0);
    EXPECT_NE(e->voices[0].released, 0);
    EXPECT_NE(e->voices[1].released, 0);
    EXPECT_EQ(e->voices[2].released, 0);

    // Through the block walk: a note-on with velocity 0 releases note 62.
    e.render(640);
    std::vector<float> l(64), r(64);
    // Status 0x90 with velocity 0 goes through the block's event walk and is treated as a
    // note-off. The voice stays active in its release.
    queue(*e, 0x90, 62, 0);
    e->processBlock(l.data(), r.data(), 64, 120.0f);
    EXPECT_NE(e->voices[2].released, 0);
    EXPECT_NE(e->voices[2].active, 0);
}

TEST(NotesTest, NoteOffDoesNothingWithoutZones)
{
    VoiceEngine e;
    withFullZone(e);
    e->startNote(60, 100);
    // With no zones, noteOff leaves the voice held.
    e->regionCount = 0;
    e->noteOff(60, 0);
    EXPECT_EQ(e->voices[0].released, 0);
    e.install();
}

TEST(NotesTest, PolyGlideStartsFromThePreviousNote)
{
    VoiceEngine e;
    withFullZone(e);
    e->startNote(60, 100);
    EXPECT_EQ(e->voices[0].glideOffset, 0.0f);
    e->startNote(64, 100);
    EXPECT_EQ(e->voices[1].glideOffset, float(60 * 128 - 64 * 128));
    EXPECT_EQ(e->lastNote, 64);
    EXPECT_EQ(e->noteOnPending, 1);
    EXPECT_EQ(e->noteOnSeen, 1);

    // After a reset the next note starts without glide.
    e->reset();
    e->startNote(72, 100);
    EXPECT_EQ(e->voices[0].glideOffset, 0.0f);
}

TEST(NotesTest, MonoLegatoGlidesWithoutRestartAndReturnsToTheHighestHeldKey)
{
    VoiceEngine e;
    withFullZone(e);
    e->mono = 1;

    e->startNote(60, 100);
    e.render(640);
    Voice& v = e->voices[0];
    const uint32_t ageBefore = v.age;
    const float ampBefore = v.ampLevel;

    e->startNote(64, 30);                       // legato: no restart
    EXPECT_EQ(v.age, ageBefore);
    EXPECT_EQ(v.velocity, 100);
    EXPECT_EQ(v.pitch, float(64 * 128));
    EXPECT_EQ(v.glideOffset, float(60 * 128 - 64 * 128));
    EXPECT_EQ(v.ampLevel, ampBefore);
    EXPECT_EQ(e->lastNote, 64);
    for (int s = 1; s < kVoiceSlots; ++s)
        EXPECT_EQ(e->voices[s].active, 0);

    // Releasing the sounding key 62 returns to the highest key still held, 64, not to the most
    // recent one.
    e->startNote(62, 30);
    e->noteOff(62, 0);                          // back to the highest held key
    EXPECT_EQ(e->lastNote, 64);
    EXPECT_EQ(v.pitch, float(64 * 128));

    e->noteOff(60, 0);                          // not the sounding key
    EXPECT_EQ(v.pitch, float(64 * 128));
    EXPECT_EQ(v.released, 0);

    e->startNote(60, 100);
    // Captured before the note-off: the new glideOffset is that sounding pitch minus the target,
    // so pitch stays continuous when returning to 64.
    const float sounding = v.pitch + v.glideOffset;
    e->noteOff(60, 0);                          // sounding key up: return to 64
    EXPECT_EQ(v.pitch, float(64 * 128));
    EXPECT_EQ(v.glideOffset, sounding - float(64 * 128));
    EXPECT_EQ(v.released, 0);

    e->noteOff(64, 0);                          // last key up: release
    EXPECT_NE(v.released, 0);
    EXPECT_NE(v.active, 0);
}

TEST(NotesTest, MonoReplayDuringReleaseRestartsEnvelopesFromTheirLevel)
{
    VoiceEngine e;
    withFullZone(e);
    e->mono = 1;
    e->ampRelease = 0.6f;
    e->filterType = 1;

    e->startNote(60, 100);
    e.render(640);
    e->noteOff(60, 0);
    e.render(640);
    Voice& v = e->voices[0];
    ASSERT_NE(v.active, 0);
    EXPECT_EQ(v.ampStage, kStageRelease);
    const float level = v.ampLevel;
    const Region* zone = v.region;

    e->startNote(67, 50);
    EXPECT_EQ(v.ampStage, kStageAttack);
    EXPECT_EQ(v.filterEnvStage, kStageAttack);
    EXPECT_EQ(v.modEnvStage, kStageAttack);
    EXPECT_EQ(v.ampLevel, level);
    EXPECT_EQ(v.released, 0);
    EXPECT_EQ(v.age, 0u);
    EXPECT_EQ(v.position, 0.0);
    EXPECT_EQ(v.note, 67);
    EXPECT_EQ(v.velocity, 50);
    EXPECT_EQ(v.pitch, float(67 * 128));
    EXPECT_EQ(v.glideOffset, 0.0f);
    EXPECT_EQ(v.region, zone);
    EXPECT_EQ(e->lastNote, 67);
}

TEST(NotesTest, ReleaseAllReleasesPlayableVoicesAndClearsHeldKeys)
{
    VoiceEngine e;
    withFullZone(e);
    e->startNote(60, 100);
    e->startNote(64, 100);
    e->arpHeldNotes[60] = 1;
    e->releaseAll();
    EXPECT_NE(e->voices[0].released, 0);
    EXPECT_NE(e->voices[1].released, 0);
    EXPECT_EQ(e->voices[2].released, 0);
    EXPECT_EQ(e->arpHeldNotes[60], 0);
    EXPECT_EQ(e->noteOnSeen, 0);
}

TEST(NotesTest, VoiceStartsClearedWithItsRandomValueInRange)
{
    VoiceEngine e;
    withFullZone(e);
    e->polyphony = 40;
    for (int n = 0; n < 30; ++n)
    {
        e->startNote(30 + n, 100);
        const Voice& v = e->voices[n];
        EXPECT_GE(v.random, -1.0f);
        EXPECT_LE(v.random, 1.0001f);
        EXPECT_EQ(v.gainLeft, -1.0f);
        EXPECT_EQ(v.cutoff, -1000.0f);
        EXPECT_EQ(v.ampStage, kStageAttack);
    }
}

TEST(NotesTest, RexMarkerPlaysTheLoopAndSliceKeysPlaySingleSlices)
{
    VoiceEngine e(48000.0f);
    // Four slices of a quarter note each at 120 BPM (15,360 ticks apart).
    for (int s = 0; s < 4; ++s)
        e.addZone(1000, 1, 48000.0, [](int, int) { return 0.5; });
    e.installRexLoop(48000.0);
    e->tempo = 120.0f;

    e->startNote(35, 100);
    EXPECT_EQ(e->voices[0].region, &e.zones[4]);
    EXPECT_EQ(e->voices[0].sliceIndex, 0);
    // A quarter note at 120 BPM is 0.5 s × 48000 = 24000 frames.
    EXPECT_EQ(e->voices[0].sliceLength, 24000);   // half a second
    e->startNote(38, 100);
    EXPECT_EQ(e->voices[1].region, &e.zones[2]);

    struct Case
    {
        float tempo;
        int slice;
        int32_t frames;
    };
    // Frames scale as 48000 × 60 / tempo: 60 BPM gives 48000 and 240 BPM gives 12000. A tempo of
    // zero or below is treated as 120. Slice indices outside 0..3 give 0.
    const Case cases[] = {
        { 120.0f, 0, 24000 }, { 60.0f, 3, 48000 }, { 240.0f, 1, 12000 },
        { 0.0f, 2, 24000 },   // no tempo from the host: 120
        { -5.0f, 2, 24000 },
    };
    for (const Case& c : cases)
    {
        e->tempo = c.tempo;
        EXPECT_EQ(e->getSliceLength(&e.zones[4], c.slice), c.frames) << c.tempo;
    }
    EXPECT_EQ(e->getSliceLength(&e.zones[4], 4), 0);
    EXPECT_EQ(e->getSliceLength(&e.zones[4], -1), 0);
}

TEST(NotesTest, MonoWithTheArpeggiatorAlwaysRestartsSlotZero)
{
    VoiceEngine e;
    withFullZone(e);
    e->mono = 1;
    e->arpOn = 1;
    e->startNote(60, 100);
    e.render(640);
    e->startNote(64, 90);
    EXPECT_EQ(e->voices[0].note, 64);
    EXPECT_EQ(e->voices[0].age, 0u);
    EXPECT_EQ(e->voices[0].glideOffset, float(60 * 128 - 64 * 128));
    for (int s = 1; s < kVoiceSlots; ++s)
        EXPECT_EQ(e->voices[s].active, 0);
    // Note-offs go to the voices directly, not to the mono handler.
    e->noteOff(64, 0);
    EXPECT_NE(e->voices[0].released, 0);
}

TEST(NotesTest, LfoOnePhaseIsSharedUnlessReset)
{
    for (const uint8_t reset : { uint8_t(0), uint8_t(1) })
    {
        SCOPED_TRACE(int(reset));
        VoiceEngine e;
        withFullZone(e);
        e->lfoRate[0] = 3.0f;
        e->lfoReset[0] = reset;
        std::vector<float> left(256), right(256);

        // A chord in one block: every voice starts where the others do.
        for (int note : { 60, 64, 67 })
            queue(*e, 0x90, note, 100);
        e->processBlock(left.data(), right.data(), 256, 120.0f);
        const uint32_t chordPhase = e->voices[0].lfoPhase[0];
        EXPECT_NE(chordPhase, 0u);
        EXPECT_EQ(e->voices[1].lfoPhase[0], chordPhase);
        EXPECT_EQ(e->voices[2].lfoPhase[0], chordPhase);
        EXPECT_EQ(e->lfoSharedPhase, chordPhase);

        // A later note joins the running cycle, or starts its own at 0.
        queue(*e, 0x90, 70, 100);
        e->processBlock(left.data(), right.data(), 64, 120.0f);
        const uint32_t step = uint32_t(64) * e->lfoIncrement(0);
        EXPECT_EQ(e->voices[3].lfoPhase[0], reset != 0 ? step : chordPhase + step);
    }
}
