// Engine parameter dispatch: every engine index and what its value drives.
#include "Vorn.h"
#include "Dsp.h"
#include "Effects.h"
#include "ModTables.h"
#include "ParamDescriptors.h"

#include <algorithm>
#include <cmath>

namespace
{
// Slots in the stored value array; an index outside 0..511 is dropped without being stored.
constexpr int kParamValueSlots = 512;
constexpr double kTwoPi = 6.283185307179586;

using dsp::clampUnit;

// base^v as exp(v ln base) in double.
double powerOf(double base, double v)
{
    // Needs a positive base; for example powerOf(16, 0.5) gives 4, and v = 0 gives 1 for any base.
    return std::exp(v * std::log(base));
}

// The same, rounded to float before whatever multiplies it.
float powerOfF(double base, float v)
{
    // The rounding keeps each product the same as a float power times a float constant.
    return static_cast<float>(powerOf(base, static_cast<double>(v)));
}

uint8_t above(float v, float threshold)
{
    return v > threshold ? 1 : 0;
}

// n = 0 and 1 pick LFO 1 and LFO 2; any other n picks LFO 3.
void rebuildLfoTable(Vorn& engine, int n)
{
    switch (n)
    {
        case 0: engine.buildLfo1Table(); break;
        case 1: engine.buildLfo2Table(); break;
        default: engine.buildLfo3Table(); break;
    }
}

void setLfoRate(Vorn& engine, int n, float v)
{
    switch (n)
    {
        case 0: engine.setLfo1Rate(v); break;
        case 1: engine.setLfo2Rate(v); break;
        default: engine.setLfo3Rate(v); break;
    }
}

// "Arp Mode" from the raw value, int(5v): a stored program may hold values
// above 1, and the modes they form beyond the six choices (values of 1.2 and
// more), like negative ones, play as Chord.
int32_t arpModeForValue(float value)
{
    // NaN also fails this test and plays as Chord; 0.5 gives int(2.5) = 2, and 1.1 gives 5.
    if (!(value >= 0.0f && value < 1.2f))
        return 0;
    return static_cast<int32_t>(5.0f * value);
}

// Effect kinds by engine index, from the first index of each effect.
constexpr int kPhaserKinds[6] = { 5, 0, 1, 2, 3, 4 };  // 79..84
constexpr int kDelayKinds[6] = { 0, 6, 1, 7, 2, 3 };   // 85..90
constexpr int kReverbKinds[6] = { 0, 2, 1, 8, 4, 5 };  // 91..96
} // namespace

