// The processor's MIDI walk: what reaches the engine's note queue, the bender,
// the wheel and the arpeggiator's clock.
#include "KorvaniAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
// One queued engine event cut down to the four fields the tests compare; == and << let gtest
// compare and print whole lists.
struct Queued
{
    int status, note, velocity, offset;
    bool operator==(const Queued& o) const
    {
        return status == o.status && note == o.note && velocity == o.velocity && offset == o.offset;
    }
};

std::ostream& operator<<(std::ostream& os, const Queued& q)
{
    // The status is printed in hex so 0x90 and 0x80 read directly as note-on and note-off.
    return os << "{" << std::hex << q.status << std::dec << " " << q.note << " " << q.velocity << " @" << q.offset << "}";
}

// Copies the first eventCount entries of the engine's queue and also requires each event's unused
// bytes and pad to be zero, so the MIDI step must write every byte of an event it queues.
std::vector<Queued> queued(const KorvaniAudioProcessor& p)
{
    std::vector<Queued> list;
    for (int i = 0; i < p.engine->eventCount; ++i)
    {
        const auto& e = p.engine->events[i];
        list.push_back({ e.status, e.note, e.velocity, e.offset });
        for (auto b : e.unused)
            EXPECT_EQ(b, 0);
        EXPECT_EQ(e.pad, 0);
    }
    return list;
}

// Handles one block's MIDI and returns what it queued, leaving the queue empty.
std::vector<Queued> walk(KorvaniAudioProcessor& p, const juce::MidiBuffer& midi)
{
    // Cleared before as well as after, so leftovers from an earlier call or a processBlock never
    // appear in this block's list.
    p.engine->eventCount = 0;
    p.handleMidi(midi);
    auto list = queued(p);
    p.engine->eventCount = 0;
    return list;
}

juce::MidiBuffer buffer(std::initializer_list<std::pair<juce::MidiMessage, int>> messages)
{
    juce::MidiBuffer b;
    for (const auto& [m, t] : messages)
        b.addEvent(m, t);
    return b;
}

// A velocity of 0 gives a note-on message that the processor treats as a note-off.
juce::MidiMessage on(int note, int velocity, int channel = 1)
{
    return juce::MidiMessage::noteOn(channel, note, static_cast<juce::uint8>(velocity));
}

juce::MidiMessage off(int note, int velocity = 0, int channel = 1)
{
    return juce::MidiMessage::noteOff(channel, note, static_cast<juce::uint8>(velocity));
}
} // namespace

TEST(ProcessorMidi, NotesQueueAtOffsetZeroInBufferOrder)
{
    KorvaniAudioProcessor p;
    // A note-on and its note-off in one block, at different positions.
    EXPECT_EQ(walk(p, buffer({ { on(60, 100), 10 }, { off(60, 64), 20 } })),
              (std::vector<Queued> { { 0x90, 60, 100, 0 }, { 0x80, 60, 64, 0 } }));
    // Velocity 0 is a note-off with release velocity 0.
    EXPECT_EQ(walk(p, buffer({ { on(61, 90), 0 }, { on(61, 0), 5 } })),
              (std::vector<Queued> { { 0x90, 61, 90, 0 }, { 0x80, 61, 0, 0 } }));
}

TEST(ProcessorMidi, EveryChannelPlaysAlike)
{
    KorvaniAudioProcessor p;
    for (int channel = 1; channel <= 16; ++channel)
    {
        EXPECT_EQ(walk(p, buffer({ { on(64, 77, channel), 0 } })), (std::vector<Queued> { { 0x90, 64, 77, 0 } }));
        EXPECT_EQ(walk(p, buffer({ { off(64, 5, channel), 0 } })), (std::vector<Queued> { { 0x80, 64, 5, 0 } }));
        // Set to a nonzero value first so the -1.0 below proves that the wheel message on this
        // channel was applied.
        p.engine->pitchBend = 0.5;
        walk(p, buffer({ { juce::MidiMessage::pitchWheel(channel, 0), 0 } }));
        EXPECT_EQ(p.engine->pitchBend, -1.0) << channel;
    }
}

