#pragma once

// Fixed engine set-ups shared by the render fingerprints (tests/engine) and
// the benchmark: generated zones, the "Init Patch" values plus a few
// overrides, and a fixed note script. Everything here is deterministic once
// the process-wide random generator is seeded, so two runs of one scene give
// the same bits.

#include "Random.h"
#include "Vorn.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace scenes
{
constexpr double kPi = 3.14159265358979323846;
constexpr float kRate = 48000.0f;
constexpr uint32_t kSeed = 12345u;

// Normalised values that pick a row of the modulation source and destination
// lists (the engine maps value v to row int(23 v + 0.001) and int(31 v)).
inline float sourceRow(int row) { return float(row) / 23.0f; }
inline float destinationRow(int row) { return (float(row) + 0.5f) / 31.0f; }
// Slot amount a (-1..1, steps of 0.01) as its normalised value.
inline float amountValue(double a) { return float((a + 1.0) * 0.5 + 0.001); }

using Settings = std::vector<std::pair<int, float>>;

// Small deterministic noise, independent of the engine's generator.
struct Lcg
{
    uint32_t state;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return float(int32_t(state >> 8) - (1 << 23)) / float(1 << 23);
    }
};

// Two zones: a looped stereo tone for keys 0..83 (a fractional loop end,
// data at 44.1 kHz so every note resamples) and a mono one-shot for keys
// 84..127 that ends while notes still hold.
class Instrument
{
public:
    Instrument()
    {
        Lcg noise { 99u };
        const int toneFrames = 22050;
        tone.resize(size_t(toneFrames) * 2);
        for (int i = 0; i < toneFrames; ++i)
        {
            const double t = double(i) / 44100.0;
            double l = 0.0, r = 0.0;
            for (int h = 1; h <= 8; ++h)
            {
                l += std::sin(2.0 * kPi * 261.6256 * h * t) / h;
                r += std::sin(2.0 * kPi * 261.6256 * 1.003 * h * t + 0.3 * h) / h;
            }
            tone[size_t(2 * i)] = float(0.4 * l) + 0.02f * noise.next();
            tone[size_t(2 * i + 1)] = float(0.4 * r) + 0.02f * noise.next();
        }
        const int shotFrames = 9000;
        shot.resize(size_t(shotFrames));
        for (int i = 0; i < shotFrames; ++i)
        {
            const double t = double(i) / 48000.0;
            shot[size_t(i)] = float(0.7 * std::exp(-t * 6.0) * std::sin(2.0 * kPi * 1046.5 * t)) + 0.05f * noise.next();
        }

        Region looped;
        looped.samples = tone.data();
        looped.frameCount = toneFrames;
        looped.channelCount = 2;
        looped.sampleRate = 44100.0;
        looped.looped = 1;
        looped.loopStart = 1000.0;
        looped.loopEnd = 21000.5;
        looped.loKey = 0;
        looped.hiKey = 83;
        looped.keyCenter = 60;
        zones.push_back(looped);

        Region oneShot;
        oneShot.samples = shot.data();
        oneShot.frameCount = shotFrames;
        oneShot.channelCount = 1;
        oneShot.sampleRate = 48000.0;
        oneShot.gain = 0.8f;
        oneShot.loKey = 84;
        oneShot.hiKey = 127;
        oneShot.keyCenter = 96;
        zones.push_back(oneShot);
    }

    std::vector<float> tone, shot;
    std::vector<Region> zones;
};

// An engine at 48 kHz with the "Init Patch" applied as the processor applies
// a program, then `settings`, and the instrument's zones borrowed.
class Scene
{
public:
    Scene(Instrument& instrument, const Settings& settings) : engine(std::make_unique<Vorn>())
    {
        platform::seedRand15(kSeed);
        engine->setSampleRate(kRate);
        const Patch& init = engine->bank[0];
        for (int i = 0; i < kEngineIndexCount; ++i)
            if (i != 322)
                engine->setParameter(i, init.values[i]);
        for (const auto& s : settings)
            engine->setParameter(s.first, s.second);
        engine->regions = instrument.zones.data();
        engine->regionCount = int32_t(instrument.zones.size());
        engine->rexSliceCount = 0;
    }

    ~Scene()
    {
        engine->regions = nullptr;
        engine->regionCount = 0;
    }

    void noteOn(int note, int velocity, int offset = 0)
    {
        if (engine->arpOn != 0)
        {
            // As the processor does: held keys feed the arpeggiator, whose
            // clock restarts with the first key.
            bool anyHeld = false;
            for (auto v : engine->arpHeldNotes)
                anyHeld = anyHeld || v != 0;
            if (! anyHeld)
            {
                engine->arpTickPhase = 0.0;
                engine->arpRestartOffset = offset;
                engine->arpTickCount = 0;
            }
            engine->arpHeldNotes[note] = uint8_t(velocity);
            return;
        }
        queue(0x90, note, velocity, offset);
    }

    void noteOff(int note, int offset = 0)
    {
        if (engine->arpOn != 0)
            engine->arpHeldNotes[note] = 0;
        queue(0x80, note, 0, offset);
    }

