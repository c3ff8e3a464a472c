#pragma once

#include "../Module.h"

#include <atomic>
#include <cstdint>

// Tempo-synchronised stereo delay: two taps whose lengths are note values of
// the host tempo, a one-pole colour filter on the taps, feedback, and a
// wet/dry crossfade. The eight types choose one of four structures: two
// independent lines, ping-pong, one line with two taps, and two lines whose
// taps pass all-pass diffusers.
//
// setParameter() may run on any thread while process() runs: it only stores
// clamped settings, which process() reads once at the start of each block.
// reset() is likewise only a request; the memory is cleared on the audio side
// at the start of the next block.
class FxDelay : public Module
{
public:
    static constexpr int kLineLength = 262144;          // 2^18
    static constexpr int kLineMask = kLineLength - 1;
    static constexpr int kMaxTapLength = kLineLength - 2;
    static constexpr int kDiffuserLength = 4096;
    static constexpr int kDiffuserCount = 4;
    static constexpr float kMinRate = 1000.0f;
    static constexpr float kMaxRate = 192000.0f;

    FxDelay();
    ~FxDelay() override;

    void setSampleRate(float rate);
    void reset();
    void setParameter(int kind, float value);
    void process(float* left, float* right, int numSamples, float tempo, FxLfoState* lfo);

    // Length in samples of a tap with the normalised rate choice v at the
    // given tempo (quarter notes per minute), 1..kMaxTapLength.
    int tapLength(float v, float tempo) const;

    // Stage lengths of the four diffusers at the current rate.
    int diffuserLength(int stage) const;

    // ---- state, owned by the audio side ----
    float rateScale = 1.0f;                     // sample rate / 44,100
    float* lineLeft = nullptr;                  // [kLineLength]
    float* lineRight = nullptr;                 // [kLineLength]
    float* diffuser[kDiffuserCount] = {};       // [kDiffuserLength] each
    int32_t diffuserPos[kDiffuserCount] = {};
    int32_t writePos = 0;
    int32_t readPosRight = 0;
    float colourIn[2] = {};
    float colourOut[2] = {};
    int32_t lengthLeft = 1;
    int32_t lengthRight = 1;
    float panLeft = 0.0f, panRight = 0.0f;
    float colourA1 = 1.0f, colourB0 = 1.0f, colourB1 = 1.0f;

    // ---- settings, written by setParameter() from any thread ----
    std::atomic<int32_t> type { 0 };            // 0..8
    std::atomic<int32_t> colour { 64 };         // 0..128, 64 neutral
    std::atomic<float> feedback { 0.0f };       // 0..1
    std::atomic<float> amount { 0.0f };         // wet share 0..1
    std::atomic<float> rateLeft { 0.0f };       // normalised rate choices
    std::atomic<float> rateRight { 0.0f };

private:
    void clearMemory();
    void updateColourCoefficients(int c);

    std::atomic<uint32_t> resetRequests { 0 };
    uint32_t resetsDone = 0;
};
