#pragma once

#include <cstdint>

// Base of the engine and of every effect: the sample rate and the phase
// increment per hertz of a 32-bit phase accumulator, plus the coefficient and
// conversion helpers that the signal code shares.
class Module
{
public:
    Module() = default;
    virtual ~Module() = default;

    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Rate arrives as float and is widened, so sampleRate always holds a value
    // that went through a float.
    void setSampleRate(float rate);

    // First-order high-pass y = b0 (x - x1) - a1 y1, corner prewarped with atan.
    void highPassCoefficients(float F, float* a1, float* b0) const;
    // First-order low-pass y = b0 (x + x1) - a1 y1, corner prewarped with atan.
    void lowPassCoefficients(float F, float* a1, float* b0) const;
    // First-order high shelf y = b0 x + b1 x1 - a1 y1, gain G above the corner.
    void highShelfCoefficients(float F, float G, float* a1, float* b0, float* b1) const;
    // First-order low shelf, gain G below the corner, not prewarped.
    void lowShelfCoefficients(float F, float G, float* a1, float* b0, float* b1) const;
    // Peaking biquad y = b0 x + b1 x1 + b2 x2 - b1 y1 - a2 y2 (b1 is also a1).
    void peakingCoefficients(double F, double G, double Q, float* b0, float* b1, float* b2, float* a2) const;

    // Normalised value to a linear gain of +-range dB (0.5 gives 1).
    static float valueToGain(float v, float range);
    static double decibelsToGain(double dB);
    // Per-sample factor that reaches `base` after ms milliseconds.
    float timeToCoefficient(float ms, float base) const;
    static double expInterpolate(double t, double lo, double hi);
    static float expInterpolate(float t, float lo, float hi);
    static void interleavePair(float* frames, const float* const* pair, int count);

    double sampleRate = 0.0;
    float phaseScale = 0.0f;
};

// Block-rate LFO handed to the delay by pointer: 32-bit phase accumulator over
// a 2,049-entry waveform table.
struct FxLfoState
{
    int32_t increment = 0;
    uint32_t phase = 0;
    float depth = 0.0f;
    const float* table = nullptr;
};
