// Case 6: the whole plug-in through processBlock with MIDI, beside the same
// engine work driven directly, so the processor's own share shows.

#include "BenchHarness.h"
#include "EngineScenes.h"
#include "KorvaniAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <cstring>

using namespace scenes;

namespace bench
{
namespace
{
// The same list as fullLoadSettings(true), so the engine does case 3's work.
Settings caseSixSettings()
{
    return concat({ voiceBasics(), filterSettings(5, 0.35f, 0.75f, 0.45f, 0.5f), lfoMatrixSettings(),
                    allEffectsSettings() });
}
} // namespace

void runPluginCase(const Config& config)
{
    // Keeps the JUCE runtime initialised for the whole case.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    Instrument instrument;

    // The difference across construction is the heap one processor instance takes.
    const double heapBefore = heapBytes();
    auto processor = std::make_unique<KorvaniAudioProcessor>();
    const double heapProcessor = heapBytes() - heapBefore;
    // The rate and block size are given to the processor before prepareToPlay.
    processor->setRateAndBufferSizeDetails(kRate, kBlock);
    processor->prepareToPlay(kRate, kBlock);

    // The settings go straight to the engine rather than through the processor. The generator is
    // seeded with the same value Scene uses.
    Vorn& engine = *processor->engine;
    platform::seedRand15(kSeed);
    for (const auto& s : caseSixSettings())
        engine.setParameter(s.first, s.second);
    // The zones are borrowed and detached again before the processor is released.
    engine.regions = instrument.zones.data();
    engine.regionCount = int32_t(instrument.zones.size());

    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    // All the note-ons sit at sample 0 of one buffer and sound from this single untimed block.
    for (int i = 0; i < kPlayableVoices; ++i)
        midi.addEvent(juce::MidiMessage::noteOn(1, fullLoadKey(i), juce::uint8(60 + (i * 37) % 68)), 0);
    processor->processBlock(buffer, midi);

    // Every block carries MIDI: a bend and a wheel move, and every 16th
    // block one key is struck again (off, then on). The same instance is
    // also driven straight through Vorn::processBlock with the same input,
    // so the difference is the processor's own share.
    int block = 0;
    // block is shared with engineRun, so the event pattern carries on across both runs. For
    // example, block 32 re-strikes fullLoadKey(2) = 30 + 106 % 54 = 82.
    auto pluginRun = [&](int samples)
    {
        for (int done = 0; done < samples; done += kBlock, ++block)
        {
            midi.clear();
            midi.addEvent(juce::MidiMessage::pitchWheel(1, 8192 + (block % 64) * 16), 3);
            midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 40 + block % 40), 10);
            if (block % 16 == 0)
            {
                const int key = fullLoadKey((block / 16) % kPlayableVoices);
                midi.addEvent(juce::MidiMessage::noteOff(1, key), 20);
                midi.addEvent(juce::MidiMessage::noteOn(1, key, juce::uint8(90)), 21);
            }
            processor->processBlock(buffer, midi);
        }
    };
    auto queue = [&](int status, int note, int velocity)
    {
        // The event offset is left at 0 by the memset, so each event starts at the top of the next
        // block.
        NoteEvent& e = engine.events[engine.eventCount++];
        std::memset(&e, 0, sizeof(e));
        e.status = uint8_t(status);
        e.note = uint8_t(note);
        e.velocity = uint8_t(velocity);
    };
    auto engineRun = [&](int samples)
    {
        // Flush-to-zero is also set for the direct run, for the duration of this lambda.
        juce::ScopedNoDenormals noDenormals;
        for (int done = 0; done < samples; done += kBlock, ++block)
        {
            // Bend and wheel are written straight into the engine, taking the place of the MIDI
            // messages pluginRun sends.
            engine.pitchBend = double((block % 64) * 16) / 8192.0;
            engine.modWheelTarget = double(40 + block % 40) / 127.0;
            if (block % 16 == 0)
            {
                const int key = fullLoadKey((block / 16) % kPlayableVoices);
                queue(0x80, key, 0);
                queue(0x90, key, 90);
            }
            engine.processBlock(buffer.getWritePointer(0), buffer.getWritePointer(1), kBlock, 120.0f);
        }
    };

    // Alternating runs, so that both see the same machine.
    const int samples = std::max(kBlock, int(config.seconds * kRate));
    // Only the plug-in path is warmed up; both paths share the same engine and voices.
    pluginRun(std::max(kBlock, int(config.warmUp * kRate)));
    std::vector<double> viaPlugin, viaEngine;
    for (int r = 0; r < config.repetitions; ++r)
    {
        double start = threadSeconds();
        pluginRun(samples);
        viaPlugin.push_back((threadSeconds() - start) * 1e9 / samples);
        start = threadSeconds();
        engineRun(samples);
        viaEngine.push_back((threadSeconds() - start) * 1e9 / samples);
    }
    const Stats plugin = summarise(viaPlugin);
    const Stats direct = summarise(viaEngine);

    std::printf("case 6: the plug-in's processBlock with MIDI, 40 voices and every effect as in case 3 (%d active)\n",
                [&] { int n = 0; for (int i = 0; i < kVoiceSlots; ++i) n += engine.voices[i].active != 0; return n; }());
    printRealTime("KorvaniAudioProcessor::processBlock", plugin);
    printRealTime("the same through Vorn::processBlock", direct);
    // The difference of the two medians. For example, 520 ns through the plug-in and 500 ns direct
    // prints 20.0.
    std::printf("  %-44s %9.1f ns/sample\n", "the processor's share", plugin.median - direct.median);
    std::printf("  memory: one plug-in instance (processor, parameters, engine) %.2f MB of heap\n",
                heapProcessor / 1e6);

    engine.regions = nullptr;
    engine.regionCount = 0;
    // Called before the processor goes out of scope, after the borrowed zones have been detached.
    processor->releaseResources();
}
} // namespace bench
