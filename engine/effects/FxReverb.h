#pragma once

#include "../Module.h"

#include <atomic>
#include <cstdint>

// Reverb: the summed input is filtered, delayed in an input buffer, tapped
// for early reflections and fed to one of three late networks (64 damped
// combs, the 32 odd combs of "Room", or a 16-line feedback network with a
// Hadamard mixer); two slowly modulated all-pass diffusers finish the two
// sums, and a ramped wet share mixes them into the channels.
//
// setParameter() may run on any thread while process() runs. It only stores
// settings; the audio side applies them at the start of each block, where it
// also rebuilds the early-reflection taps and carries out resets, so a block
// always runs on one consistent set of taps and clears never race a render.
// setSampleRate() lays the lines out again and must not overlap process().
class FxReverb : public Module
{
public:
    enum Type
    {
        diffuse1 = 0,
        diffuse2 = 1,
        room = 2,
        hall = 3,
        cathedral = 4
    };

    static constexpr int kPoolSize = 262144;
    static constexpr int kInputSize = 131072;            // every tap and late delay up to 192 kHz
    static constexpr uint32_t kInputMask = kInputSize - 1;
    static constexpr uint32_t kDiffuse2InputMask = 32767;
    static constexpr int kDiffuserSize = 4096;
    static constexpr int kDiffuserMask = kDiffuserSize - 1;
    static constexpr int kRingSize = 512;                // holds the right channel's lag up to 192 kHz
    static constexpr uint32_t kRingMask = kRingSize - 1;
    static constexpr int kCombCount = 64;
    static constexpr int kFdnCount = 16;
    static constexpr int kMaxTaps = 128;
    static constexpr int kScatterCount = 128;
    static constexpr float kMinRate = 1000.0f;
    static constexpr float kMaxRate = 192000.0f;

    FxReverb();
    ~FxReverb() override;

    void setSampleRate(float rate);
    void reset();
    void setParameter(int kind, float value);
    void process(float* left, float* right, int numSamples);

    // First prime at or above n, from the first 3,000 primes (2 ... 27,449).
    static int firstPrimeAtOrAbove(int n);

    // The mixing matrix of the 16-line network, in place: the unscaled
    // 16 x 16 Sylvester Hadamard matrix times x.
    static void mixHadamard(float* x);

    // ---- state, owned by the audio side ----
    int32_t type = -1;                   // the type the audio side runs
    int32_t preDelay = 0;                // samples, as the taps were last built
    int32_t tapCountLeft = 0, tapCountRight = 0, scatterCount = 0;
    int32_t lateOffset = 0;              // extra delay of the late input, samples
    int32_t lateDelayPrev = -1;
    float fdnNorm = 0.0f;
    float mix = -1.0f;
    float* pool = nullptr;               // [kPoolSize], all delay lines
    float fdnA[kFdnCount] = {}, fdnB[kFdnCount] = {};
    int32_t fdnLength[kFdnCount] = {};
    int32_t fdnLine[kFdnCount] = {};     // offsets into the pool
    int32_t silentSamples = 10000000;
    int32_t scatterDelay[kScatterCount] = {};
    float scatterGain[kScatterCount] = {};
    float stereoRing[kRingSize] = {};
    uint32_t lfoPhase = 0;
    uint32_t ringPos = 0;
    int32_t tapDelayLeft[kMaxTaps] = {}, tapDelayRight[kMaxTaps] = {};
    float tapGainLeft[kMaxTaps] = {}, tapGainRight[kMaxTaps] = {};
    uint32_t inputPos = 0;               // wraps by mask
    int32_t combLine[kCombCount] = {};   // offsets into the pool
    int32_t combLength[kCombCount] = {};
    int32_t linePos[kCombCount] = {};
    float* diffuserLeft = nullptr;       // [kDiffuserSize]
    float* diffuserRight = nullptr;      // [kDiffuserSize]
    int32_t diffuserPosLeft = 0, diffuserPosRight = 0;
    int32_t baseLeft = 0, roomBaseLeft = 0, baseRight = 0, roomBaseRight = 0;
    float combGain[kCombCount] = {};
    float combState[kCombCount] = {};
    float lowCutB0 = 0.0f, lowCutA1 = 0.0f;
    float* inputBuffer = nullptr;        // [kInputSize]
    float rateScale = 1.0f;
    float toneIn = 0.0f, toneOut = 0.0f, lowCutIn = 0.0f, lowCutOut = 0.0f;
    // The decay and damping share the comb gains were last computed for; the
    // 64 powers are only worked out again when one of them (or the line
    // lengths) changes.
    float gainsDecay = -1.0f, gainsShare = -1.0f;

    // ---- settings, written by setParameter() from any thread ----
    std::atomic<int32_t> requestedType { -1 };
    std::atomic<float> decay { 1.0f };          // seconds, 0.5..10
    std::atomic<float> combFeedback { 0.5f };   // 0.5..1
    std::atomic<float> fdnDamping { 1.0f };     // 0.15..1
    std::atomic<float> mixTarget { 0.0f };
    std::atomic<float> preDelayValue { 0.0f };  // normalised
    std::atomic<float> lowCutValue { 0.0f };    // normalised
    std::atomic<int32_t> preDelayTarget { 0 };  // samples

    // Samples the comb networks take at a time: the input stage, the early
    // taps, each comb line and the diffusers each run over a whole piece.
    static constexpr int kPiece = 32;

private:
    // The block's constants, as process() works them out.
    struct PieceSettings
    {
        bool room;
        float toneA1, toneB, damp, fadeStep;
        uint32_t lateNew, lateOld;
        int baseLeft, baseRight;
        uint32_t ringDelay;
        float mixStep;
        uint32_t lfoIncrement;
    };
    // The comb and "Room" networks piece by piece: the same arithmetic in the
    // same order per line and per sum as sample by sample, regrouped so that
    // independent lines and samples overlap instead of waiting on each other.
    void processInPieces(float* left, float* right, int numSamples, const PieceSettings& settings);
    bool tapsReadWrittenInput() const;

    void setupLines();
    void clearState();
    void applyRequests();
    void computeCombGains(double decaySeconds, float feedbackShare);
    void computeTaps();
    void computeRoomTaps();
    int preDelayFor(float v) const;

    std::atomic<uint32_t> resetRequests { 0 };
    std::atomic<uint32_t> typeRequests { 0 };
    std::atomic<uint32_t> tapRequests { 0 };
    uint32_t resetsDone = 0, typesDone = 0, tapsDone = 0;
};
