// Modulated delay lines of the flanger and chorus.
#include "CDelay.h"
#include "../Dsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace
{
// True for zero and for denormal values: exponent bits all 0.
inline bool isTiny(float v)
{
    // memcpy reads the float's bit pattern; the mask keeps its eight exponent bits.
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x7f800000u) == 0;
}

inline float zeroIfTiny(float v)
{
    return isTiny(v) ? 0.0f : v;
}

using dsp::flushed;

// 0.05 s of samples: 44100 Hz gives 2205, and rates above 192 kHz stay at maxLength. The negated
// test also sends NaN to the floor of 5.
inline int lineLengthFor(double rate, int maxLength)
{
    const double samples = rate * CDelay::kLineSeconds;
    if (! (samples >= 5.0))
        return 5;
    if (samples >= double(maxLength))
        return maxLength;
    return int(samples);
}
} // namespace

// ---------------------------------------------------------------- CDelayLine

CDelayLine::CDelayLine(int maxLengthIn, double startPhaseIn)
{
    maxLength = std::max(maxLengthIn, 5);
    // A segment holds at most about length + 1 samples plus its closing
    // entry after the 10 leading slots; the spare entries also absorb the
    // rounding of the position sum.
    entries = maxLength + 16;
    for (Segment* s : { &segmentA, &segmentB })
    {
        s->values = new float[size_t(entries)]();
        s->positions = new double[size_t(entries)]();
    }
    startPhase = std::min(std::max(startPhaseIn, 0.0), 1.0);
    // A NaN survives the clamp above, because std::max and std::min return their first argument
    // when a comparison with NaN is false.
    if (std::isnan(startPhaseIn))
        startPhase = 0.0;
    configure(maxLength);
}

CDelayLine::~CDelayLine()
{
    for (Segment* s : { &segmentA, &segmentB })
    {
        delete[] s->values;
        delete[] s->positions;
    }
}

void CDelayLine::configure(int requestedLength)
{
    length = std::min(std::max(requestedLength, 5), maxLength);
    for (Segment* s : { &segmentA, &segmentB })
    {
        std::fill(s->values, s->values + entries, 0.0f);
        std::fill(s->positions, s->positions + entries, 0.0);
        s->count = 0;
        s->readIndex = 0;
    }
    writeSegment = &segmentA;
    readSegment = &segmentB;
    feedbackTarget = 0.8f;
    feedback = 0.0f;
    mixTarget = 0.0f;
    mix = 0.0f;
    inputGain = 0.0f;
    smoothing = 0.05f;
    smoothedRead = 0.0f;
    const double L = double(length);
    // A segment lasts (L - 2) * t * 0.99 + 2 samples and the step is its inverse: t = 0.5 with L =
    // 2205 gives about 1092.5 samples.
    stepTarget = 1.0 / (((1.0 - 2.0 / L) * 0.5 * 0.99 + 2.0 / L) * L);
    step = 1.0 / (L - 1.0);
    lfoIncrement = 1.3605442176870747e-05;
    depth = 0.0;
    lfoPhase = 0.0;
    position = startPhase;
}

void CDelayLine::setDelayTime(float t)
{
    const double L = double(length);
    stepTarget = 1.0 / (((1.0 - 2.0 / L) * double(t) * 0.99 + 2.0 / L) * L);
}

void CDelayLine::setMix(float x)
{
    mixTarget = zeroIfTiny(x);
}

void CDelayLine::setFeedback(float x)
{
    feedbackTarget = zeroIfTiny(x);
}

void CDelayLine::setRate(double x)
{
    lfoIncrement = std::max(0.0, x);
}

void CDelayLine::setDepth(double x)
{
    depth = x;
}

void CDelayLine::setSmoothing(float x)
{
    smoothing = std::min(std::max(x, 0.05f), 1.0f);
}

// Only the counts are cleared, not the stored samples; mix and input gain fade in again from zero,
// while feedback and step jump to their targets.
void CDelayLine::rest()
{
    segmentA.count = segmentA.readIndex = 0;
    segmentB.count = segmentB.readIndex = 0;
    mix = 0.0f;
    inputGain = 0.0f;
    lfoPhase = startPhase;
    feedback = feedbackTarget;
    step = stepTarget;
    position = 0.0;
    smoothedRead = 0.0f;
}

