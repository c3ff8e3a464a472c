/*
 * Stereo delay with four structures picked by the type setting: two plain lines, a ping-pong
 * crossing echoes between the lines, a two-tap line and a line with all-pass diffusion.
 * setParameter only stores atomics and reset only bumps a counter. process reads each setting once
 * per block, and when that counter has moved it clears the memory on the audio thread. Per sample
 * it reads two taps, which a shared LFO may shift, colours them with a one-pole filter, mixes wet
 * with dry and writes feedback into circular lines.
 */
#include "FxDelay.h"
#include "../Dsp.h"

#include "SyncNoteLengths.h"

#include <algorithm>
#include <cmath>

namespace
{
using dsp::clampUnit;

using dsp::flushed;

// Pan of tap 1 for the ping-pong types 1..5; tap 2 takes the opposite pan.
constexpr float pingPongPan[6] = { 0.0f, 0.5f, 0.375f, 0.25f, 0.125f, 0.05f };

// All-pass stage lengths of the "Diffuse" type at 44.1 kHz.
constexpr float diffuserBaseLength[FxDelay::kDiffuserCount] = { 100.0f, 292.0f, 80.0f, 290.1f };

enum class Structure
{
    simpler,
    pingPong,
    multitap,
    diffuse
};

// Type comes from setParameter as int(128 * v) / 16, so 0..8; 7 and 8 both select diffuse.
// Example: v = 0.5 gives 4, a ping-pong.
Structure structureForType(int type)
{
    if (type == 0)
        return Structure::simpler;
    if (type >= 1 && type <= 5)
        return Structure::pingPong;
    if (type == 6)
        return Structure::multitap;
    return Structure::diffuse;
}

// Linear pan law: q = 0.5 silences the left, q = 0.25 halves it; the right side is untouched.
float panLeftGain(float q)
{
    return q > 0.0f ? 1.0f - 2.0f * q : 1.0f;
}

float panRightGain(float q)
{
    return q < 0.0f ? 1.0f + 2.0f * q : 1.0f;
}
} // namespace

FxDelay::FxDelay()
{
    lineLeft = new float[kLineLength]();
    lineRight = new float[kLineLength]();
    for (auto& d : diffuser)
        d = new float[kDiffuserLength]();
    setSampleRate(44100.0f);
}

FxDelay::~FxDelay()
{
    delete[] lineLeft;
    delete[] lineRight;
    for (auto& d : diffuser)
        delete[] d;
}

void FxDelay::setSampleRate(float rate)
{
    // The buffers are sized for the highest supported rate; a rate outside
    // the range runs as its nearest supported one.
    if (!(rate > 0.0f))
        rate = 44100.0f;
    rate = std::clamp(rate, kMinRate, kMaxRate);
    Module::setSampleRate(rate);
    rateScale = float(sampleRate / 44100.0);
}

void FxDelay::reset()
{
    // Any thread may call this; only the counter changes, and process() clears the memory at its
    // next block when it sees a new count.
    resetRequests.fetch_add(1, std::memory_order_acq_rel);
}

void FxDelay::clearMemory()
{
    std::fill(lineLeft, lineLeft + kLineLength, 0.0f);
    std::fill(lineRight, lineRight + kLineLength, 0.0f);
    for (int s = 0; s < kDiffuserCount; ++s)
    {
        std::fill(diffuser[s], diffuser[s] + kDiffuserLength, 0.0f);
        diffuserPos[s] = 0;
    }
    for (int k = 0; k < 2; ++k)
    {
        colourIn[k] = 0.0f;
        colourOut[k] = 0.0f;
    }
}

void FxDelay::setParameter(int kind, float value)
{
    const float v = clampUnit(value);
    switch (kind)
    {
        case 0:
            type.store(int(128.0f * v) / 16, std::memory_order_relaxed);
            break;
        case 1:
            feedback.store(v, std::memory_order_relaxed);
            break;
        case 2:
            rateLeft.store(v, std::memory_order_relaxed);
            break;
        case 3:
            rateRight.store(v, std::memory_order_relaxed);
            break;
        case 6:
            colour.store(int(128.0f * v), std::memory_order_relaxed);
            break;
        case 7:
            // Squared, so the wet level rises gently at the low end: 0.5 gives 0.25.
            amount.store(v * v, std::memory_order_relaxed);
            break;
        default:
            break;
    }
}

