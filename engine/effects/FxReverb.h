#pragma once

#include "../Module.h"

// Reverb: early reflections and the late networks.
class FxReverb : public Module
{
public:
    FxReverb();
    ~FxReverb() override;

    void setSampleRate(float rate);
    void reset();
    void setParameter(int kind, float value);
    void process(float* left, float* right, int numSamples);
};
