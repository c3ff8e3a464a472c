// Arpeggiator and 32-step sequencer: a sample clock of 32 ticks per step that
// plays notes from the held keys and feeds the "Arp Note" and "Arp Vel"
// modulation sources.
#include "Vorn.h"
#include "Dsp.h"
#include "SyncNoteLengths.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kTicks = 1024;
constexpr int kTicksPerStep = 32;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr int kReleaseVelocity = 64;

enum
{
    kModeChord = 0,
    kModeDuophonic = 1,
    kModeModulation = 2,
    kModeOneShot = 3,
    kModeSimple = 4,
    kModeDynamic = 5
};

int effectiveMode(int32_t mode)
{
    // Modes outside the six choices play as Chord.
    return mode >= kModeChord && mode <= kModeDynamic ? mode : kModeChord;
}

int effectiveSteps(uint8_t steps)
{
    return std::clamp(int(steps), 1, 32);
}
} // namespace

//==============================================================================
void Vorn::queueNoteEvent(int status, int note, int velocity)
{
    if (eventCount < 0 || eventCount >= kMaxEvents)
        return;

    NoteEvent& e = events[eventCount++];
    e = NoteEvent {};
    e.offset = 0;
    e.status = status == kNoteOn ? kNoteOn : kNoteOff;
    e.note = uint8_t(note);
    e.velocity = uint8_t(velocity);
}

void Vorn::queueNoteOn(int note, int velocity)
{
    // Notes outside the keyboard are dropped rather than wrapped to another pitch,
    // and surplus note-ons are the first thing a full queue drops.
    if (note < 0 || note > 127 || eventCount >= kMaxEvents)
        return;

    queueNoteEvent(kNoteOn, note, std::clamp(velocity, 1, 127));
    arpSounding[note] = 1;
}

void Vorn::queueNoteOff(int note)
{
    if (note < 0 || note > 127)
        return;

    if (eventCount >= kMaxEvents)
    {
        // Make room by dropping one of this block's own note-ons, preferably
        // one of the same note, so that no started note is left without its end.
        const int first = std::clamp(arpBlockFirstEvent, 0, kMaxEvents);
        int victim = -1;

        for (int i = eventCount - 1; i >= first; --i)
        {
            if (events[i].status != kNoteOn)
                continue;
            if (victim < 0)
                victim = i;
            if (events[i].note == note)
            {
                victim = i;
                break;
            }
        }

        if (victim < 0)
            return;   // still marked as sounding, so a later release catches it

        for (int i = victim; i + 1 < eventCount; ++i)
            events[i] = events[i + 1];
        --eventCount;
    }

    queueNoteEvent(kNoteOff, note, kReleaseVelocity);
    arpSounding[note] = 0;
}

void Vorn::releaseArpNotes()
{
    if (eventCount < 0 || eventCount > kMaxEvents)
        return;

    for (int note = 0; note < 128; ++note)
        if (arpSounding[note] != 0)
            queueNoteOff(note);

    arpLastNote = -1;
    arpSecondNote = -1;
}

//==============================================================================
void Vorn::rebuildArpTables()
{
    // Builders on two threads never share the spare tables: a call that finds
    // another build running leaves its request for that builder to pick up.
    arpBuildPending.store(1);

    for (;;)
    {
        if (arpBuildBusy.exchange(1) != 0)
            return;

        while (arpBuildPending.exchange(0) != 0)
        {
            const int front = arpTickFront.load();
            float* keys = front == 0 ? arpTickSpare[0] : arpTickKeys;
            float* velocities = front == 0 ? arpTickSpare[1] : arpTickVelocities;

            for (int t = 0; t < kTicks; ++t)
            {
                keys[t] = 1.0f;
                velocities[t] = 1.0f;
            }

            const float swing = dsp::clampUnit(arpSwing);
            const int shift = int((double(swing) - 0.5) * 32.0 * 1.5);
            const int restShift = std::clamp(int(arpLength), -31, 31);

            for (int j = 0; j < 32; ++j)
            {
                const float key = dsp::clampUnit(arpStepKeys[j]);
                int p = kTicksPerStep * j;

                if (j % 4 == 2)
                    p += shift;
                if (key <= 0.00001f)
                    p += restShift;

                p = std::clamp(p, 0, kTicks - 1);
                keys[p] = key;
                velocities[p] = dsp::clampUnit(arpStepVelocities[j]);
            }

            arpTickFront.store(1 - front);
        }

        arpBuildBusy.store(0);

        if (arpBuildPending.load() == 0)
            return;
    }
}

//==============================================================================
int Vorn::lowestArpKey() const
{
    for (int k = 0; k < 127; ++k)
        if (arpHeldNotes[k] != 0)
            return k > 0 ? k : -1;   // key 0 held means no lowest key
    return -1;
}

bool Vorn::anyArpKeyHeld() const
{
    for (int k = 0; k < 128; ++k)
        if (arpHeldNotes[k] != 0)
            return true;
    return false;
}