TEST(ProcessorMidi, BenderAndWheelValues)
{
    KorvaniAudioProcessor p;
    struct Case
    {
        int value;
        double bend;
    };
    // The bend is (value - 8192) / 8192: 0 gives -1, 8192 gives 0, 4096 gives -0.5 and 16383 stops
    // one step short of +1.
    for (const Case c : { Case { 0, -1.0 }, Case { 8192, 0.0 }, Case { 16383, 8191.0 / 8192.0 }, Case { 4096, -0.5 } })
    {
        // Reset each round so the check below shows that this single wheel message set the flag.
        p.controllerMoved = 0;
        walk(p, buffer({ { juce::MidiMessage::pitchWheel(3, c.value), 7 } }));
        EXPECT_EQ(p.engine->pitchBend, c.bend) << c.value;
        EXPECT_EQ(p.controllerMoved.load(), 1);
    }

    p.controllerMoved = 0;
    walk(p, buffer({ { juce::MidiMessage::controllerEvent(1, 1, 127), 0 } }));
    // Controller 1 at 127 sets the wheel target to its top value, 1.0.
    EXPECT_EQ(p.engine->modWheelTarget, 1.0);
    EXPECT_EQ(p.controllerMoved.load(), 1);

    // Other controllers, the sustain pedal among them, change nothing.
    p.controllerMoved = 0;
    const auto none = walk(p, buffer({ { juce::MidiMessage::controllerEvent(1, 64, 127), 0 },
                                       { juce::MidiMessage::controllerEvent(1, 7, 10), 0 },
                                       { juce::MidiMessage::channelPressureChange(1, 90), 0 },
                                       { juce::MidiMessage::programChange(1, 5), 0 },
                                       { juce::MidiMessage::allNotesOff(1), 0 } }));
    // Nothing in that block is queued, the wheel keeps 1.0, the flag stays 0 and the program
    // change switches no program.
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(p.engine->modWheelTarget, 1.0);
    EXPECT_EQ(p.controllerMoved.load(), 0);
    EXPECT_EQ(p.getCurrentProgram(), 0);
}

TEST(ProcessorMidi, NoteOnSeenFollowsTheLastHeldKey)
{
    KorvaniAudioProcessor p;
    walk(p, buffer({ { on(60, 100), 0 }, { on(64, 100), 0 } }));
    // Cleared by hand so the next walk has to set it again from the keys still down.
    p.engine->noteOnSeen = 0;
    walk(p, buffer({ { off(60), 0 } }));
    // Key 64 is still down, so releasing 60 leaves noteOnSeen at 1; heldKeys keeps a count for
    // each key.
    EXPECT_EQ(p.engine->noteOnSeen, 1);
    EXPECT_EQ(p.heldKeys[60], 0);
    EXPECT_EQ(p.heldKeys[64], 1);
    // A note-on with velocity 0 releases 64, the last key down, so noteOnSeen drops to 0.
    walk(p, buffer({ { on(64, 0), 0 } }));
    EXPECT_EQ(p.engine->noteOnSeen, 0);
}

