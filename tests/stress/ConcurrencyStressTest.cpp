// Every thread a host and a user can bring, at once, for a bounded time: the
// audio thread renders blocks of random sizes while other threads automate
// parameters (the structural switches most of all), select programs, save and
// restore the state, import instruments and load and save patch and bank
// files, and the message thread picks up "Preset" automation. Nothing may
// crash, every block must stay finite and bounded, and under ThreadSanitizer
// nothing may race.
#include "StressSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace
{
double stressSeconds()
{
    // A few seconds in CI; KORVANI_STRESS_SECONDS makes a longer soak.
    if (const char* text = std::getenv("KORVANI_STRESS_SECONDS"))
        return std::max(0.1, std::atof(text));
    return 3.0;
}

struct Counters
{
    std::atomic<long> blocks { 0 };
    std::atomic<long> samples { 0 };
    std::atomic<long> badBlocks { 0 };
    std::atomic<long> soundingBlocks { 0 };
    std::atomic<long> swapBlocks { 0 };   // started while a swap held the zones
    std::atomic<long> parameterChanges { 0 };
    std::atomic<long> programSelections { 0 };
    std::atomic<long> stateSaves { 0 };
    std::atomic<long> stateRestores { 0 };
    std::atomic<long> imports { 0 };
    std::atomic<long> fileLoads { 0 };
    std::atomic<long> fileSaves { 0 };
    std::atomic<long> failedFileOperations { 0 };
};

int randomBlockSize(std::mt19937& rng)
{
    switch (rng() % 8)
    {
        case 0: return 1 + static_cast<int>(rng() % 8);
        case 1: return 1 + static_cast<int>(rng() % 64);
        case 7: return rng() % 16 == 0 ? 9000 : 4096;
        default: return 1 + static_cast<int>(rng() % 1024);
    }
}
} // namespace