int FxDelay::tapLength(float v, float tempo) const
{
    // A missing or absurd tempo plays as 120 quarter notes per minute.
    const double bpm = (tempo > 0.0f && std::isfinite(tempo)) ? double(tempo) : 120.0;
    // At 44100 Hz and 120 bpm this is about 344.5 samples, scaled by the note table.
    const double samplesPer64th = sampleRate * 0.9375 / bpm;   // a quarter of 3.75 / bpm s
    // v picks one of 21 table entries, 3..23: 0 gives 3, 0.5 gives 13, 1 gives 23.
    const int entry = 3 + std::min(int(double(clampUnit(v)) * 20.001), 20);
    const double length = samplesPer64th * syncNoteLengths[entry];
    // NaN or overlong lengths play as kMaxTapLength; anything shorter is at least 1 sample.
    if (!(length < double(kMaxTapLength)))
        return kMaxTapLength;
    return std::max(1, int(length));
}

int FxDelay::diffuserLength(int stage) const
{
    // Stage lengths scale with the rate: 292 at 96 kHz becomes about 635, clamped to the buffer.
    const int n = int(rateScale * diffuserBaseLength[stage]);
    return std::clamp(n, 1, kDiffuserLength);
}

void FxDelay::updateColourCoefficients(int c)
{
    if (c == 64)
    {
        // Neutral: the filter is bypassed (y = x).
        colourA1 = colourB0 = colourB1 = 1.0f;
        return;
    }
    // x lies in (-1, 1): c = 32 gives a low-pass at about 2000 Hz, c = 96 a high-pass at about 548
    // Hz.
    const float x = float(c - 64) / 64.01f;
    float a1 = 0.0f, b0 = 0.0f;
    if (c < 64)
    {
        lowPassCoefficients(float(200.0 * std::pow(100.0, double(x) + 1.0)), &a1, &b0);
        colourB0 = b0;
        // Low-pass uses b1 = b0, high-pass below b1 = -b0; both feed y = b0 * x + b1 * x1 - a1 *
        // y1.
        colourB1 = b0;
    }
    else
    {
        highPassCoefficients(float(20.0 * std::pow(750.0, double(x))), &a1, &b0);
        colourB0 = b0;
        colourB1 = -b0;
    }
    colourA1 = a1;
}