TEST(ProcessorMidi, ArpeggiatorRestartsOnTheFirstKeyAndHoldsItsKeys)
{
    KorvaniAudioProcessor p;
    Vorn& e = *p.engine;
    // Nonzero tick state and -1 as the restart offset make any reset visible.
    e.arpOn = 1;
    e.arpMode = 0;   // "Mode: Chord"
    e.arpTickPhase = 123.0;
    e.arpTickCount = 9;
    e.arpRestartOffset = -1;

    // In chord mode the first key queues no event; it zeroes the clock's phase and tick count and
    // records its sample position, 37, as the restart offset, although queued events always get
    // offset 0.
    EXPECT_TRUE(walk(p, buffer({ { on(60, 100), 37 } })).empty());
    EXPECT_EQ(e.arpTickPhase, 0.0);
    EXPECT_EQ(e.arpTickCount, 0u);
    EXPECT_EQ(e.arpRestartOffset, 37);
    EXPECT_EQ(e.arpHeldNotes[60], 100);

    // A second key while the first is held: no restart, no event.
    e.arpTickPhase = 5.0;
    e.arpTickCount = 3;
    e.arpRestartOffset = -1;
    EXPECT_TRUE(walk(p, buffer({ { on(67, 80), 12 } })).empty());
    EXPECT_EQ(e.arpTickPhase, 5.0);
    EXPECT_EQ(e.arpTickCount, 3u);
    EXPECT_EQ(e.arpRestartOffset, -1);
    EXPECT_EQ(e.arpHeldNotes[67], 80);

    // Each release is queued and clears its key.
    EXPECT_EQ(walk(p, buffer({ { off(60, 10), 3 } })), (std::vector<Queued> { { 0x80, 60, 10, 0 } }));
    EXPECT_EQ(e.arpHeldNotes[60], 0);
    EXPECT_EQ(walk(p, buffer({ { off(67), 3 } })), (std::vector<Queued> { { 0x80, 67, 0, 0 } }));
    EXPECT_EQ(e.arpHeldNotes[67], 0);

    // With every key up the next key restarts again.
    e.arpTickPhase = 5.0;
    // Both earlier keys are up, so key 50 counts as a first key and restarts the clock at its
    // position, 99.
    walk(p, buffer({ { on(50, 60), 99 } }));
    EXPECT_EQ(e.arpTickPhase, 0.0);
    EXPECT_EQ(e.arpRestartOffset, 99);
}

TEST(ProcessorMidi, KeysReleasedWhileTheArpeggiatorIsOffAreNotHeldWhenItReturns)
{
    KorvaniAudioProcessor p;
    Vorn& e = *p.engine;
    e.arpOn = 1;
    e.arpMode = 0;
    walk(p, buffer({ { on(60, 100), 0 } }));
    ASSERT_EQ(e.arpHeldNotes[60], 100);

    // The release arrives while the arpeggiator is off; it is still queued and still clears the
    // held entry, so no stale key remains when it is switched back on.
    e.arpOn = 0;
    EXPECT_EQ(walk(p, buffer({ { off(60), 0 } })), (std::vector<Queued> { { 0x80, 60, 0, 0 } }));
    EXPECT_EQ(e.arpHeldNotes[60], 0);

    // Back on, the next key is the first one held again and restarts the clock.
    e.arpOn = 1;
    e.arpTickPhase = 5.0;
    walk(p, buffer({ { on(64, 90), 21 } }));
    EXPECT_EQ(e.arpTickPhase, 0.0);
    EXPECT_EQ(e.arpRestartOffset, 21);
}

TEST(ProcessorMidi, ArpeggiatorInModulationModeRestartsAndQueuesEveryKey)
{
    KorvaniAudioProcessor p;
    Vorn& e = *p.engine;
    e.arpOn = 1;
    e.arpMode = 2;   // "Mode: Modulation"
    // In modulation mode every note-on is queued and also restarts the clock at its own position,
    // not just the first key.
    EXPECT_EQ(walk(p, buffer({ { on(60, 100), 4 } })), (std::vector<Queued> { { 0x90, 60, 100, 0 } }));
    EXPECT_EQ(e.arpRestartOffset, 4);
    e.arpTickPhase = 7.0;
    e.arpTickCount = 2;
    EXPECT_EQ(walk(p, buffer({ { on(62, 90), 8 } })), (std::vector<Queued> { { 0x90, 62, 90, 0 } }));
    EXPECT_EQ(e.arpTickPhase, 0.0);
    EXPECT_EQ(e.arpTickCount, 0u);
    EXPECT_EQ(e.arpRestartOffset, 8);
    EXPECT_EQ(e.arpHeldNotes[60], 100);
    EXPECT_EQ(e.arpHeldNotes[62], 90);
}