void CDelayLine::process(float* samples, int numSamples)
{
    // With mix and target both near zero the block passes through untouched and the line is reset
    // for a clean start.
    if (std::fabs(mix) < 0.00001f && std::fabs(mixTarget) < 0.00001f)
    {
        rest();
        return;
    }

    // At least 1/length per sample, so a segment never exceeds length samples; the 0.2 cap below
    // keeps it to at least 5.
    const double minStep = 1.0 / double(length);
    // Last entry a segment's closing sample may use; appends stop one short.
    const int lastEntry = entries - 1;

    for (int i = 0; i < numSamples; ++i)
    {
        float x = samples[i];
        if (isTiny(x))
        {
            x = 0.0f;
            samples[i] = 0.0f;
        }

        // Triangle LFO, shaped by a smoothstep.
        const double tri = lfoPhase < 0.5 ? 2.0 * lfoPhase : 1.0 - 2.0 * (lfoPhase - 0.5);
        lfoPhase += lfoIncrement;
        if (lfoPhase > 1.0)
            lfoPhase -= 1.0;
        // m rises from 1 to 1 + depth along a smoothstep of the triangle; a larger step shortens
        // the segment, so depth 1 about halves the delay at the peak.
        const double m = std::max(1.0, 1.0 + depth * tri * tri * (3.0 - 2.0 * tri));

        // Read the previous segment at the current position.
        Segment& r = *readSegment;
        float g = 0.0f;
        if (r.count > 0)
        {
            const int count = std::min(r.count, lastEntry - 10);
            int index = r.readIndex;
            // The scan resumes from the stored readIndex; positions rise within a segment, and the
            // closing entry, at 1 or more, ends it.
            while (index <= count && position > r.positions[index + 10])
                ++index;
            r.readIndex = index;
            if (index <= count)
            {
                // Index 0 interpolates from entry 9, the carried tail of the segment before.
                // Example: positions 0.40 and 0.42 with position 0.41 give f = 0.5, the midpoint.
                const float p0 = float(r.positions[index + 9]);
                const float span = float(r.positions[index + 10]) - p0;
                const float f = span > 0.0f ? (float(position) - p0) / span : 0.0f;
                const float v0 = r.values[index + 9];
                g = v0 + (r.values[index + 10] - v0) * f;
            }
        }

        smoothedRead = flushed(smoothedRead + (g - smoothedRead) * smoothing);
        // The signed mix sets wet level and polarity; the line is fed the read times feedback plus
        // the input, whose gain ramps up from zero after a rest.
        const float out = smoothedRead * mix + x;
        const float into = flushed(smoothedRead * feedback + x * inputGain);

        position += std::max(minStep, std::min(0.2, m * step));

        Segment* w = writeSegment;
        if (position >= 1.0)
        {
            // The segment ends: carry the tail of the one before, close it,
            // and start writing into the other record.
            const int readCount = std::min(readSegment->count, lastEntry - 10);
            // Entries 7..9 take the three entries before the old read segment's closing entry,
            // moved below 0, so the next read can start between them.
            for (int k = 7; k <= 9; ++k)
            {
                w->values[k] = readSegment->values[readCount + k];
                w->positions[k] = readSegment->positions[readCount + k] - 1.0;
            }
            // The same sample also opens the new segment below, so both records share the boundary
            // value.
            w->values[w->count + 10] = into;
            w->positions[w->count + 10] = position;
            w->readIndex = 0;
            position -= 1.0;
            writeSegment = readSegment;
            readSegment = w;
            w = writeSegment;
            w->count = 0;
        }

        // Stopping one short leaves entry count + 10 free for the closing sample.
        if (w->count + 10 < lastEntry)
        {
            w->values[w->count + 10] = into;
            w->positions[w->count + 10] = position;
            ++w->count;
        }

        // Glide toward the targets.
        mix = zeroIfTiny(mix);
        inputGain = zeroIfTiny(inputGain);
        feedback = zeroIfTiny(feedback);
        // Tiny differences snap to zero so the glide ends; the step closes 0.1% of its gap per
        // sample, the gains 1%.
        double stepDifference = stepTarget - step;
        if (std::fabs(stepDifference) < 1e-8)
            stepDifference = 0.0;
        step += stepDifference * 0.001;
        mix += (mixTarget - mix) * 0.01f;
        inputGain += (1.0f - inputGain) * 0.01f;
        feedback += (feedbackTarget - feedback) * 0.01f;

        samples[i] = out;
    }

}