void Vorn::setParameter(int index, float value)
{
    if (index < 0 || index >= kParamValueSlots)
        return;

    // The raw value is what programs and chunks store, byte for byte.
    paramValues[index] = value;

    // Engine state reads the clamped v; only paramValues keeps the raw value.
    const float v = clampUnit(value);
    // Descriptor step count scaled and truncated: four steps at v = 0.6 give 2, and v = 1 gives
    // the full count.
    const int d = static_cast<int>(static_cast<float>(paramDescriptorSteps(index)) * v);

    // Keys are 256..287 and velocities 288..319; both tables are rebuilt after either one changes.
    if (index >= 256 && index <= 319)
    {
        if (index < 288)
            arpStepKeys[index - 256] = v;
        else
            arpStepVelocities[index - 288] = v;
        rebuildArpTables();
        return;
    }

    // Indices 322..511 are only stored; 320 and 321 still reach the switch below.
    if (index > 321)
        return;

    if (index >= 128 && index <= 151)
    {
        modSource[index - 128] = static_cast<uint8_t>(modSourceIdForValue(v));
        return;
    }

    if (index >= 160 && index <= 183)
    {
        const int slot = index - 160;
        // Whole percent from -1 to 1, truncated toward zero: v = 0.75 gives 0.5, and v = 0 gives
        // -1.
        modAmount[slot] = static_cast<int>((2.0 * static_cast<double>(v) - 1.0) * 100.0) * 0.01;
        // Raised whatever the amount, so the passes walk every slot set so far.
        if (slot > modSlotCount)
            modSlotCount = slot;
        return;
    }

    if (index >= 192 && index <= 215)
    {
        modDestination[index - 192] = static_cast<uint8_t>(modDestinationIdForValue(v));
        return;
    }

    if (index >= 33 && index <= 56)
    {
        // Nine indices per LFO: 33..41, 42..50, and 51..56 for LFO 3, which gets cases 0..5 only.
        const int n = (index - 33) / 9;
        switch ((index - 33) % 9)
        {
            case 0: // shape
                lfoShape[n] = static_cast<uint8_t>(d);
                rebuildLfoTable(*this, n);
                return;
            case 1: // rate
                lfoRateValue[n] = v;
                setLfoRate(*this, n, v);
                return;
            case 2: // skew
            {
                // At v = 0.5 both powers give 1; v = 0 gives 0.25 and 0.5, and v = 1 gives 4 and
                // 2.
                lfoRampPower[n] = powerOfF(16.0, v) * 0.25f;
                lfoPulseWidth[n] = v;
                lfoSinePower[n] = powerOfF(4.0, v) * 0.5f;
                // Corner goes from 100,000 at v = 0 down to 1 at v = 1; the coefficient needs
                // sampleRate already set.
                const double corner = powerOf(100000.0, 1.0 - static_cast<double>(v));
                lfoSmoothing[n] = static_cast<float>(1.0 - std::exp(-kTwoPi * corner / sampleRate));
                rebuildLfoTable(*this, n);
                return;
            }
            case 3: // fade-in, seconds
            {
                // v = 0 gives 1 × 0.01 − 0.01 = 0, and v = 1 gives about 10 s; anything under 1 ms
                // becomes 0.
                float fade = powerOfF(1001.0000610351562, v) * 0.01f - 0.01f;
                if (fade < 0.001f)
                    fade = 0.0f;
                lfoFadeIn[n] = fade;
                return;
            }
            case 4: // tempo sync
                lfoSync[n] = above(v, 0.00001f);
                // Rate is re-applied from the stored rate value, because sync changes how that
                // value is read.
                setLfoRate(*this, n, lfoRateValue[n]);
                return;
            case 5: // reset at note-on; only LFO 1's table depends on it
                lfoReset[n] = above(v, 0.4f);
                if (n == 0)
                    rebuildLfoTable(*this, 0);
                return;
            default: // reserved
                return;
        }
    }

    if (index >= 79 && index <= 84)
    {
        // Phaser takes the value first and the kind second, the reverse of the delay and the
        // reverb.
        phaser->setParameter(v, kPhaserKinds[index - 79]);
        return;
    }

    if (index >= 85 && index <= 90)
    {
        delay->setParameter(kDelayKinds[index - 85], v);
        return;
    }

    if (index >= 91 && index <= 96)
    {
        reverb->setParameter(kReverbKinds[index - 91], v);
        return;
    }

    if (index >= 116 && index <= 121)
    {
        fxOn[index - 116] = above(v, 0.001f);
        return;
    }

    switch (index)
    {
        case 18: ampAttack = v; break;
        case 19: ampDecay = v; break;
        // Squared: v = 0.5 sustains at 0.25.
        case 20: ampSustain = v * v; break;
        case 21: ampRelease = v; break;
        case 22: filterAttack = v; break;
        case 23: filterDecay = v; break;
        case 24: filterSustain = v * v; break;
        case 25: filterRelease = v; break;
        case 26: keyTrack = v; break;
        case 28: cutoffTarget = v; break;
        case 29:
            resonance = v;
            // Works out to 1 / 32^v: 1 at v = 0, 0.03125 at v = 1.
            svfDamping = 0.5f / (powerOfF(32.0, v) * 0.5f);
            break;
        case 30: filterEnvAmount = v; break;
        case 32: outputHighPassOn = above(v, 0.00001f); break;
        case 57: modAttack = v; break;
        case 58: modDecay = v; break;
        case 59: modSustain = v * v; break;
        case 60: modRelease = v; break;
        case 70: arpRange = v; break;
        case 71:
            arpRateValue = v;
            // Free rate runs from 0.1 at v = 0 to 100 at v = 1.
            arpFreeRate = powerOf(1000.0, static_cast<double>(v)) * 0.1;
            break;
        case 72:
            // Truncation gives −31 at v = 0, 0 at v = 0.5 (−31 − (−31)) and 31 at v = 1.
            arpLength = -31 - static_cast<int>(2.0f * (v * -31.0f));
            rebuildArpTables();
            break;
        case 73:
            arpSwing = v;
            rebuildArpTables();
            break;
        // Gain is 4v², so v = 0.5 gives unity.
        case 74: outputGainTarget = v * v * 4.0f; break;
        case 78:
        {
            glide = v;
            glideOn = above(v, 0.0000001f);
            // Factor depends on sampleRate; renderVoices recomputes it each chunk while glide is
            // on.
            glideFactor = glideFactorFor(v, sampleRate);
            break;
        }
        // Types 0..8; 8 is reached only at v = 1.
        case 97: distType = static_cast<int32_t>(8.0f * v); break;
        case 98: distColour = v; break;
        case 99: distDrive = v; break;
        case 100: distAmount = v; break;
        case 101:
        case 106:
            // Indices 101..104 set EQ band 0 and 106..109 band 1; 2.01 lets v = 1 give type 2 and
            // v = 0.5 give 1.
            eqType[index == 101 ? 0 : 1] = static_cast<uint8_t>(static_cast<int>(2.01f * v));
            break;
        case 102:
        case 107:
            // 10 Hz at v = 0 to 10,000 Hz at v = 1.
            eqFreq[index == 102 ? 0 : 1] = powerOfF(1000.0, v) * 10.0f;
            break;
        case 103:
        case 108:
            // Q runs from 0.1 to 10, with 1 at v = 0.5.
            eqQ[index == 103 ? 0 : 1] = powerOfF(100.0, v) * 0.1f;
            break;
        case 104:
        case 109:
        {
            // The 20 × 0.05 cancels, so the gain is 10^(2v − 1): 0.1 to 10 (−20 to +20 dB), and 1
            // at v = 0.5.
            const double dB20 = (static_cast<double>(2.0f * v) - 1.0) * 20.0 * 0.05;
            eqGain[index == 104 ? 0 : 1] = static_cast<float>(powerOf(10.0, dB20));
            break;
        }
        case 113: modWheelTarget = static_cast<double>(v); break;
        case 114: arpSync = above(v, 0.001f); break;
        case 115: arpOn = above(v, 0.001f); break;
        // Passes the raw value so that stored values above 1 keep their modes.
        case 125: arpMode = arpModeForValue(value); break;
        case 126:
            // Five types above "off", one more than the descriptor's count.
            filterType = static_cast<uint8_t>(static_cast<int>(5.0f * v + 0.0000001f));
            // Clearing is deferred to applyParameterRequests on the rendering side; fetch_or keeps
            // other pending bits.
            parameterRequests.fetch_or(kRequestClearFilterState);
            break;
        case 127:
        {
            const uint8_t on = above(v, 0.0001f);
            // Turning mono on resets the engine; turning it off releases held notes, but only when
            // the arpeggiator is off.
            mono = on;
            if (on)
                parameterRequests.fetch_or(kRequestReset);
            else if (!arpOn)
                parameterRequests.fetch_or(kRequestReleaseAll);
            break;
        }
        // 1..32 steps; the 0.001 keeps v = 1 at 32 despite float rounding.
        case 320: arpSteps = static_cast<uint8_t>(static_cast<int>(31.0f * v + 0.001f) + 1); break;
        // 8 + int(32v): 8 at v = 0, 24 at v = 0.5 and 40 at v = 1.
        case 321: polyphony = 8 - static_cast<int>(-32.0f * v); break;
        default: break; // only stored
    }
}