TEST(ProcessorMidi, AFullQueueDropsNoteOnsAndKeepsEveryNoteOff)
{
    KorvaniAudioProcessor p;

    // 300 note-ons: the first 256 are queued.
    {
        juce::MidiBuffer midi;
        // Varied notes, velocities and channels; 300 note-ons exceed the queue's 256 slots, and
        // the first 256 are kept in buffer order.
        for (int i = 0; i < 300; ++i)
            midi.addEvent(on(i % 128, 1 + i % 127, 1 + i % 16), i);
        const auto list = walk(p, midi);
        ASSERT_EQ(list.size(), 256u);
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(list[size_t(i)], (Queued { 0x90, i % 128, 1 + i % 127, 0 }));
    }

    // 200 note-ons, then 100 note-offs: every note-off is queued, in order,
    // and no dropped note's start follows its end.
    {
        juce::MidiBuffer midi;
        // 300 events for 256 slots: all 100 note-offs must survive, so 156 note-ons are kept and
        // 44 dropped.
        for (int i = 0; i < 200; ++i)
            midi.addEvent(on(i % 128, 100), i);
        for (int i = 0; i < 100; ++i)
            midi.addEvent(off(i), 200 + i);
        const auto list = walk(p, midi);
        ASSERT_EQ(list.size(), 256u);
        std::vector<int> offs;
        for (size_t i = 0; i < list.size(); ++i)
        {
            if (list[i].status != 0x80)
                continue;
            offs.push_back(list[i].note);
            // A kept note-on for the same key after its note-off would start a note after its end,
            // so every kept start must come before its key's end in the list.
            for (size_t j = i + 1; j < list.size(); ++j)
                EXPECT_FALSE(list[j].status == 0x90 && list[j].note == list[i].note);
        }
        ASSERT_EQ(offs.size(), 100u);
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(offs[size_t(i)], i);
    }

    // 300 note-offs over all 128 keys: each key's end is still queued.
    {
        juce::MidiBuffer midi;
        // 7 and 128 share no factor, so the first 128 of these already touch every key; the queue
        // may drop repeats but must keep at least one end for each key.
        for (int i = 0; i < 300; ++i)
            midi.addEvent(off((i * 7) % 128), i);
        const auto list = walk(p, midi);
        EXPECT_LE(list.size(), 256u);
        bool ended[128] = {};
        for (const auto& q : list)
        {
            EXPECT_EQ(q.status, 0x80);
            ended[q.note] = true;
        }
        for (int n = 0; n < 128; ++n)
            EXPECT_TRUE(ended[n]) << n;
    }
}

TEST(ProcessorMidi, HostTempoOr120)
{
    // A play head whose answer the test controls: report false gives no position at all, and bpm 0
    // gives a position without a tempo.
    struct Head : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            if (!report)
                return {};
            PositionInfo info;
            if (bpm > 0.0)
                info.setBpm(bpm);
            return info;
        }
        bool report = true;
        double bpm = 0.0;
    };

    KorvaniAudioProcessor p;
    p.prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> audio(2, 64);
    juce::MidiBuffer midi;

    // A tempo of 1 first shows that the fallback of 120 is actually written, not left over.
    p.engine->tempo = 1.0f;
    p.processBlock(audio, midi);
    EXPECT_EQ(p.engine->tempo, 120.0f) << "no play head";

    Head head;
    p.setPlayHead(&head);
    head.bpm = 93.5;
    p.processBlock(audio, midi);
    EXPECT_EQ(p.engine->tempo, 93.5f);

    head.bpm = 0.0;   // a position without a tempo
    p.processBlock(audio, midi);
    EXPECT_EQ(p.engine->tempo, 120.0f);

    head.report = false;   // no position at all
    head.bpm = 140.0;
    p.processBlock(audio, midi);
    EXPECT_EQ(p.engine->tempo, 120.0f);
    // head is a local destroyed before p, so the processor is detached from it first.
    p.setPlayHead(nullptr);
}

