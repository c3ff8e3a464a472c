#pragma once

#include <cstdint>

// Factory patterns of the step sequencer, offered by the sequencer page. Only
// what the page applies is kept: the step count, the mode code and the knob
// values of the step keys and velocities (steps not listed are 0).
struct ArpPattern
{
    const char* name;
    int32_t steps;            // step count; the stored value is steps / 32
    int32_t modeCode;         // raw code, not normalised
    uint8_t keys[32];         // knob values 0..129; the stored value is k / 129
    uint8_t velocities[32];   // knob values 0..129; the stored value is k / 129
};

constexpr int kFactoryArpPatternCount = 51;

// "User Pattern" first (it applies nothing), "Vel Rise" last.
extern const ArpPattern factoryArpPatterns[kFactoryArpPatternCount];

// The normalised values a pattern stores for the step count (value 320), a
// step key (256 + step) and a step velocity (288 + step).
float arpPatternStepCountValue(const ArpPattern& pattern);
float arpPatternKeyValue(const ArpPattern& pattern, int step);
float arpPatternVelocityValue(const ArpPattern& pattern, int step);
