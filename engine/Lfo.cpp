// The three LFOs: waveform tables, rates and the per-voice evaluation.
#include "Vorn.h"
#include "Dsp.h"
#include "Random.h"
#include "SyncNoteLengths.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kCycleEntries = kLfoTableSize - 1;   // the last entry guards the interpolation

// Settings may arrive torn, unset or from a damaged program; NaN counts as 0.
float clampSetting(float v, float lo, float hi)
{
    return v > lo ? (v < hi ? v : hi) : lo;
}

float bentPower(float x, float power)
{
    return float(std::pow(double(x), double(power)));
}
} // namespace

//==============================================================================
float Vorn::lfoRateForValue(int n, float value) const
{
    const float v = dsp::clampUnit(value);

    if (lfoSync[n] != 0)
    {
        const int index = std::min(int(v * 26.001f), kSyncNoteLengthCount - 1);
        const double beats = double(tempo);

        // Without a usable tempo a synced LFO stands still rather than
        // producing an infinite or undefined rate.
        if (! (beats > 0.0) || ! std::isfinite(beats))
            return 0.0f;

        const float rate = float(1.0 / (syncNoteLengths[index] * 3.75 / beats));
        return std::isfinite(rate) ? rate : 0.0f;
    }

    return float(std::exp(double(v) * std::log(1000.0))) * 0.1f;
}

void Vorn::updateLfoRate(int n, float value)
{
    lfoRate[n] = lfoRateForValue(n, value);
}

void Vorn::setLfo1Rate(float value) { updateLfoRate(0, value); }
void Vorn::setLfo2Rate(float value) { updateLfoRate(1, value); }
void Vorn::setLfo3Rate(float value) { updateLfoRate(2, value); }

void Vorn::refreshSyncedLfoRates()
{
    for (int n = 0; n < 3; ++n)
        if (lfoSync[n] != 0)
            updateLfoRate(n, lfoRateValue[n]);
}

uint32_t Vorn::lfoIncrement(int n) const
{
    const float step = phaseScale * lfoRate[n];

    // A whole cycle per sample is the most a 32-bit phase can express.
    if (! (step > 0.0f))
        return 0;
    if (step >= 4294967040.0f)
        return 0xFFFFFF00u;
    return uint32_t(step);
}

//==============================================================================
const float* Vorn::liveLfoTable(int n) const
{
    return lfoTableFront[n].load() == 0 ? lfoTable[n] : lfoTableSpare[n];
}

void Vorn::buildLfo1Table() { buildLfoTable(0); }
void Vorn::buildLfo2Table() { buildLfoTable(1); }
void Vorn::buildLfo3Table() { buildLfoTable(2); }

void Vorn::buildLfoTable(int n)
{
    // Builders on two threads never share the spare table: a call that finds
    // another build running leaves its request for that builder to pick up.
    lfoBuildPending[n].store(1);

    for (;;)
    {
        if (lfoBuildBusy[n].exchange(1) != 0)
            return;

        while (lfoBuildPending[n].exchange(0) != 0)
        {
            const int front = lfoTableFront[n].load();
            const float* live = front == 0 ? lfoTable[n] : lfoTableSpare[n];
            float* spare = front == 0 ? lfoTableSpare[n] : lfoTable[n];

            // Shapes that write only one cycle keep the guard entry they had.
            spare[kCycleEntries] = live[kCycleEntries];
            fillLfoTable(n, spare);
            lfoTableFront[n].store(1 - front);
        }

        lfoBuildBusy[n].store(0);

        if (lfoBuildPending[n].load() == 0)
            return;
    }
}

