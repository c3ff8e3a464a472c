// Coefficient and conversion helpers shared by the engine and the effects.
#include "Module.h"

#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;
}

void Module::setSampleRate(float rate)
{
    sampleRate = rate;
    // 2^32 divided by the sample rate is the phase step per hertz. At 48 kHz this is about
    // 89478.5, so a 1 Hz LFO completes one cycle of the 32-bit phase per second. The rate must be
    // nonzero.
    phaseScale = float(4294967296.0 / sampleRate);
}

// Corners are prewarped with the arc tangent, so a corner at or above the
// Nyquist frequency still maps to a finite analogue frequency.
static float prewarp(double fs, float F)
{
    return float(2.0 * fs * std::atan(kPi * double(F) / fs));
}

// Bilinear transform with K = 2 fs, where both coefficients share the denominator w + K. At F = 0,
// w is 0, so a1 = -1 and b0 = 1, and the filter removes only DC.
void Module::highPassCoefficients(float F, float* a1, float* b0) const
{
    const float w = prewarp(sampleRate, F);
    const float K = float(2.0 * sampleRate);
    *a1 = (w - K) / (w + K);
    *b0 = K / (w + K);
}

void Module::lowPassCoefficients(float F, float* a1, float* b0) const
{
    const float w = prewarp(sampleRate, F);
    const float K = float(2.0 * sampleRate);
    *a1 = (w - K) / (w + K);
    *b0 = w / (w + K);
}

void Module::highShelfCoefficients(float F, float G, float* a1, float* b0, float* b1) const
{
    const float w = prewarp(sampleRate, F);
    const float K = float(2.0 * sampleRate);
    // Boost and cut use separate forms. The cut branch divides K by G, so G must not be zero.
    if (G > 1.0f)
    {
        const float d = K + w;
        *b0 = (K * G + w) / d;
        *b1 = (w - K * G) / d;
        *a1 = (w - K) / d;
    }
    else
    {
        const float d = K / G + w;
        *b0 = (K + w) / d;
        *b1 = (w - K) / d;
        *a1 = (w - K / G) / d;
    }
}

void Module::lowShelfCoefficients(float F, float G, float* a1, float* b0, float* b1) const
{
    const float w = float(2.0 * kPi * double(F));
    const float K = float(2.0 * sampleRate);
    if (G > 1.0f)
    {
        const float d = w + K;
        *b0 = (w * G + K) / d;
        *b1 = (w * G - K) / d;
        *a1 = (w - K) / d;
    }
    else
    {
        const float d = w / G + K;
        *b0 = (w + K) / d;
        *b1 = (w - K) / d;
        *a1 = (w / G - K) / d;
    }
}

void Module::peakingCoefficients(double F, double G, double Q, float* b0, float* b1, float* b2, float* a2) const
{
    const double w = 2.0 * kPi * F;
    const double K2 = 2.0 * sampleRate;
    const double KK = K2 * K2;
    const double ww = w * w;
    // D is the a0 term, and dividing by it normalises every coefficient.
    const double D = KK + w * K2 / Q + ww;
    *b0 = float((KK + G * w * K2 / Q + ww) / D);
    *b1 = float(2.0 * (ww - KK) / D);
    *b2 = float((KK - G * w * K2 / Q + ww) / D);
    *a2 = float((KK - w * K2 / Q + ww) / D);
}

float Module::valueToGain(float v, float range)
{
    // With range 12, v = 1 gives 10^0.6, about 3.98, and v = 0 gives about 0.25.
    return float(std::pow(10.0, (2.0 * double(v) - 1.0) * double(range) * 0.05));
}

double Module::decibelsToGain(double dB)
{
    return std::pow(10.0, dB * 0.05);
}

float Module::timeToCoefficient(float ms, float base) const
{
    // This is samples per second times milliseconds, so it is 1000 times the sample count. At 48
    // kHz and 10 ms the exponent is 1/480, and the factor reaches base after 480 samples.
    const float samples = float(sampleRate) * ms;
    return float(std::pow(double(base), 1000.0 / double(samples)));
}

double Module::expInterpolate(double t, double lo, double hi)
{
    // lo and hi must be nonzero and have the same sign: t = 0 gives lo, t = 1 gives hi, and t =
    // 0.5 gives their geometric mean.
    return lo * std::exp(std::log(hi / lo) * t);
}

float Module::expInterpolate(float t, float lo, float hi)
{
    return lo * std::exp(std::log(hi / lo) * t);
}

void Module::interleavePair(float* frames, const float* const* pair, int count)
{
    // frames must hold 2 * count floats, with left and right alternating.
    const float* left = pair[0];
    const float* right = pair[1];
    for (int i = 0; i < count; ++i)
    {
        frames[2 * i] = left[i];
        frames[2 * i + 1] = right[i];
    }
}
