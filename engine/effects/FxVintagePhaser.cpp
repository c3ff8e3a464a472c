// Phaser, flanger and chorus.
#include "FxVintagePhaser.h"
#include "../Dsp.h"

#include "../Vorn.h"

#include <cmath>

namespace
{
constexpr double kTwoPi = 6.283185307179586476925;

using dsp::flushed;
} // namespace

// Only the base-class rate is set here; the embedded delay gets a rate only through
// setSampleRate().
FxVintagePhaser::FxVintagePhaser()
{
    Module::setSampleRate(44100.0f);
}

FxVintagePhaser::~FxVintagePhaser() = default;

void FxVintagePhaser::setSampleRate(float newRate)
{
    Module::setSampleRate(newRate);
    delay.setSampleRate(double(newRate));
}

// Clears the LFO phase and, per channel, all eight stage memories and the fed-back output w; the
// delay's state is left as it is.
void FxVintagePhaser::reset()
{
    lfoPhase = 0;
    for (auto& channel : stageMemories)
        for (float& m : channel)
            m = 0.0f;
}

void FxVintagePhaser::setParameter(float value, int kind)
{
    // A NaN value fails both tests and becomes 0.
    const float v = value >= 0.0f ? (value <= 1.0f ? value : 1.0f) : 0.0f;

    switch (kind)
    {
        case kindRate:
            // Exponential map: v=0 gives 0.05, v=0.5 gives 1, v=1 gives 20.
            rate = float(0.05 * std::pow(400.0, double(v)));
            delay.setRate(rate);
            break;
        case kindCentre:
            // 200 at v=0, 1000 at v=0.5, 5000 at v=1; the same knob sets the delay's smoothing.
            centre = 200.0 * std::pow(25.0, double(v));
            delay.setSmoothing(v);
            break;
        case kindFeedback:
            feedback = 0.98f * v;
            delay.setFeedback(v);
            break;
        case kindAmount:
            wetGain = v;
            dryGain = 1.0f - v;
            delay.setMix(v);
            break;
        case kindDepth:
            depth = v;
            delay.setDepth(v);
            break;
        case kindType:
        {
            // v=1 gives 6 and v=0.5 gives 3.05, so 3; types 0..2 keep whatever delay settings an
            // earlier flanger or chorus type left.
            const int newType = int(6.1f * v);
            // Flangers and choruses differ in delay time and the sign of the
            // delayed signal; the phaser types leave the lines as they are.
            switch (newType)
            {
                case 3:
                    delay.setDelayTime(0.1f);
                    delay.setPolarity(0.0f);
                    break;
                case 4:
                    delay.setDelayTime(0.1f);
                    delay.setPolarity(1.0f);
                    break;
                case 5:
                    delay.setDelayTime(0.2f);
                    delay.setPolarity(0.0f);
                    break;
                case 6:
                    delay.setDelayTime(0.3f);
                    delay.setPolarity(0.0f);
                    break;
                default:
                    break;
            }
            type = newType;
            break;
        }
        default:
            break;
    }
}

void FxVintagePhaser::process(float* left, float* right, int numSamples)
{
    if (numSamples <= 0)
        return;

    const int currentType = type;
    if (currentType >= 3)
    {
        delay.process(left, right, numSamples);
        return;
    }

    // phase >> 21 keeps the top 11 bits, so the sine table is read at 0..2047.
    const uint32_t inc = uint32_t(int(rate * phaseScale));
    const double centreHz = centre;
    // For example, depth 1, centre 1000 and lfo 1 give 1000 + 750 = 1750.
    const double sweep = double(depth) * centreHz * 0.75;
    const double omegaScale = -kTwoPi / sampleRate;
    const float fb = feedback;
    const float wet = wetGain, dry = dryGain;
    // Stages that run and the stage whose output is the chain output.
    const int stages = currentType == 2 ? 8 : 6;
    // Type 0 runs 6 stages but takes w after stage 4; types 1 and 2 take the last stage. Memories
    // of stages that do not run keep their old values.
    const int tap = currentType == 0 ? 4 : stages;

    float* channels[2] = { left, right };
    for (int ch = 0; ch < 2; ++ch)
    {
        float* samples = channels[ch];
        float m[8];
        for (int k = 0; k < 8; ++k)
            m[k] = stageMemories[ch][k];
        float w = stageMemories[ch][8];
        // Both channels start from the same phase, so they sweep together; the shared phase
        // advances once, after both channels.
        uint32_t phase = lfoPhase;

        for (int i = 0; i < numSamples; ++i)
        {
            const float lfo = lfoSineShape[phase >> 21];
            phase += inc;
            // One-pole coefficient: at 1000 Hz and 44100 Hz, exp(-0.1425) ≈ 0.867 gives F ≈ 0.133.
            const double F = 1.0 - std::exp(omegaScale * (centreHz + sweep * double(lfo)));

            const float x = samples[i];
            float d = x - fb * w;
            for (int k = 0; k < stages; ++k)
            {
                const float lp = float(m[k] + F * (d - m[k]));
                d = d - lp - m[k];
                m[k] = flushed(lp);
                if (k + 1 == tap)
                    w = flushed(d);
            }
            // At amount 0.5 this is x + 0.5·w; at amount 1 it is x + w.
            samples[i] = (x + w) * wet + x * dry;
        }

        for (int k = 0; k < 8; ++k)
            stageMemories[ch][k] = flushed(m[k]);
        stageMemories[ch][8] = flushed(w);
    }

    // Unsigned wrap makes this equal to adding inc once per sample.
    lfoPhase += inc * uint32_t(numSamples);
}
