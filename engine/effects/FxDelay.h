#pragma once

#include "../Module.h"

// Stereo delay with tempo taps, colour and diffusers.
class FxDelay : public Module
{
public:
    FxDelay();
    ~FxDelay() override;

    void setSampleRate(float rate);
    void reset();
    void setParameter(int kind, float value);
    void process(float* left, float* right, int numSamples, float tempo, FxLfoState* lfo);
};