TEST(ProcessorMidi, OnScreenKeyboardNotesArePlayedAndHostNotesShown)
{
    KorvaniAudioProcessor p;
    p.prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> audio(2, 64);
    juce::MidiBuffer midi;
    midi.addEvent(on(48, 100), 0);
    p.processBlock(audio, midi);
    EXPECT_TRUE(p.keyboardState.isNoteOn(1, 48));
    // The host's note is taken into the keyboard state, and the buffer comes back empty.
    EXPECT_TRUE(midi.isEmpty());
    EXPECT_EQ(p.heldKeys[48], 1);

    // A note from the on-screen keyboard is merged into the next block and counted as held, though
    // the host buffer is empty.
    p.keyboardState.noteOn(1, 72, 0.5f);
    p.processBlock(audio, midi);
    EXPECT_EQ(p.heldKeys[72], 1);
}

TEST(ProcessorMidi, DuringAProgramSwapOnlyTheKeysTheBenderAndTheWheelFollow)
{
    // The swap resets the arpeggiator and the voices on its own thread; the
    // MIDI step then leaves them alone, and the keys' state stays true.
    KorvaniAudioProcessor p;
    p.engine->arpOn = 1;
    // Marks a program swap as in progress for the blocks that follow.
    p.engine->loading = 1;
    juce::AudioBuffer<float> block(2, 64);
    auto midi = buffer({ { on(60, 100), 0 }, { on(64, 90), 3 }, { off(64), 5 },
                         { juce::MidiMessage::pitchWheel(1, 16383), 6 } });
    p.processBlock(block, midi);
    EXPECT_EQ(p.heldKeys[60], 1);
    EXPECT_EQ(p.heldKeys[64], 0);
    EXPECT_EQ(p.engine->noteOnSeen.load(), 1);
    // During the swap no arpeggiator key is recorded and nothing is queued, while heldKeys,
    // noteOnSeen and the bend follow the messages; renderBusy is 0 again once the block returns.
    EXPECT_EQ(p.engine->arpHeldNotes[60], 0);
    EXPECT_EQ(p.engine->eventCount, 0);
    EXPECT_NEAR(p.engine->pitchBend.load(), 8191.0 / 8192.0, 1.0e-12);
    EXPECT_EQ(p.engine->renderBusy.load(), 0);

    p.engine->loading = 0;
    auto next = buffer({ { on(62, 80), 0 } });
    p.processBlock(block, next);
    // With loading cleared, the arpeggiator records keys again.
    EXPECT_EQ(p.engine->arpHeldNotes[62], 80);
}

TEST(ProcessorMidi, KeysLetGoDuringASwapAreReleasedAfterIt)
{
    // An instrument import swaps the zones but keeps the program: the keys
    // the arpeggiator holds stay held, so a release that met the swap must
    // still reach it, unless the key is down again by then.
    KorvaniAudioProcessor p;
    p.engine->arpOn = 1;
    p.handleMidi(buffer({ { on(60, 100), 0 }, { on(64, 90), 0 } }));
    p.engine->eventCount = 0;
    ASSERT_EQ(p.engine->arpHeldNotes[60], 100);

    // With false as the second argument, the block's events are not applied to the queue: nothing
    // is queued and key 60 stays held.
    p.handleMidi(buffer({ { off(60), 0 }, { off(64), 1 }, { on(64, 70), 2 } }), false);
    EXPECT_EQ(p.engine->eventCount, 0);
    EXPECT_EQ(p.engine->arpHeldNotes[60], 100);

    // The next normal block, even one with no messages, delivers the release left over from the
    // swap for key 60 only; 64 was pressed again during the swap, so its release is dropped and it
    // keeps its earlier velocity, 90.
    p.handleMidi(buffer({}));
    EXPECT_EQ(p.engine->arpHeldNotes[60], 0);
    EXPECT_EQ(p.engine->arpHeldNotes[64], 90);
    ASSERT_EQ(p.engine->eventCount, 1);
    EXPECT_EQ(p.engine->events[0].status, 0x80);
    EXPECT_EQ(p.engine->events[0].note, 60);

    // Delivered once.
    p.engine->eventCount = 0;
    // The pending release is not delivered a second time.
    p.handleMidi(buffer({}));
    EXPECT_EQ(p.engine->eventCount, 0);
}