    void queue(int status, int note, int velocity, int offset)
    {
        if (engine->eventCount >= kMaxEvents)
            return;
        NoteEvent& e = engine->events[engine->eventCount++];
        std::memset(&e, 0, sizeof(e));
        e.offset = offset;
        e.status = uint8_t(status);
        e.note = uint8_t(note);
        e.velocity = uint8_t(velocity);
    }

    void process(float* left, float* right, int n, float tempo = 120.0f)
    {
        engine->processBlock(left, right, n, tempo);
    }

    std::unique_ptr<Vorn> engine;
};

// ---- settings ----

// Envelopes and a voice count shared by every scene: a short attack, a
// sustain below full level, a release long enough to overlap notes.
inline Settings voiceBasics()
{
    return {
        { 18, 0.08f }, { 19, 0.5f }, { 20, 0.8f }, { 21, 0.35f },   // amp A D S R
        { 22, 0.15f }, { 23, 0.45f }, { 24, 0.4f }, { 25, 0.4f },   // filter A D S R
        { 57, 0.2f }, { 58, 0.5f }, { 59, 0.5f }, { 60, 0.5f },     // mod A D S R
        { 321, 1.0f },                                               // 40 voices
        { 74, 0.5f },                                                // volume 1.0
    };
}

inline Settings filterSettings(int type, float cutoff, float resonance, float envAmount, float keyTrack)
{
    return { { 126, float(type) / 5.0f }, { 28, cutoff }, { 29, resonance }, { 30, envAmount }, { 26, keyTrack } };
}

// Three LFOs of different shapes (falling ramp, soft pulse, sample-and-hold
// with smoothing) and 12 slots reading them, the voice, the wheel and the
// envelopes.
inline Settings lfoMatrixSettings()
{
    Settings s = {
        { 33, 0.0f }, { 34, 0.45f }, { 35, 0.6f },     // LFO 1: ramp, ~2 Hz
        { 42, 0.34f }, { 43, 0.55f }, { 44, 0.3f },    // LFO 2: pulse
        { 51, 1.0f }, { 52, 0.62f }, { 53, 0.4f },     // LFO 3: sample and hold
        { 45, 0.2f },                                   // LFO 2 fade-in
        { 113, 0.6f },                                  // mod wheel
    };
    // source row, destination row, amount
    const int slots[12][2] = {
        { 12, 5 },    // LFO 1 -> cutoff
        { 13, 27 },   // LFO 2 -> pitch fine
        { 14, 29 },   // LFO 3 -> pan
        { 1, 31 },    // velocity -> volume
        { 2, 8 },     // note -> key tracking
        { 15, 30 },   // LFO1*MW -> level (dB)
        { 7, 28 },    // random -> FX dry/wet
        { 21, 7 },    // mod env -> filter env amount
        { 22, 27 },   // filter env -> pitch fine
        { 6, 21 },    // const -> LFO 2 rate
        { 3, 15 },    // mod wheel -> amp decay
        { 23, 10 },   // amp env -> filter decay
    };
    const double amounts[12] = { 0.3, 0.2, 0.6, -0.4, 0.25, 0.15, -0.3, 0.5, 0.1, 0.2, 0.3, -0.2 };
    for (int i = 0; i < 12; ++i)
    {
        s.push_back({ 128 + i, sourceRow(slots[i][0]) });
        s.push_back({ 192 + i, destinationRow(slots[i][1]) });
        s.push_back({ 160 + i, amountValue(amounts[i]) });
    }
    return s;
}

// All six effects: drive, both EQ bands, "Chorus I", the delay and the
// reverb "Cathedral".
inline Settings allEffectsSettings()
{
    return {
        { 97, 0.0f }, { 98, 0.6f }, { 99, 0.4f }, { 100, 0.5f },                   // LP+Crunch
        { 101, 0.0f }, { 102, 0.5f }, { 103, 0.5f }, { 104, 0.7f },                // peaking
        { 106, 1.0f }, { 107, 0.8f }, { 108, 0.5f }, { 109, 0.35f },               // high shelf
        { 79, 5.0f / 6.0f + 0.01f }, { 80, 0.3f }, { 81, 0.5f }, { 82, 0.3f }, { 83, 0.5f }, { 84, 0.6f },
        { 85, 0.0f }, { 86, 0.4f }, { 87, 0.5f }, { 88, 0.3f }, { 89, 0.5f }, { 90, 0.2f },
        { 91, 1.0f }, { 92, 0.5f }, { 93, 0.6f }, { 94, 0.5f }, { 95, 0.1f }, { 96, 0.2f },
        { 116, 1.0f }, { 117, 1.0f }, { 118, 1.0f }, { 119, 1.0f }, { 120, 1.0f }, { 121, 1.0f },
    };
}

inline Settings concat(std::initializer_list<Settings> parts)
{
    Settings out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Keys for the full-load cases: 40 notes over the looped zone's range, so
// every voice resamples at its own ratio.
inline int fullLoadKey(int i) { return 30 + (i * 53) % 54; }
} // namespace scenes