TEST(Concurrency, EveryThreadAtOnce)
{
    stress::Instruments instruments;
    ASSERT_TRUE(instruments.ok);
    stress::TempFolder files;
    platform::setErrorHandler([](const std::string&, const std::string&) {});

    auto processor = stress::makeSounding(instruments.one(), 48000.0, 4096);
    KorvaniAudioProcessor& p = *processor;
    // Programs 0..3 play the two instruments, so that selections among them
    // swap real zones; the rest of the bank names none.
    for (int k = 3; k >= 0; --k)
    {
        p.setCurrentProgram(k);
        p.importInstrumentFile(k % 2 == 0 ? instruments.one() : instruments.two());
    }
    stress::everythingOn(p);
    const juce::String patchIn = files.path("in.fxp"), bankIn = files.path("in.fxb");
    const juce::String patchOut = files.path("out.fxp"), bankOut = files.path("out.fxb");
    ASSERT_TRUE(p.savePatchFile(patchIn));
    ASSERT_TRUE(p.saveBankFile(bankIn));
    juce::MemoryBlock firstState;
    p.getStateInformation(firstState);

    // Parameters that change structure: they come up every other change.
    std::vector<int> structural = { kPresetIndex, stress::kMono, stress::kFilterType, stress::kArpOn,
                                    stress::kArpSync, stress::kArpMode, stress::kArpSteps, stress::kDistType,
                                    stress::kEq1Type, stress::kEq2Type, stress::kPhaserType, stress::kDelayType,
                                    stress::kReverbType, stress::kPolyphony };
    for (int i : stress::kEffectSwitches)
        structural.push_back(i);
    for (int i : stress::kLfoShapes)
        structural.push_back(i);
    auto& all = p.getParameters();

    Counters count;
    std::atomic<bool> stop { false };

    std::thread audio([&] {
        std::mt19937 rng(1);
        juce::AudioBuffer<float> buffer(2, 9000);
        juce::MidiBuffer midi;
        midi.ensureSize(4096);
        while (!stop.load())
        {
            const int n = randomBlockSize(rng);
            buffer.setSize(2, n, false, false, true);
            midi.clear();
            for (int e = static_cast<int>(rng() % 4); e > 0; --e)
            {
                const int note = 36 + static_cast<int>(rng() % 48);
                const int at = static_cast<int>(rng() % static_cast<unsigned>(n));
                if (rng() % 2 == 0)
                    midi.addEvent(juce::MidiMessage::noteOn(1, note, static_cast<juce::uint8>(1 + rng() % 127)), at);
                else
                    midi.addEvent(juce::MidiMessage::noteOff(1, note), at);
            }
            if (rng() % 16 == 0)
                midi.addEvent(juce::MidiMessage::pitchWheel(1, static_cast<int>(rng() % 16384)), 0);
            if (rng() % 16 == 0)
                midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, static_cast<int>(rng() % 128)), 0);
            if (p.engine->loading.load() != 0)
                ++count.swapBlocks;
            p.processBlock(buffer, midi);
            const float peak = stress::checkBlock(buffer, n, stress::kRandomSettingsBound);
            if (peak < 0.0f)
                ++count.badBlocks;
            else if (peak > 1.0e-4f)
                ++count.soundingBlocks;
            ++count.blocks;
            count.samples += n;
            // A host's audio thread waits for its device between blocks; the
            // loaders' hand-over relies on those gaps.
            if (rng() % 2 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });

    std::thread automation([&] {
        std::mt19937 rng(2);
        while (!stop.load())
        {
            const float value = static_cast<float>(rng() % 10001) / 10000.0f;
            if (rng() % 2 == 0)
                stress::setIndex(p, structural[rng() % structural.size()], value);
            else
                all[static_cast<int>(rng() % static_cast<unsigned>(all.size()))]->setValueNotifyingHost(value);
            ++count.parameterChanges;
        }
    });

    std::thread programsAndState([&] {
        std::mt19937 rng(3);
        juce::MemoryBlock state;
        while (!stop.load())
        {
            switch (rng() % 4)
            {
                case 0:
                    p.setCurrentProgram(static_cast<int>(rng() % 8 == 0 ? rng() % 128 : rng() % 4));
                    ++count.programSelections;
                    break;
                case 1:
                    p.getStateInformation(state);
                    ++count.stateSaves;
                    break;
                case 2:
                    if (state.getSize() > 0)
                    {
                        p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
                        ++count.stateRestores;
                    }
                    break;
                default:
                    p.setStateInformation(firstState.getData(), static_cast<int>(firstState.getSize()));
                    ++count.stateRestores;
                    break;
            }
            // Swaps silence the blocks while they run; pauses between them
            // leave the audio thread time to play what was swapped in.
            std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 4));
        }
    });

    std::thread fileWork([&] {
        std::mt19937 rng(4);
        while (!stop.load())
        {
            bool ok = true;
            switch (rng() % 6)
            {
                case 0: p.importInstrumentFile(instruments.one()); ++count.imports; break;
                case 1: p.importInstrumentFile(instruments.two()); ++count.imports; break;
                case 2: ok = p.loadPatchFile(patchIn); ++count.fileLoads; break;
                case 3: ok = p.loadBankFile(bankIn); ++count.fileLoads; break;
                case 4: ok = p.savePatchFile(patchOut); ++count.fileSaves; break;
                default: ok = p.saveBankFile(bankOut); ++count.fileSaves; break;
            }
            if (!ok)
                ++count.failedFileOperations;
            std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 6));
        }
    });

    // This thread is the message thread: it runs the timer that selects the
    // programs "Preset" automation asked for.
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::duration<double>(stressSeconds());
    while (std::chrono::steady_clock::now() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    stop = true;
    for (auto* t : { &audio, &automation, &programsAndState, &fileWork })
        t->join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("stress: %.1f s, %ld blocks (%ld sounding, %ld during swaps, %ld samples), %ld parameter changes, %ld program selections, "
                "%ld state saves, %ld state restores, %ld imports, %ld file loads, %ld file saves\n",
                elapsed, count.blocks.load(), count.soundingBlocks.load(), count.swapBlocks.load(),
                count.samples.load(), count.parameterChanges.load(),
                count.programSelections.load(), count.stateSaves.load(), count.stateRestores.load(),
                count.imports.load(), count.fileLoads.load(), count.fileSaves.load());
    ::testing::Test::RecordProperty("blocks", std::to_string(count.blocks.load()));
    ::testing::Test::RecordProperty("parameterChanges", std::to_string(count.parameterChanges.load()));

    EXPECT_EQ(count.badBlocks.load(), 0) << "blocks with NaN, Inf, denormals or runaway levels";
    EXPECT_EQ(count.failedFileOperations.load(), 0);
    EXPECT_GT(count.blocks.load(), 10);
    EXPECT_GT(count.soundingBlocks.load(), 0) << "the stress must exercise sounding voices too";
    EXPECT_GT(count.programSelections.load(), 0);
    EXPECT_GT(count.stateRestores.load(), 0);
    EXPECT_GT(count.imports.load(), 0);
    EXPECT_EQ(p.engine->loading.load(), 0);
    platform::setErrorHandler({});
}
