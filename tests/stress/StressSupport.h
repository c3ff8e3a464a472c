#pragma once

// Shared pieces of the stress, sweep, state and real-time tests: instruments
// made by our own writers, processors that sound, and block rendering with
// the checks every block must pass.

#include "KorvaniAudioProcessor.h"
#include "resources/HostParameterTable.h"

#include "ErrorBox.h"
#include "Random.h"
#include "SfzWriter.h"
#include "WavWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace stress
{
// Largest sample magnitude any test accepts as "bounded": the output gain
// reaches +12 dB and the drive, resonance and effects add some more, but a
// runaway filter or feedback loop goes far beyond it.
constexpr float kBound = 64.0f;

// The same for random settings at their extremes with up to 40 voices: full
// volume, both EQ bands boosting and a resonant filter can legitimately sum
// past kBound (peaks up to about 116 were seen). A runaway loop still grows
// without end and passes this long before it reaches Inf.
constexpr float kRandomSettingsBound = 100000.0f;

// A fresh folder below the temporary folder, removed with its contents.
struct TempFolder
{
    // Test processes run side by side: a unique name, never one that another
    // process could also have found free.
    TempFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("korvani-stress-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }
    std::string path(const char* name) const { return folder.getChildFile(name).getFullPathName().toStdString(); }
    juce::File folder;
};

// Two instruments in one folder: "one.sfz" (a looped mono sine over the whole
// keyboard) and "two.sfz" (a stereo 24-bit zone per octave half, velocity
// split), so that swapping between them really changes the zones.
struct Instruments
{
    Instruments()
    {
        using namespace wavwriter;
        WavSpec looped;
        const uint32_t frames = 4410;
        std::vector<int16_t> sine(frames);
        for (uint32_t i = 0; i < frames; ++i)
            sine[i] = static_cast<int16_t>(20000.0 * std::sin(2.0 * 3.14159265358979 * 441.0 * i / 44100.0));
        looped.data = pcm16(sine);
        looped.withLoop = true;
        looped.loopStart = 100;
        looped.loopEnd = frames - 1;
        WavSpec stereo;
        stereo.channels = 2;
        stereo.bitsPerSample = 24;
        std::vector<int32_t> pair(2 * 8000);
        for (size_t i = 0; i < pair.size(); ++i)
            pair[i] = static_cast<int32_t>(3000000.0 * std::sin(0.05 * double(i / 2)) * (i % 2 == 0 ? 1.0 : -0.5));
        stereo.data = pcm24(pair);
        ok = writeFile(tmp.path("loop.wav"), makeWav(looped)) && writeFile(tmp.path("pair.wav"), makeWav(stereo))
             && sfzwriter::writeText(tmp.path("one.sfz"),
                                     sfzwriter::region("sample=loop.wav lokey=0 hikey=127 pitch_keycenter=69 "
                                                       "loopmode=loop_continuous loopstart=100 loopend=4400"))
             && sfzwriter::writeText(tmp.path("two.sfz"),
                                     sfzwriter::region("sample=pair.wav lokey=0 hikey=63 lovel=0 hivel=80")
                                         + sfzwriter::region("sample=loop.wav lokey=0 hikey=63 lovel=81 hivel=127")
                                         + sfzwriter::region("sample=pair.wav lokey=64 hikey=127 tune=30 volume=-3"));
    }
    juce::String one() const { return tmp.path("one.sfz"); }
    juce::String two() const { return tmp.path("two.sfz"); }
    TempFolder tmp;
    bool ok = false;
};

inline juce::RangedAudioParameter* byIndex(KorvaniAudioProcessor& p, int index)
{
    return p.parameters.getParameter(juce::String(index));
}

// Sets an engine index's host parameter as automation would.
inline void setIndex(KorvaniAudioProcessor& p, int index, float value)
{
    if (auto* param = byIndex(p, index))
        param->setValueNotifyingHost(value);
}

// The normalised value that selects item k of a choice list of n items.
inline float choice(int k, int n)
{
    return n <= 1 ? 0.0f : static_cast<float>(k) / static_cast<float>(n - 1);
}

// Engine indices of the switches and choices that change the voices' or the
// effects' structure; the stress test hits them more often than the rest.
constexpr int kLfoShapes[] = { 33, 42, 51 };
constexpr int kFilterType = 126;
constexpr int kMono = 127;
constexpr int kArpOn = 115;
constexpr int kArpSync = 114;
constexpr int kArpMode = 125;
constexpr int kArpSteps = 320;
constexpr int kEffectSwitches[] = { 116, 117, 118, 119, 120, 121 };   // phaser, delay, reverb, drive, EQ 1, EQ 2
constexpr int kDistType = 97;
constexpr int kEq1Type = 101;
constexpr int kEq2Type = 106;
constexpr int kPhaserType = 79;
constexpr int kDelayType = 85;
constexpr int kReverbType = 91;
constexpr int kPolyphony = 321;
constexpr int kVolume = 74;

// Every effect on with audible settings, the arpeggiator on, the LFOs on
// the filter, the pitch and the pan through the matrix.
inline void everythingOn(KorvaniAudioProcessor& p)
{
    for (int s : kEffectSwitches)
        setIndex(p, s, 1.0f);
    setIndex(p, kArpOn, 1.0f);
    setIndex(p, 99, 0.6f);    // drive
    setIndex(p, 100, 0.5f);   // drive amount
    setIndex(p, 104, 0.8f);   // EQ 1 gain
    setIndex(p, 109, 0.2f);   // EQ 2 gain
    setIndex(p, 83, 0.7f);    // phaser amount
    setIndex(p, 82, 0.6f);    // phaser feedback
    setIndex(p, 87, 0.7f);    // delay feedback
    setIndex(p, 88, 0.6f);    // delay amount
    setIndex(p, 94, 0.6f);    // reverb amount
    setIndex(p, 29, 0.8f);    // filter resonance
    setIndex(p, kFilterType, choice(1, 6));
    // The three LFOs on cutoff, fine pitch and pan (slots 1..3: source rows
    // 12..14 "LFO n", destination rows 5, 27 and 29).
    const int destinations[3] = { 5, 27, 29 };
    for (int k = 0; k < 3; ++k)
    {
        setIndex(p, 128 + k, static_cast<float>(12 + k) / 23.0f);
        setIndex(p, 192 + k, static_cast<float>(destinations[k]) / 31.0f);
        setIndex(p, 160 + k, 0.9f);
    }
}

// A processor with an instrument imported, prepared at `rate`.
inline std::unique_ptr<KorvaniAudioProcessor> makeSounding(const juce::String& sfz, double rate, int maxBlock = 512)
{
    auto p = std::make_unique<KorvaniAudioProcessor>();
    p->importInstrumentFile(sfz);
    platform::seedRand15(7);
    p->prepareToPlay(rate, maxBlock);
    return p;
}

// Checks one block: every sample finite, no denormal, within kBound.
// Returns the block's peak, or -1 when a check failed.
inline float checkBlock(const juce::AudioBuffer<float>& b, int n, float bound = kBound)
{
    float m = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        const float* x = b.getReadPointer(c);
        for (int i = 0; i < n; ++i)
        {
            if (!std::isfinite(x[i]) || std::fpclassify(x[i]) == FP_SUBNORMAL || std::abs(x[i]) > bound)
                return -1.0f;
            m = std::max(m, std::abs(x[i]));
        }
    }
    return m;
}

// Renders `total` samples in blocks of `block`, a chord at the start and its
// release at 3/4; returns the peak, or -1 when any block failed checkBlock.
inline float renderChecked(KorvaniAudioProcessor& p, int total, int block, const std::vector<int>& chord = { 48, 60, 67 })
{
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    const int release = total * 3 / 4;
    float peakSeen = 0.0f;
    for (int done = 0; done < total; done += block)
    {
        const int n = std::min(block, total - done);
        buffer.setSize(2, n, false, false, true);
        midi.clear();
        if (done == 0)
            for (int note : chord)
                midi.addEvent(juce::MidiMessage::noteOn(1, note, static_cast<juce::uint8>(100)), 0);
        if (release >= done && release < done + n)
            for (int note : chord)
                midi.addEvent(juce::MidiMessage::noteOff(1, note), release - done);
        p.processBlock(buffer, midi);
        const float m = checkBlock(buffer, n);
        if (m < 0.0f)
            return -1.0f;
        peakSeen = std::max(peakSeen, m);
    }
    return peakSeen;
}
} // namespace stress