// -------------------------------------------------------------------- CDelay

CDelay::CDelay()
{
    const int maxLength = int(kMaxRate * kLineSeconds);
    left = new CDelayLine(maxLength, 0.0);
    // The 0.3 offsets the right line's first segment position and, after each rest, its LFO phase.
    right = new CDelayLine(maxLength, 0.3);
    // The defaults: a negative-polarity flanger-like sweep with negative
    // feedback, full amount and no smoothing of the read.
    enabled = 1;
    amount = 1.0f;
    polarity = 1;
    feedbackPolarity = 1;
    feedbackValue = 0.5f;
    rateHz = 0.15f;
    delayTime = 0.2f;
    depthValue = 1.0f;
    smoothingValue = 1.0f;
    // sampleRate starts at -1, so this call configures both lines and sends every setting.
    setSampleRate(44100.0);
}

CDelay::~CDelay()
{
    delete left;
    delete right;
}

void CDelay::setSampleRate(double rate)
{
    if (rate == sampleRate)
        return;
    sampleRate = rate;
    const int L = lineLengthFor(rate, int(kMaxRate * kLineSeconds));
    left->configure(L);
    right->configure(L);
    // configure() restored the lines' defaults, so every kept setting is sent again.
    applySettings();
}

void CDelay::applySettings()
{
    sendMix();
    setDelayTime(delayTime);
    sendRate();
    setDepth(depthValue);
    sendFeedback();
    setSmoothing(smoothingValue);
}

void CDelay::sendRate()
{
    // Cycles per sample: 0.15 Hz at 44100 Hz gives about 3.4e-6.
    left->setRate(double(rateHz) / sampleRate);
    right->setRate(1.1 * double(rateHz) / sampleRate);
}

void CDelay::sendMix()
{
    const float x = amount;
    // Amount squared, negated when polarity is 1; disabled sends 0, so the lines fade out and then
    // idle.
    const float target = enabled ? (polarity ? -x * x : x * x) : 0.0f;
    left->setMix(target);
    right->setMix(target);
}

void CDelay::sendFeedback()
{
    const float x = feedbackValue;
    // At most 0.95 for inputs up to 1: 0.5 gives 0.2375, negated by default.
    const float magnitude = float(x * x * 0.95);
    const float target = feedbackPolarity ? -magnitude : magnitude;
    left->setFeedback(target);
    right->setFeedback(target);
}

void CDelay::setRate(float hz)
{
    rateHz = hz;
    sendRate();
}

void CDelay::setSmoothing(float x)
{
    smoothingValue = x;
    // Maps 0..1 onto 0.05..1; 1 leaves the read unsmoothed.
    const float s = float(0.95 * x + 0.05);
    left->setSmoothing(s);
    right->setSmoothing(s);
}

void CDelay::setFeedback(float x)
{
    feedbackValue = x;
    sendFeedback();
}

void CDelay::setMix(float x)
{
    amount = x;
    sendMix();
}

void CDelay::setPolarity(float x)
{
    polarity = x > 0.5f ? 1 : 0;
    sendMix();
}

void CDelay::setEnabled(float x)
{
    enabled = x > 0.5f ? 1 : 0;
    sendMix();
}

void CDelay::setFeedbackPolarity(float x)
{
    feedbackPolarity = x > 0.5f ? 1 : 0;
    sendFeedback();
}

void CDelay::setDepth(float x)
{
    depthValue = x;
    const float squared = x * x;
    left->setDepth(squared);
    right->setDepth(squared);
}

void CDelay::setDelayTime(float x)
{
    delayTime = x;
    // Maps x by its square onto 0.01..1: the default 0.2 gives 0.0496.
    const float t = float(x * x * 0.99 + 0.01);
    left->setDelayTime(t);
    right->setDelayTime(t);
}

void CDelay::process(float* leftSamples, float* rightSamples, int numSamples)
{
    if (numSamples <= 0)
        return;
    left->process(leftSamples, numSamples);
    right->process(rightSamples, numSamples);
}
