#pragma once

#include "../Module.h"
#include "CDelay.h"

#include <cstdint>

// Phaser, flanger and chorus. Types 0..2 are a chain of first-order all-pass
// stages swept by a sine LFO; types 3..6 hand each channel to one modulated
// delay line of the embedded CDelay.
class FxVintagePhaser : public Module
{
public:
    // Setting kinds of setParameter.
    enum Kind
    {
        kindRate = 0,
        kindCentre = 1,
        kindFeedback = 2,
        kindAmount = 3,
        kindDepth = 4,
        kindType = 5
    };

    static constexpr int kNumTypes = 7;

    FxVintagePhaser();
    ~FxVintagePhaser() override;

    // Not on the audio thread while it processes: re-configures the delay
    // lines for the new rate, keeping their settings.
    void setSampleRate(float rate);
    void reset();
    // value is normalised 0..1; safe from any thread.
    void setParameter(float value, int kind);
    void process(float* left, float* right, int numSamples);

    // Per channel: all-pass memories m1..m8, then the last chain output w.
    float stageMemories[2][9] = {};
    CDelay delay;
    int32_t type = 0;
    float feedback = 0.0f;
    double centre = 200.0;
    float dryGain = 1.0f, wetGain = 0.0f;
    float rate = 0.05f;
    float depth = 0.0f;
    uint32_t lfoPhase = 0;
};
