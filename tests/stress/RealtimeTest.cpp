// The audio thread's rules, measured: processBlock driven through every
// feature (an instrument loaded, the arpeggiator on, every effect on,
// automation of structural parameters before each block, notes from the host
// and from the on-screen keyboard) allocates nothing, takes no lock but the
// on-screen keyboard state's, never waits and opens no file.
#include "RealtimeHooks.h"
#include "StressSupport.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <random>
#include <thread>

namespace
{
struct Totals
{
    realtime::Counts watched;
    long blocks = 0;
    long automated = 0;
    long badBlocks = 0;

    void add(const realtime::Counts& c)
    {
        watched.allocations += c.allocations;
        watched.locks += c.locks;
        watched.foreignLocks += c.foreignLocks;
        watched.waits += c.waits;
        watched.fileOpens += c.fileOpens;
    }
};

// Runs `blocks` host blocks on a thread of its own (the audio thread), with
// the host's automation of `automated` before each block, as JUCE's wrapper
// delivers it: the parameter's value first, then the processor's listener.
Totals driveAudioThread(KorvaniAudioProcessor& p, const std::vector<int>& automated, int blocks, bool keyboardNotes)
{
    Totals totals;
    std::thread audio([&] {
        std::mt19937 rng(5);
        juce::AudioBuffer<float> buffer(2, 9000);
        juce::MidiBuffer midi;
        midi.ensureSize(4096);   // as the wrapper does: the host's buffer is ready
        // Positions of the automated parameters in the processor's list.
        std::vector<std::pair<int, juce::RangedAudioParameter*>> targets;
        for (int index : automated)
            if (auto* param = stress::byIndex(p, index))
                targets.push_back({ param->getParameterIndex(), param });

        for (int b = 0; b < blocks; ++b)
        {
            const int n = b % 97 == 0 ? 9000 : 1 + static_cast<int>(rng() % 1024);
            buffer.setSize(2, n, false, false, true);
            midi.clear();
            if (b % 3 == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 40 + static_cast<int>(rng() % 40), static_cast<juce::uint8>(100)), 0);
            if (b % 5 == 0)
                midi.addEvent(juce::MidiMessage::noteOff(1, 40 + static_cast<int>(rng() % 40)), n / 2);
            if (b % 7 == 0)
                midi.addEvent(juce::MidiMessage::pitchWheel(1, static_cast<int>(rng() % 16384)), 0);
            if (keyboardNotes && b % 11 == 0)
                p.keyboardState.noteOn(1, 60 + static_cast<int>(rng() % 12), 0.8f);
            if (keyboardNotes && b % 13 == 0)
                p.keyboardState.allNotesOff(1);
            std::vector<std::pair<int, float>> values;
            for (const auto& t : targets)
                if (rng() % 4 == 0)
                {
                    const float v = static_cast<float>(rng() % 1001) / 1000.0f;
                    t.second->setValue(v);   // the wrapper's own step, JUCE's code
                    values.push_back({ t.first, v });
                }

            realtime::beginWatch(&p.keyboardState, sizeof(p.keyboardState));
            for (const auto& [position, v] : values)
                p.parameterValueChanged(position, v);
            p.processBlock(buffer, midi);
            totals.add(realtime::endWatch());

            totals.automated += static_cast<long>(values.size());
            ++totals.blocks;
            if (stress::checkBlock(buffer, n) < 0.0f)
                ++totals.badBlocks;
        }
    });
    audio.join();
    return totals;
}
} // namespace

TEST(Realtime, TheAudioThreadNeitherAllocatesNorLocksNorWaits)
{
    stress::Instruments instruments;
    ASSERT_TRUE(instruments.ok);
    platform::setErrorHandler([](const std::string&, const std::string&) {});
    auto processor = stress::makeSounding(instruments.two(), 48000.0, 1024);
    KorvaniAudioProcessor& p = *processor;
    stress::everythingOn(p);
    ASSERT_GT(p.engine->regionCount, 0);

    // "Preset" has its own test below.
    std::vector<int> automated = { stress::kFilterType, stress::kArpMode, stress::kArpSync, stress::kArpSteps,
                                   stress::kDistType, stress::kEq1Type, stress::kEq2Type, stress::kPhaserType,
                                   stress::kDelayType, stress::kReverbType, stress::kPolyphony, 28, 29, 34, 43,
                                   71, 72, 73, 74, 86, 89, 90, 93, 95 };
    for (int i : stress::kLfoShapes)
        automated.push_back(i);
    for (int k = 0; k < 32; ++k)
        automated.push_back(256 + k);   // step keys: the arpeggiator's tables are rebuilt

    // Arpeggiator on, then mono without the arpeggiator (the mono note path).
    Totals arp = driveAudioThread(p, automated, 1500, true);
    stress::setIndex(p, stress::kArpOn, 0.0f);
    stress::setIndex(p, stress::kMono, 1.0f);
    Totals mono = driveAudioThread(p, automated, 500, true);

    for (const Totals* t : { &arp, &mono })
    {
        std::printf("realtime: %ld blocks, %ld automated values, %ld allocations%s, %ld locks (%ld not the "
                    "keyboard's), %ld waits, %ld file opens\n",
                    t->blocks, t->automated, t->watched.allocations,
                    realtime::watchesMalloc() ? "" : " (operator new only)", t->watched.locks,
                    t->watched.foreignLocks, t->watched.waits, t->watched.fileOpens);
        EXPECT_EQ(t->watched.allocations, 0);
        EXPECT_EQ(t->watched.foreignLocks, 0);
        EXPECT_EQ(t->watched.waits, 0);
        EXPECT_EQ(t->watched.fileOpens, 0);
        EXPECT_EQ(t->badBlocks, 0);
        EXPECT_GT(t->blocks, 0);
    }
    realtime::printFirstOffence();
    // The keyboard's lock is the one that is taken, once per block.
    EXPECT_GT(arp.watched.locks, 0);
    platform::setErrorHandler({});
}

// "Preset" automation on the audio thread only hands the program over to the
// message thread: telling which thread it runs on must not take a lock either.
TEST(Realtime, PresetAutomationTakesNoLock)
{
    stress::Instruments instruments;
    ASSERT_TRUE(instruments.ok);
    platform::setErrorHandler([](const std::string&, const std::string&) {});
    auto processor = stress::makeSounding(instruments.one(), 48000.0, 1024);
    const Totals t = driveAudioThread(*processor, { kPresetIndex }, 400, false);
    realtime::printFirstOffence();
    EXPECT_GT(t.automated, 0);
    EXPECT_EQ(t.watched.allocations, 0);
    EXPECT_EQ(t.watched.foreignLocks, 0);
    EXPECT_EQ(t.watched.waits, 0);
    platform::setErrorHandler({});
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