float Vorn::glideFactorFor(float v, double rate)
{
    // The offset falls to a tenth in 1000^v milliseconds.
    const float samplesToTenth = powerOfF(1000.0, v) * static_cast<float>(rate);
    // Per-sample factor 0.1^(1000 / samples): at v = 0 and 48,000 Hz, 48 samples reach a tenth,
    // which is 1 ms.
    return static_cast<float>(std::pow(static_cast<double>(0.1f), static_cast<double>(1000.0f / samplesToTenth)));
}

void Vorn::applyRequestsBeforeMidi()
{
    // Quick exit: renderBusy is not touched when nothing is pending.
    if (parameterRequests.load() == 0)
        return;
    renderBusy.exchange(1);
    // While loading, the requests are left pending for a later call rather than dropped.
    if (loading.load() == 0)
        applyParameterRequests();
    renderBusy.exchange(0);
}

void Vorn::applyParameterRequests()
{
    // Takes every bit at once; a request raised after this exchange waits for the next call.
    const uint32_t requests = parameterRequests.exchange(0);
    if (requests == 0)
        return;

    // Order is reset, then release, then filter clear.
    if (requests & kRequestReset)
        reset();
    if (requests & kRequestReleaseAll)
        releaseAll();
    if (requests & kRequestClearFilterState)
    {
        // A new filter type must not start from another type's memories.
        for (int i = 0; i < kPlayableVoices; ++i)
        {
            Voice& voice = voices[i];
            for (auto& channel : voice.svfState)
                for (float& s : channel)
                    s = 0.0f;
            for (float& s : voice.lfoSmooth)
                s = 0.0f;
        }
    }
}