void Vorn::runArpeggiator(int numSamples)
{
    numSamples = std::clamp(numSamples, 0, kMaxBlock);
    if (eventCount < 0 || eventCount > kMaxEvents)
        return;

    arpBlockFirstEvent = eventCount;

    // A new mode or pattern length starts from silence: nothing the previous
    // setting started may be left sounding.
    const int mode = effectiveMode(arpMode);
    const int steps = effectiveSteps(arpSteps);
    if (mode != arpSeenMode || steps != arpSeenSteps)
    {
        releaseArpNotes();
        arpSeenMode = mode;
        arpSeenSteps = steps;
    }

    // After a One Shot pass its last note is left sounding, until the player
    // lets go of the last key (or the next pass starts it over).
    if (mode == kModeOneShot && arpLastNote >= 0 && arpRestartOffset == -1
        && arpTickCount >= uint32_t(steps) * kTicksPerStep && !anyArpKeyHeld())
    {
        queueNoteOff(arpLastNote);
        arpLastNote = -1;
    }

    double samplesPerTick;
    if (arpSync != 0)
    {
        const int index = 3 - int(dsp::clampUnit(arpRateValue) * -20.01f);
        samplesPerTick = sampleRate * 0.46875 * syncNoteLengths[index] * 0.03125 / double(tempo);
    }
    else
    {
        samplesPerTick = sampleRate / (arpFreeRate * 32.0);
    }

    // Without a usable rate or tempo the clock simply never reaches a tick.
    if (! (samplesPerTick > 0.0) || ! std::isfinite(samplesPerTick))
        samplesPerTick = 1.0e30;

    // A restart position outside this block falls on its last sample rather
    // than stalling the clock for good.
    if (numSamples > 0 && arpRestartOffset >= numSamples)
        arpRestartOffset = numSamples - 1;
    else if (arpRestartOffset < -1)
        arpRestartOffset = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        if (arpRestartOffset == i)
        {
            arpRestartOffset = -1;
            arpTickPhase = samplesPerTick + 1.0e-15;
        }

        if (arpRestartOffset == -1 && arpTickPhase >= samplesPerTick)
        {
            const uint32_t tick = arpTickCount;
            arpTickCount = tick + 1;
            arpTickPhase -= samplesPerTick;
            runArpTick(tick);
        }

        arpNoteBuffer[i] = arpNoteValue;
        arpVelBuffer[i] = arpVelValue;
        arpTickPhase += 1.0;
    }
}

void Vorn::runArpTick(uint32_t tick)
{
    const int mode = arpSeenMode;
    const uint32_t patternTicks = uint32_t(arpSeenSteps) * kTicksPerStep;

    // The pass is over: its last note sounds on while a key is held (see
    // runArpeggiator for its end).
    if (mode == kModeOneShot && tick >= patternTicks)
        return;

    const uint32_t w = tick % patternTicks;
    arpStep = int32_t(w / kTicksPerStep);

    const int front = arpTickFront.load();
    const float key = front == 0 ? arpTickKeys[w] : arpTickSpare[0][w];
    const float velocityRow = front == 0 ? arpTickVelocities[w] : arpTickSpare[1][w];
    const int keyNumber = int(dsp::clampUnit(key) * 128.0f);
    const float row = dsp::clampUnit(velocityRow);

    if (w == 0 && mode != kModeDuophonic)
        arpSecondNote = -1;

    if (mode == kModeDuophonic)
    {
        const int lowest = lowestArpKey();

        if (keyNumber < 128)
        {
            if (arpLastNote >= 0)
                queueNoteOff(arpLastNote);

            if (keyNumber != 0)
            {
                arpLastNote = -1;
                if (lowest >= 0 && lowest + keyNumber - 1 <= 127)
                {
                    arpLastNote = lowest + keyNumber - 1;
                    queueNoteOn(arpLastNote, arpHeldNotes[lowest]);
                }
            }
        }

        // The velocity row is a second key row.
        const long second = std::lround(double(row) * 128.0);
        if (second >= 0 && second < 127)
        {
            if (arpSecondNote >= 0)
                queueNoteOff(arpSecondNote);

            if (second != 0)
            {
                arpSecondNote = -1;
                if (lowest >= 0 && lowest + int(second) - 1 <= 127)
                {
                    arpSecondNote = lowest + int(second) - 1;
                    queueNoteOn(arpSecondNote, arpHeldNotes[lowest]);
                }
            }
        }

        arpVelValue = 0.5f;
        return;
    }

    // A tick where no step lies leaves everything as it is.
    if (keyNumber >= 128)
        return;

    if (row > 0.00001f && mode != kModeDynamic)
        arpVelValue = row;
    if (keyNumber != 0)
        arpNoteValue = key;

    if (mode == kModeModulation)
        return;

    if (mode == kModeChord)
    {
        const float range = dsp::clampUnit(arpRange);
        const double fromStep = double(range) * double(arpVelValue) * 127.0;

        for (int k = 127; k >= 0; --k)
        {
            if (arpHeldNotes[k] == 0)
                continue;

            if (keyNumber == 0)
            {
                queueNoteOff(k);
            }
            else
            {
                const float fromKey = float(arpHeldNotes[k]) * (1.0f - range);
                queueNoteOn(k, std::max(1, int(double(fromKey) + fromStep)));
            }
        }
        return;
    }

    // Simple, One Shot and Dynamic: one line of single notes.
    if (arpLastNote >= 0)
        queueNoteOff(arpLastNote);

    if (keyNumber == 0)
        return;

    const int lowest = lowestArpKey();
    if (lowest < 0)
    {
        arpLastNote = -1;
        return;
    }

    int note = lowest + keyNumber - 1;

    if (mode == kModeDynamic)
    {
        // The velocity row picks one of the held keys above the lowest; the
        // key value then only sets the octave.
        const int pick = int(row * 128.0f) / 16;
        if (pick >= 1)
        {
            int found = 0;
            for (int k = lowest + 1; k < 127; ++k)
            {
                if (arpHeldNotes[k] != 0 && ++found == pick)
                {
                    note = k + 12 * ((keyNumber - 1) / 12);
                    break;
                }
            }
        }
    }

    if (note > 127)
    {
        arpLastNote = -1;
        return;
    }

    arpLastNote = note;
    queueNoteOn(note, arpHeldNotes[lowest]);
}
