#pragma once

#include "Float4.h"

#include <cstdint>

struct Region;

constexpr int kRexTailFrames = 64;

// Envelope stages, shared by the amplitude, filter and modulation envelopes.
enum EnvelopeStage : uint8_t
{
    kStageAttack = 0,
    kStageDecay = 1,
    kStageSustain = 2,
    kStageRelease = 3
};

// One voice slot. Slots 0..39 are playable, 40..47 fade out copies of stolen
// voices. A plain record: cleared to zero means free, and a steal copies it
// whole.
struct alignas(16) Voice
{
    Float4 ladderState[4];       // integrators of the four ladder stages
    uint32_t lfoPhase[3];        // 2^32 is one cycle
    float ampLevel;
    float modEnvLevel;
    float filterEnvLevel;
    uint8_t modEnvStage;
    uint8_t ampStage;
    uint8_t filterEnvStage;
    float gainLeft;              // gains reached at the end of the last chunk;
    float gainRight;             // -1 = no chunk rendered yet
    float svfState[2][2];        // per channel (left, right): band, low
    float lfoSmooth[3];          // smoothed sample-and-hold values
    int32_t active;
    int32_t released;
    int32_t isTail;
    uint32_t age;                // samples rendered since note-on
    float pitch;                 // 1/128 semitone, note * 128
    int8_t note;
    int8_t velocity;
    float cutoff;                // cutoff reached at the end of the last chunk; -1000 = none
    float wet;                   // share of the main pair reached at the end of the last chunk
    float random;                // drawn at note-on, -1..1
    float lfoHold[3];            // sample-and-hold targets
    float glideOffset;           // 1/128 semitone, decays toward 0 while gliding
    int32_t sliceLength;         // frames of the current REX slice at the current tempo
    int32_t sliceIndex;
    int32_t tailCount;           // frames of the previous slice's tail still to mix in
    float tailLeft[kRexTailFrames];
    float tailRight[kRexTailFrames];
    double position;             // playback position in frames of the zone's data
    const Region* region;        // null = none
};
