#pragma once

#include <cstdint>
#include <memory>

// One sample zone, made by the SFZ or REX import and read by the voices.
struct Region
{
    double loopStart = 0.0;
    double loopEnd = 0.0;      // exclusive
    float gain = 1.0f;
    float pan = 0.0f;          // carried only
    int32_t tune = 0;          // 1/128 semitone, carried only
    const float* samples = nullptr;  // interleaved frames, never changed once the zone is made
    // Keeps `samples` alive; the zones of one import that name the same file
    // share it. Empty where the data is only borrowed (tests, benchmarks).
    // Zones are destroyed only on the loading side, so the last owner never
    // lets go of the data on the audio thread.
    std::shared_ptr<const float[]> sampleData;
    double sampleRate = 44100.0;
    int32_t frameCount = 0;
    int32_t looped = 0;
    int32_t bitDepth = 24;     // carried only
    int32_t channelCount = 1;
    // Key and velocity bounds are signed 8-bit values and compare as such.
    int8_t loKey = 0;
    int8_t hiKey = 127;
    int8_t keyCenter = 60;
    int8_t loVel = 0;
    int8_t hiVel = 127;
    int32_t isRexLoop = 0;
    int32_t ppqPosition = 0;   // REX slice position, 15,360 per quarter note
};