void Vorn::fillLfoTable(int n, float* table) const
{
    const int shape = std::min(int(lfoShape[n]), 3);
    const float rampPower = clampSetting(lfoRampPower[n], 0.25f, 4.0f);
    const float sinePower = clampSetting(lfoSinePower[n], 0.5f, 2.0f);
    const float width = dsp::clampUnit(lfoPulseWidth[n]);
    const int edge = 8 - int(width * -2032.0f);   // 8..2040

    switch (shape)
    {
        case 0:
        {
            // LFO 1 bends a falling ramp; LFOs 2 and 3 bend the attack shape.
            const float* base = n == 0 ? lfoRampShape : lfoAttackShape;
            const int last = n == 0 ? kCycleEntries - 1 : kCycleEntries;

            for (int i = 0; i <= last; ++i)
                table[i] = 2.0f * bentPower((base[i] + 1.0f) * 0.5f, rampPower) - 1.0f;
            break;
        }

        case 1:
        {
            for (int i = 0; i < kCycleEntries; ++i)
                table[i] = i < edge ? 1.0f : -1.0f;

            if (n != 0)
            {
                // Sloped edges soften the pulse of LFOs 2 and 3.
                for (int k = 0; k < 64 && edge + k < kCycleEntries; ++k)
                    table[edge + k] = 1.0f - float(k) / 32.0f;
                for (int k = 0; k < 64; ++k)
                    table[1984 + k] = -1.0f + float(k) / 32.0f;
            }
            break;
        }

        case 2:
        {
            for (int i = 0; i < kLfoTableSize; ++i)
            {
                const float s = lfoSineShape[i];
                const float bent = bentPower(std::abs(s), sinePower);
                table[i] = s < 0.0f ? -bent : (s > 0.0f ? bent : 0.0f);
            }
            break;
        }

        default:
        {
            const float* source = n == 2 ? lfoTriangleShape : lfoNoiseShape;
            const int last = n == 0 ? kCycleEntries - 1 : kCycleEntries;

            for (int i = 0; i <= last; ++i)
                table[i] = std::isfinite(source[i]) ? clampSetting(source[i], -1.0f, 1.0f) : 0.0f;
            break;
        }
    }
}

//==============================================================================
void Vorn::evaluateVoiceLfos(Voice& voice, int count, LfoChunk& lfo)
{
    for (int n = 0; n < 3; ++n)
    {
        const uint32_t phase = voice.lfoPhase[n];
        const uint32_t increment = lfoIncrement(n);
        lfo.increment[n] = increment;

        float value;

        if (std::min(int(lfoShape[n]), 3) == 3)
        {
            // Smoothed sample-and-hold: one random level per cycle and per
            // note, approached at the skew's speed once per chunk.
            const uint32_t end = phase + uint32_t(count) * increment;

            if (voice.age == 0 || end < phase)
                voice.lfoHold[n] = float(platform::rand15()) * 2.0f / 32767.0f - 1.0f;

            float smooth = voice.lfoSmooth[n];
            smooth += (voice.lfoHold[n] - smooth) * dsp::clampUnit(lfoSmoothing[n]);
            if (! (std::abs(smooth) >= 1.0e-9f))
                smooth = 0.0f;
            voice.lfoSmooth[n] = smooth;
            value = smooth;
        }
        else
        {
            const float* table = liveLfoTable(n);
            const uint32_t i = phase >> 21;
            const float f = float((phase >> 11) & 1023u) / 1024.0f;
            value = table[i] + (table[i + 1] - table[i]) * f;
        }

        float fade = 1.0f;
        if (lfoFadeIn[n] > 0.0f)
        {
            const double span = double(lfoFadeIn[n]) * sampleRate;
            fade = span > 0.0 ? float(std::min(1.0, double(voice.age) / span)) : 1.0f;
        }

        lfo.value[n] = value * fade;
    }
}

void Vorn::advanceVoiceLfos(Voice& voice, int count, const LfoChunk& lfo)
{
    for (int n = 0; n < 3; ++n)
        voice.lfoPhase[n] += uint32_t(count) * lfo.increment[n];
}

void Vorn::advanceFreeVoiceLfos(Voice& voice, int count)
{
    for (int n = 0; n < 3; ++n)
        voice.lfoPhase[n] += uint32_t(count) * lfoIncrement(n);
}
