#pragma once

#include <cstdint>

// One modulated delay line of the flanger and chorus. The line records its
// input in segments of one delay length each, every sample with the position
// (0..1) at which it was written, and reads the previous segment back at the
// position it writes now. The LFO stretches the position step, so the delay
// shrinks by up to half as the sweep rises.
//
// The records are allocated once, for the longest line the line will ever be
// configured to; a rate change only re-configures the length in place, so a
// running block can never read a freed or too-short record.
class CDelayLine
{
public:
    // One recording: entries 10 .. 10 + count - 1 hold the samples of a
    // segment with their write positions; entries 7..9 hold the last three of
    // the segment before (positions moved down by 1); entry 10 + count of a
    // finished segment holds its closing sample at a position of 1 or more.
    struct Segment
    {
        float* values = nullptr;
        double* positions = nullptr;
        int32_t count = 0;
        int32_t readIndex = 0;
    };

    // maxLength: the longest length configure() may set; the line starts with
    // that length. startPhase: where the LFO starts (0..1).
    CDelayLine(int maxLength, double startPhase);
    virtual ~CDelayLine();

    CDelayLine(const CDelayLine&) = delete;
    CDelayLine& operator=(const CDelayLine&) = delete;

    // Clears the records and restores the construction state for a line of
    // `requestedLength` samples (at least 5, at most the allocated maximum).
    // Not for the audio thread while it processes this line.
    void configure(int requestedLength);

    void setDelayTime(float t);
    void setMix(float x);
    void setFeedback(float x);
    void setRate(double x);
    void setDepth(double x);
    void setSmoothing(float x);

    void process(float* samples, int numSamples);

    int32_t length = 5;
    Segment segmentA, segmentB;
    Segment* writeSegment = &segmentA;
    Segment* readSegment = &segmentB;
    float feedbackTarget = 0.8f, feedback = 0.0f;
    float mixTarget = 0.0f, mix = 0.0f;
    float inputGain = 0.0f;
    float smoothing = 0.05f, smoothedRead = 0.0f;
    double stepTarget = 0.0;
    double step = 0.0;
    double lfoIncrement = 1.3605442176870747e-05;
    double startPhase = 0.0;
    double depth = 0.0;
    double lfoPhase = 0.0;
    double position = 0.0;

private:
    void rest();

    int32_t maxLength = 5;
    int32_t entries = 0;   // allocated entries per record
};

// The pair of lines of the flanger and chorus (left, right). The right line's
// LFO runs 10% faster. Every setter acts on both lines; the settings are kept
// so that a rate change can re-derive the lines' rate-dependent values.
class CDelay
{
public:
    CDelay();
    virtual ~CDelay();

    CDelay(const CDelay&) = delete;
    CDelay& operator=(const CDelay&) = delete;

    // Re-configures both lines to 0.05 s at the new rate (not on the audio
    // thread while it processes); the settings carry over.
    void setSampleRate(double rate);

    void setRate(float hz);
    void setSmoothing(float x);
    void setFeedback(float x);
    void setMix(float x);
    void setPolarity(float x);
    void setEnabled(float x);
    void setFeedbackPolarity(float x);
    void setDepth(float x);
    void setDelayTime(float x);

    void process(float* left, float* right, int numSamples);

    // The records are sized for 0.05 s at 192 kHz; a faster rate keeps that
    // longest line.
    static constexpr double kMaxRate = 192000.0;
    static constexpr double kLineSeconds = 0.05;

    CDelayLine* left = nullptr;
    CDelayLine* right = nullptr;
    double sampleRate = -1.0;
    float amount = 0.0f;
    float feedbackValue = 0.0f;
    uint8_t polarity = 0, feedbackPolarity = 0, enabled = 0;

private:
    void sendMix();
    void sendFeedback();
    void sendRate();
    void applySettings();

    // The last values of the setters whose line values depend on the rate or
    // on the length, kept for a rate change.
    float rateHz = 0.15f;
    float delayTime = 0.2f;
    float depthValue = 1.0f;
    float smoothingValue = 1.0f;
};
