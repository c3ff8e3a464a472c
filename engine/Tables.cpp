// Lookup tables: the constant LFO shapes shared by the process and the
// rate-dependent tables each engine builds for itself.
#include "Vorn.h"
#include "Random.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr int kCycle = kLfoTableSize - 1; // the last entry repeats the first

struct ConstantShapes
{
    float sine[kLfoTableSize];
    float softSine[kLfoTableSize];
    float ramp[kLfoTableSize];
    float triangle[kLfoTableSize];
    float attack[kLfoTableSize];
};

// Static storage starts zeroed, and the pointers below are constant, so they
// are valid from the first instruction; the contents are filled once.
ConstantShapes shapes;

// The integer shapes keep their quotient as a 16-bit sample value.
float sample16(int numerator, int denominator)
{
    return float(int16_t(numerator / denominator)) / 32768.0f;
}

bool fillConstantShapes()
{
    for (int j = 0; j < kLfoTableSize; ++j)
    {
        const double s = 0.999 * std::sin(2.0 * kPi * j / 2048.0);
        shapes.sine[j] = float(s);
        shapes.softSine[j] = float(s > 0.0 ? -(1.0 - std::exp(-15.0 * s)) : 1.0 - std::exp(15.0 * s));
    }

    for (int k = 0; k < kCycle; ++k)
        shapes.ramp[k] = sample16(67106816 - 65534 * k, 2048);
    shapes.ramp[kCycle] = shapes.ramp[0];

    for (int l = 0; l < 1024; ++l)
    {
        shapes.triangle[l] = shapes.ramp[2 * l];
        shapes.triangle[1024 + l] = -shapes.ramp[2 * l];
    }
    shapes.triangle[kCycle] = shapes.triangle[0];

    for (int k = 0; k < 128; ++k)
        shapes.attack[k] = sample16(-4194176 + 65534 * k, 128);
    for (int m = 0; m < 1920; ++m)
        shapes.attack[128 + m] = sample16(62912640 - 65534 * m, 1920);
    shapes.attack[kCycle] = shapes.attack[0];
    return true;
}

// Fill at load time as well, for code that reads a shape without an engine.
const bool shapesFilledAtLoad = (buildConstantLfoShapes(), true);
} // namespace

void buildConstantLfoShapes()
{
    static const bool filled = fillConstantShapes();
    (void) filled;
}

const float* const lfoSineShape = shapes.sine;
const float* const lfoSoftSineShape = shapes.softSine;
const float* const lfoRampShape = shapes.ramp;
const float* const lfoTriangleShape = shapes.triangle;
const float* const lfoAttackShape = shapes.attack;

void Vorn::buildTables(float rate)
{
    const double fs = rate;

    // Envelope times from 2 ms (i = 0) to 20 s (i = 1024).
    const double ln10000 = std::log(10000.0);
    for (int i = 0; i < kEnvTableSize; ++i)
    {
        const double g = std::exp((i / 1024.0) * ln10000);
        const float samples = float(2.0 * g) * float(fs);
        envFactorTable[i] = float(std::pow(double(0.1f), 1000.0 / double(samples)));
        envRampTable[i] = float(1.0 / (2.0 * g * fs * 0.001));
    }

    // 1,536 pitch units per octave.
    for (int t = 0; t < kPitchRatioTableSize; ++t)
        pitchRatioTable[t] = float(std::pow(2.0, t / 1536.0));

    // Filter corners from about 1 Hz over 15 octaves, limited to 10..20,000 Hz.
    // Below 44,100 Hz the top is held just under half the rate, where the
    // tangent would otherwise run to infinity.
    const double top = std::min(20000.0, 0.49 * fs);
    for (int k = 0; k < kTanHalfPitchTableSize; ++k)
    {
        const float f = float(523.251 / 512.0 * std::pow(2.0, k / 768.0));
        const double H = std::min(std::max(double(f), 10.0), top);
        tanHalfPitchTable[k] = float(std::tan(kPi * H / fs));
    }

    // Fifteen smoothed random steps of 128 entries, then a decay toward 0.
    // A one-pole with unity gain at 0 Hz smooths the steps.
    float r = 0.0f;
    float y = 0.0f;
    for (int k = 0; k < kLfoTableSize; ++k)
    {
        const float previousR = r;
        if (k % 128 == 0)
        {
            const float drawn = float(double(float(platform::rand15()) / 32767.0f) - 0.5);
            r = k >= 1920 ? 0.0f : drawn;
        }
        y = 0.26264f * (r + previousR) + 0.47472f * y;
        // The decaying tail would otherwise end in denormals.
        if (std::fabs(y) < 1e-9f)
            y = 0.0f;
        lfoNoiseShape[k] = y;
    }
}