void FxDelay::process(float* left, float* right, int numSamples, float tempo, FxLfoState* lfo)
{
    if (numSamples <= 0 || left == nullptr || right == nullptr)
        return;

    const uint32_t requested = resetRequests.load(std::memory_order_acquire);
    // All reset() calls since the last block are honoured by one clear; the acquire load pairs
    // with their acq_rel add.
    if (requested != resetsDone)
    {
        clearMemory();
        resetsDone = requested;
    }

    // ---- block set-up: every setting is read once ----
    const int t = type.load(std::memory_order_relaxed);
    const Structure structure = structureForType(t);
    const float fb = clampUnit(feedback.load(std::memory_order_relaxed));
    const float A = clampUnit(amount.load(std::memory_order_relaxed));
    const float D = 1.0f - A;
    const int c = std::clamp(colour.load(std::memory_order_relaxed), 0, 128);

    updateColourCoefficients(c);
    const bool neutral = (c == 64);
    const float a1 = colourA1, b0 = colourB0, b1 = colourB1;

    const float pan = (structure == Structure::pingPong) ? pingPongPan[t] : 0.0f;
    panLeft = pan;
    panRight = -pan;
    // Tap 1 is panned by pan, tap 2 by its opposite: type 1 sends tap 1 fully right and tap 2
    // fully left.
    const float gainL1 = panLeftGain(panLeft), gainR1 = panRightGain(panLeft);
    const float gainL2 = panLeftGain(panRight), gainR2 = panRightGain(panRight);

    lengthLeft = tapLength(rateLeft.load(std::memory_order_relaxed), tempo);
    lengthRight = tapLength(rateRight.load(std::memory_order_relaxed), tempo);
    writePos &= kLineMask;
    // A tap n back from r reads lineRight at w - lengthRight, since r - lengthLeft = w -
    // lengthRight; both taps share the one offset n yet keep their own lengths.
    readPosRight = (writePos + lengthLeft - lengthRight) & kLineMask;

    // Both taps follow LFO 2 by the same offset; the engine owns its phase.
    const float* table = lfo != nullptr ? lfo->table : nullptr;
    const float depth = lfo != nullptr ? lfo->depth : 0.0f;
    const bool modulated = table != nullptr && depth != 0.0f && std::isfinite(depth);
    uint32_t phase = lfo != nullptr ? lfo->phase : 0u;
    const uint32_t increment = lfo != nullptr ? uint32_t(lfo->increment) : 0u;
    const float baseOffset = float(lengthLeft);
    // The swing scales with the left length: lengthLeft 1000 and depth 0.4 give a span of 200
    // samples per unit of table value.
    const float span = float(baseOffset * 0.5 * depth);

    // Tap 2's echoes decay at the same rate per second as tap 1's.
    const float K = (structure == Structure::pingPong)
                        ? fb
                        : std::pow(fb, float(lengthRight) / float(lengthLeft));

    int stageLength[kDiffuserCount];
    for (int s = 0; s < kDiffuserCount; ++s)
        stageLength[s] = diffuserLength(s);

    int w = writePos;
    int r = readPosRight;

    auto colourFilter = [&](int k, float x)
    {
        // In neutral the state still updates, so leaving neutral starts from recent samples.
        float y = neutral ? x : b0 * x + b1 * colourIn[k] - a1 * colourOut[k];
        y = flushed(y);
        colourIn[k] = x;
        colourOut[k] = y;
        return y;
    };

    auto allPass = [&](int s, float x)
    {
        float* buffer = diffuser[s];
        const int length = stageLength[s];
        int j = diffuserPos[s];
        // A stage that shrank since the last block restarts at 0 rather than run past its new
        // length.
        if (j >= length)
            j = 0;
        const float old = buffer[j];
        const float next = x - 0.2f * old;
        const float out = -(old + 0.2f * next);
        buffer[j] = next;
        diffuserPos[s] = (j + 1 >= length) ? 0 : j + 1;
        return out;
    };

    for (int i = 0; i < numSamples; ++i)
    {
        int n = lengthLeft;
        float frac = 0.0f;
        if (modulated)
        {
            // The top 11 phase bits pick the table entry and the next 16 give the interpolation
            // weight.
            const uint32_t index = phase >> 21;
            const float rr = float((phase >> 5) & 0xFFFFu) / 65536.0f;
            const float u = (1.0f - rr) * table[index] + rr * table[index + 1];
            phase += increment;
            float p = u * span + baseOffset;
            // A NaN or negative offset reads at 0; larger ones clamp to kMaxTapLength.
            if (!(p >= 0.0f))
                p = 0.0f;
            else if (p > float(kMaxTapLength))
                p = float(kMaxTapLength);
            n = int(p);
            frac = p - float(n);
        }

        auto tap = [&](const float* line, int base)
        {
            // The unsigned wrap plus the mask lets base - n go below zero; frac blends in the
            // sample one further back.
            const uint32_t at = uint32_t(base - n);
            return (1.0f - frac) * line[at & kLineMask] + frac * line[(at - 1u) & kLineMask];
        };

        const float inL = left[i];
        const float inR = right[i];

        switch (structure)
        {
            case Structure::simpler:
            {
                const float y1 = colourFilter(0, tap(lineLeft, w));
                const float y2 = colourFilter(1, tap(lineRight, r));
                left[i] = A * y1 + D * inL;
                right[i] = A * y2 + D * inR;
                lineLeft[w] = inL - fb * y1;
                lineRight[w] = inR - K * y2;
                break;
            }
            case Structure::pingPong:
            {
                const float mono = (inL + inR) * 0.5f;
                const float y1 = colourFilter(0, tap(lineLeft, w));
                const float x2 = tap(lineRight, r);
                left[i] = A * (gainL1 * y1 + gainL2 * x2) + D * inL;
                right[i] = A * (gainR1 * y1 + gainR2 * x2) + D * inR;
                // Mono input enters the left line, the coloured tap 1 feeds the right line and the
                // uncoloured tap 2 returns to the left, so echoes bounce between the sides.
                lineLeft[w] = mono - fb * flushed(x2);
                lineRight[w] = -(fb * y1);
                break;
            }
            case Structure::multitap:
            {
                const float y1 = colourFilter(0, tap(lineLeft, w));
                const float y2 = colourFilter(1, tap(lineLeft, r));
                left[i] = float(double(A) * (0.95 * double(y1) + 0.05 * double(y2)) + double(D) * double(inL));
                right[i] = A * y2 + D * inR;
                lineLeft[w] = (inL + inR) * 0.5f + (K * 0.5f) * (y1 + y2);
                break;
            }
            case Structure::diffuse:
            {
                // Two all-pass stages with coefficient 0.2 per channel smear each echo before the
                // colour filter.
                const float y1 = colourFilter(0, allPass(1, allPass(0, tap(lineLeft, w))));
                const float y2 = colourFilter(1, allPass(3, allPass(2, tap(lineRight, r))));
                left[i] = A * y1 + D * inL;
                right[i] = A * y2 + D * inR;
                lineLeft[w] = inL - fb * y1;
                lineRight[w] = inR - K * y2;
                break;
            }
        }

        w = (w + 1) & kLineMask;
        r = (r + 1) & kLineMask;
    }

    writePos = w;
    readPosRight = r;
    for (int k = 0; k < 2; ++k)
        colourOut[k] = flushed(colourOut[k]);
}
