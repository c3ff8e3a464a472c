// The drive and the two EQ bands: the first stages of the effect chain, run in
// place on the main pair. Coefficients are recomputed once per block from the
// current settings; only the drive's dry/wet mix is ramped.
#include "Vorn.h"
#include "Dsp.h"

#include <cmath>

namespace
{
using dsp::flushed;

// The settings may come from a stored program; NaN or an out-of-range value
// must not reach a recursion.
inline float clampToRange(float v, float lo, float hi)
{
    if (! (v >= lo))
        return lo;
    return v > hi ? hi : v;
}

// base^d as exp(ln(base) * d), in double.
inline double powerOf(double base, float d)
{
    return std::exp(std::log(base) * double(d));
}

// One-pole filter y = b0 x + b1 x1 - a1 y1 with its two memories.
struct OnePole
{
    float b0, b1, a1;

    // The stored output is flushed every sample, so a decaying tail reaches
    // exactly 0 without passing through denormal values.
    float run(float x, float& x1, float& y1) const
    {
        const float y = b0 * x + b1 * x1 - a1 * y1;
        x1 = x;
        y1 = flushed(y);
        return y;
    }
};
} // namespace

void Vorn::processDrive(float* left, float* right, int numSamples)
{
    if (numSamples <= 0)
        return;

    // One snapshot per block: the setters may change these at any time.
    const int type = distType;
    if (type < 0 || type > 8)
        return;
    const float colour = clampToRange(distColour, 0.0f, 1.0f);
    const float drive = clampToRange(distDrive, 0.0f, 1.0f);
    const float amount = clampToRange(distAmount, 0.0f, 1.0f);

    const bool highPass = (type & 1) != 0;

    // Tone filter of the block.
    float a1 = 0.0f, b0 = 1.0f, b1 = 0.0f;
    if (highPass)
    {
        highPassCoefficients(float(std::pow(2000.0, double(colour))), &a1, &b0);
        b1 = -b0;
    }
    else if (colour > 0.999f)
    {
        b0 = 1.0f;
        b1 = 0.0f;
        a1 = 0.0f;
    }
    else
    {
        lowPassCoefficients(float(std::pow(200.0, double(colour))) * 100.0f, &a1, &b0);
        b1 = b0;
    }
    distToneB0 = b0;
    distToneB1 = b1;
    distToneA1 = a1;
    const OnePole tone { b0, b1, a1 };

    // The shaper's input gain.
    float f = 1.0f;
    float k = 1.0f;
    float dcB = 1.0f, dcE = 0.0f;
    switch (type)
    {
        case 0:
        case 1:
            // Both powers are single precision, and so is their quotient.
            f = float(powerOf(64.0, drive));
            k = float(powerOf(16.0, drive)) / f;
            break;
        case 2:
        case 3:
            f = float(powerOf(64.0, drive));
            break;
        case 4:
        case 5:
            f = float(0.5 * powerOf(64.0, drive));
            break;
        case 6:
        case 7:
            f = float(0.25 * powerOf(16.0, drive));
            break;
        default:
            f = float(0.25 * powerOf(64.0, drive));
            highPassCoefficients(5.0f, &dcE, &dcB);
            break;
    }
    const float inverseF = 1.0f / f;

    // Mix gains: jump on the first block after a reset, else a linear ramp.
    const float dryTarget = 1.0f - amount;
    const float wetTarget = amount;
    if (distDryGain < 0.0f)
    {
        distDryGain = dryTarget;
        distWetGain = wetTarget;
    }
    const float dryStart = distDryGain;
    const float wetStart = distWetGain;
    const float dryStep = (dryTarget - dryStart) / float(numSamples);
    const float wetStep = (wetTarget - wetStart) / float(numSamples);

    // 0.25 / (1 - e^-2): the valve curve's value at its bias, so it passes 0 at 0.
    const double valveOffset = 0.25 / (1.0 - std::exp(-2.0));

    float* channels[2] = { left, right };
    for (int ch = 0; ch < 2; ++ch)
    {
        float* samples = channels[ch];
        float s0 = distState[ch][0], s1 = distState[ch][1];
        float s2 = distState[ch][2], s3 = distState[ch][3];
        float dry = dryStart, wet = wetStart;

        for (int i = 0; i < numSamples; ++i)
        {
            const float x = samples[i];
            float z = 0.0f;
            switch (type)
            {
                case 0:
                case 1:
                {
                    const float j = float(double(k) * std::tanh(double(f * x)));
                    z = tone.run(j, s0, s1);
                    break;
                }
                case 2:
                case 3:
                {
                    const double xd = double(x);
                    const double o = xd >= 0.0
                        ? 0.25 * (1.0 - std::pow(10.0, -double(f) * xd) * (1.0 - xd))
                        : -0.25 * (1.0 - std::pow(10.0, double(f) * xd) * (xd + 1.0));
                    const float y = float(double(b0) * o + b1 * s0 - a1 * s1);
                    s0 = float(o);
                    s1 = flushed(y);
                    z = tone.run(y, s2, s3);
                    break;
                }
                case 4:
                case 5:
                {
                    const float in = f * x + 0.25f;
                    const double m = (in > -0.0001f && in < 0.0001f)
                        ? 0.125
                        : double(in) / (1.0 - std::exp(-8.0 * double(in)));
                    const float a = float(m - valveOffset) * inverseF;
                    const float y = flushed(tone.run(a, s0, s1));
                    s1 = y;
                    z = tone.run(y, s2, s3);
                    break;
                }
                case 6:
                case 7:
                {
                    const float y = flushed(tone.run(f * x, s0, s1));
                    s1 = y;
                    z = tone.run(y, s2, s3);
                    break;
                }
                default:
                {
                    const float y = tone.run(x, s0, s1);
                    float j = f * y;
                    if (j > 1.0f / 3.0f)
                    {
                        if (j < 2.0f / 3.0f)
                        {
                            const float t = 2.0f - 3.0f * j;
                            j = (3.0f - t * t) / 6.0f;
                        }
                        else
                        {
                            j = 0.5f;
                        }
                    }
                    const float s = j * inverseF;
                    z = dcB * (s - s2) - dcE * s3;
                    s2 = s;
                    s3 = flushed(z);
                    break;
                }
            }

            samples[i] = x * dry + wet * z;
            dry += dryStep;
            wet += wetStep;
        }

        distState[ch][0] = flushed(s0);
        distState[ch][1] = flushed(s1);
        distState[ch][2] = flushed(s2);
        distState[ch][3] = flushed(s3);
    }

    distDryGain = dryTarget;
    distWetGain = wetTarget;
}

