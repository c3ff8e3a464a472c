// Notes and voice allocation: note-on, note-off, mono legato and stealing.
#include "Vorn.h"

#include "Random.h"

#include <algorithm>
#include <cstring>

namespace
{
int playableVoiceCount(int32_t polyphony)
{
    // Polyphony is limited to between 8 and kPlayableVoices voices.
    return std::clamp(int(polyphony), 8, kPlayableVoices);
}

// The zone listed last wins where zones overlap.
const Region* findRegion(const Region* regions, int count, int note, int velocity)
{
    // Searching backwards returns the last matching zone.
    for (int i = count - 1; i >= 0; --i)
    {
        const Region& region = regions[i];
        if (region.loKey <= note && note <= region.hiKey && region.loVel <= velocity && velocity <= region.hiVel)
            return &region;
    }
    return nullptr;
}
} // namespace

void Vorn::startNote(int note, int velocity)
{
    // applyGlobalModulation reads this on the next block to reset the effect LFO's phase, then
    // clears it.
    noteOnPending = 1;
    if (mono != 0 && arpOn == 0)
    {
        handleMonoNote(1, note, velocity);
    }
    else
    {
        // The mono path sets glideReset so the next note starts without glide.
        if (glideReset != 0)
        {
            glideOffset = 0.0f;
            glideReset = 0;
        }
        else
        {
            // Glide is measured in pitch units: from note 60 to note 64 the offset is -512, so the
            // new voice starts four semitones low.
            glideOffset = float(lastNote * 128) - float(note * 128);
        }
        lastNote = note;
        noteOn(note, velocity);
    }
    noteOnSeen = 1;
}

void Vorn::noteOn(int note, int velocity)
{
    // Note and velocity are masked to 0..127.
    note &= 0x7F;
    velocity &= 0x7F;

    // A note outside every zone would hold a voice that is never rendered and
    // so never ends; it takes none.
    const Region* region = regions != nullptr ? findRegion(regions, regionCount, note, velocity) : nullptr;
    if (region == nullptr)
        return;

    // In mono, slot 0 is always used.
    int slot = 0;
    if (mono == 0)
    {
        const int playable = playableVoiceCount(polyphony);
        slot = -1;
        for (int i = 0; i < playable; ++i)
        {
            if (voices[i].active == 0)
            {
                slot = i;
                break;
            }
        }

        if (slot < 0)
        {
            // Steal the released voice that has sounded longest, else the
            // oldest voice; on equal ages the higher slot.
            int oldestReleased = -1;
            int oldest = 0;
            for (int i = 0; i < playable; ++i)
            {
                const Voice& voice = voices[i];
                // Using >= lets the later slot win ties in both searches.
                if (voice.released != 0 && (oldestReleased < 0 || voice.age >= voices[oldestReleased].age))
                    oldestReleased = i;
                if (voice.age >= voices[oldest].age)
                    oldest = i;
            }
            slot = oldestReleased >= 0 ? oldestReleased : oldest;

            // The stolen sound fades out in a tail slot instead of stopping
            // dead. A tail still fading there is cut short.
            tailSlot = ((tailSlot % kTailVoices) + kTailVoices) % kTailVoices;
            Voice& tail = voices[kPlayableVoices + tailSlot];
            // The stolen voice is copied out before its slot is cleared below.
            tail = voices[slot];
            tail.released = 1;
            tail.isTail = 1;
            ++tailSlot;
        }
    }

    Voice& voice = voices[slot];
    // Every field not set below starts at zero, including age, the envelope stages and the phases
    // of LFOs 2 and 3.
    std::memset(static_cast<void*>(&voice), 0, sizeof(Voice));
    voice.note = int8_t(note);
    voice.velocity = int8_t(velocity);
    voice.pitch = float(note * 128);
    voice.active = 1;
    voice.gainLeft = -1.0f;
    voice.gainRight = -1.0f;
    voice.glideOffset = glideOffset;
    // The random value is x / 16383 - 1, so 16383 gives 0.
    voice.random = float(platform::rand15()) / 16383.0f - 1.0f;
    voice.cutoff = -1000.0f;
    // LFO 1 restarts at zero when reset is on; otherwise it takes the shared phase.
    voice.lfoPhase[0] = lfoReset[0] != 0 ? 0u : lfoSharedPhase;
    voice.region = region;

    if (region->isRexLoop != 0)
    {
        voice.sliceIndex = 0;
        voice.sliceLength = getSliceLength(region, 0);
    }
}

void Vorn::handleMonoNote(int on, int note, int velocity)
{
    note &= 0x7F;
    velocity &= 0x7F;

    Voice& first = voices[0];
    // The sounding pitch is captured before anything changes, so a glide starts from what was
    // heard.
    const float sounding = first.glideOffset + first.pitch;
    monoHeldNotes[note] = uint8_t(on != 0 ? 1 : 0);
    const int playable = playableVoiceCount(polyphony);

    // Every playable voice is retargeted, and its glide offset keeps the audible pitch unchanged
    // at the moment of the switch.
    auto glideTo = [&](int target)
    {
        for (int i = 0; i < playable; ++i)
        {
            voices[i].pitch = float(target * 128);
            voices[i].glideOffset = sounding - float(target * 128);
        }
        lastNote = target;
    };

    if (on != 0)
    {
        // An idle voice takes a fresh note without glide.
        if (first.active == 0)
        {
            glideOffset = 0.0f;
            glideReset = 1;
            noteOn(note, velocity);
        }
        else if (first.released != 0)
        {
            // Restart in place: the envelopes attack again from where they
            // stand; zone, filter and LFOs carry on.
            first.ampStage = kStageAttack;
            first.filterEnvStage = kStageAttack;
            first.modEnvStage = kStageAttack;
            first.glideOffset = 0.0f;
            first.age = 0;
            first.note = int8_t(note);
            first.velocity = int8_t(velocity);
            first.pitch = float(note * 128);
            first.position = 0.0;
            first.released = 0;
            glideReset = 1;
        }

        if (glideReset != 0)
        {
            lastNote = note;
            glideReset = 0;
        }
        else
        {
            // Legato: nothing restarts, the pitch glides from where it was.
            glideTo(note);
        }
        return;
    }

    // Releasing a key other than the sounding note only clears its held flag.
    if (note != lastNote)
        return;

    // The highest key still held takes over by gliding to it.
    for (int key = 127; key >= 0; --key)
    {
        if (monoHeldNotes[key] != 0)
        {
            glideTo(key);
            return;
        }
    }

    // No keys are held, so every active voice releases.
    for (int i = 0; i < kPlayableVoices; ++i)
        if (voices[i].active != 0)
            voices[i].released = 1;
}

void Vorn::noteOff(int note, int velocity)
{
    // With no zones loaded there is nothing to release.
    if (regionCount <= 0)
        return;

    if (mono != 0 && arpOn == 0)
    {
        handleMonoNote(0, note, velocity);
        return;
    }

    for (int i = 0; i < kPlayableVoices; ++i)
    {
        Voice& voice = voices[i];
        // Every playable voice on this note releases. Tail voices are outside this range.
        if (voice.active != 0 && voice.note == note)
            voice.released = 1;
    }
}

void Vorn::releaseAll()
{
    // The arpeggiator's held notes are cleared along with the voices.
    std::memset(arpHeldNotes, 0, sizeof(arpHeldNotes));
    for (int i = 0; i < kPlayableVoices; ++i)
        if (voices[i].active != 0)
            voices[i].released = 1;
    noteOnSeen = 0;
}
