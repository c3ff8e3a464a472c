#pragma once

#include "../Module.h"

// Phaser, flanger and chorus.
class FxVintagePhaser : public Module
{
public:
    FxVintagePhaser();
    ~FxVintagePhaser() override;

    void setSampleRate(float rate);
    void reset();
    void setParameter(float value, int kind);
    void process(float* left, float* right, int numSamples);
};