void Vorn::processEqBand(int band, float* left, float* right, int numSamples)
{
    if (numSamples <= 0 || band < 0 || band > 1)
        return;

    const int type = eqType[band];
    if (type > 2)
        return;
    const float F = clampToRange(eqFreq[band], 10.0f, 10000.0f);
    const float Q = clampToRange(eqQ[band], 0.1f, 10.0f);
    const float G = clampToRange(eqGain[band], 0.1f, 10.0f);

    float* channels[2] = { left, right };
    if (type == 0)
    {
        float b0 = 1.0f, c = 0.0f, b2 = 0.0f, a2 = 0.0f;
        peakingCoefficients(double(F), double(G), double(Q), &b0, &c, &b2, &a2);

        for (int ch = 0; ch < 2; ++ch)
        {
            float* samples = channels[ch];
            float* state = eqState[band][ch];
            float x1 = state[0], y1 = state[1], x2 = state[2], y2 = state[3];
            for (int i = 0; i < numSamples; ++i)
            {
                const float x = samples[i];
                // Grouped so that unity gain (b0 = 1, b2 = a2) passes the
                // signal bit for bit.
                const float y = b0 * x + (c * (x1 - y1) + (b2 * x2 - a2 * y2));
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = flushed(y);
                samples[i] = y;
            }
            state[0] = flushed(x1);
            state[1] = flushed(y1);
            state[2] = flushed(x2);
            state[3] = flushed(y2);
        }
        return;
    }

    float a1 = 0.0f, b0 = 1.0f, b1 = 0.0f;
    if (type == 1)
        lowShelfCoefficients(F, G, &a1, &b0, &b1);
    else
        highShelfCoefficients(F, G, &a1, &b0, &b1);
    const OnePole shelf { b0, b1, a1 };

    for (int ch = 0; ch < 2; ++ch)
    {
        float* samples = channels[ch];
        float* state = eqState[band][ch];
        float x1 = state[0], y1 = state[1];
        for (int i = 0; i < numSamples; ++i)
            samples[i] = shelf.run(samples[i], x1, y1);
        state[0] = flushed(x1);
        state[1] = flushed(y1);
        state[2] = flushed(state[2]);
        state[3] = flushed(state[3]);
    }
}
