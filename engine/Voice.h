#pragma once

#include <cstdint>

struct Region;

// One voice slot. Slots 0..39 are playable, 40..47 fade out stolen voices.
// Cleared to zero means free.
struct alignas(16) Voice
{
    uint8_t active;
    uint8_t released;
    uint8_t isTail;
    int32_t note;
    int32_t velocity;
    float pitch;
    double position;
    const Region* region;
    uint32_t age;
    float random;
    float glideOffset;
    float gainLeft, gainRight, wet, cutoff;
    float ampLevel; int32_t ampStage;
    float filterEnvLevel; int32_t filterEnvStage;
    float modEnvLevel; int32_t modEnvStage;
    uint32_t lfoPhase[3];
    float lfoHold[3];
    float lfoSmooth[3];
    float svfState[2][2];
    float ladderState[2][4];
    int32_t sliceIndex;
    double sliceLength;
    int32_t tailCount;
    float tailLeft, tailRight;
};
