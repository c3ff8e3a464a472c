// The modulation matrix: 24 slots, evaluated per voice and chunk and once per
// block for the engine-wide destinations.
#include "Vorn.h"

#include <algorithm>
#include <cmath>

namespace
{
// Source ids.
enum
{
    kSrcNone = 0,
    kSrcVelocity = 1,
    kSrcNote = 2,
    kSrcModWheel = 3,
    kSrcPitchWheel = 4,
    kSrcAftertouch = 5,
    kSrcRandom = 6,
    kSrcConst = 7,
    kSrcArpNote = 8,
    kSrcArpVel = 9,
    kSrcFoot = 11,
    kSrcExpression = 12,
    // Ids 13 to 15 are LFOs 1 to 3. The two groups below use the same three-wide layout: 16 to 18
    // scale the LFO by the mod wheel and 19 to 21 by aftertouch, so subtracting the group's first
    // id gives the LFO index.
    kSrcLfo1 = 13,
    kSrcLfo1ModWheel = 16,
    kSrcLfo1Aftertouch = 19,
    kSrcAmpEnv = 22,
    kSrcFilterEnv = 23,
    kSrcModEnv = 25
};

// Destination ids.
enum
{
    kDstPitchSemi = 1,
    kDstPitchFine = 2,
    kDstVolume = 3,
    kDstPan = 4,
    kDstCutoff = 5,
    kDstEnvAmount = 6,
    kDstAmpAttack = 17,
    kDstAmpDecay = 18,
    kDstAmpSustain = 19,
    kDstAmpRelease = 20,
    kDstFilterAttack = 21,
    kDstFilterDecay = 22,
    kDstFilterSustain = 23,
    kDstFilterRelease = 24,
    kDstAmpHold = 31,
    // Rate ids 34 to 36 and phase ids 43 to 45 are consecutive, so subtracting the first id of
    // each group gives the LFO index 0 to 2.
    kDstLfo1Rate = 34,
    kDstLfo2Rate = 35,
    kDstLfo3Rate = 36,
    kDstLfo1Phase = 43,
    kDstLfo2Phase = 44,
    kDstLfo3Phase = 45,
    kDstModAttack = 57,
    kDstModDecay = 58,
    kDstModSustain = 59,
    kDstModRelease = 60,
    kDstFxDryWet = 86,
    kDstLevel = 88,
    kDstKeyTrack = 92,
    kDstModWheelCurve = 94,
    kDstVelocityCurve = 95
};

// Piecewise-linear map of 0..1 onto 0..1 with a knee at (c, 1 - c): slope (1 - c) / c below the
// knee and c / (1 - c) above, so both pieces meet and the end points stay at 0 and 1.
double applyCurve(const double* curve, double x)
{
    return x <= curve[0] ? x * curve[1] : curve[2] * x + 1.0 - curve[2];
}

void setCurve(double* curve, double product)
{
    // Product 0 gives c = 0.5 and the identity. Product 0.6 gives c = 0.8: the knee sits at (0.8,
    // 0.2), the slope is 0.25 below it and 4 above. The clamp keeps both divisions away from zero.
    const double c = std::clamp(0.5 + 0.5 * product, 0.01, 0.99);
    curve[0] = c;
    curve[1] = (1.0 - c) / c;
    curve[2] = c / (1.0 - c);
}

// A fraction of a cycle as a 32-bit phase, wrapping like a 64-bit truncation.
uint32_t cyclePhase(double cycles)
{
    // The clamp keeps the conversion to int64 in range, and the cast to uint32 keeps the low 32
    // bits. So 0.25 cycles becomes 1073741824, and -0.25 wraps to 3221225472, which is three
    // quarters of a cycle.
    const double p = std::clamp(cycles * 4294967296.0, -9.0e18, 9.0e18);
    return uint32_t(int64_t(p));
}

int32_t truncToInt(double x)
{
    // Clamping before the cast keeps the truncation toward zero inside the int32 range.
    return int32_t(std::clamp(x, -2.0e9, 2.0e9));
}

int slotTop(int32_t count)
{
    // Highest slot index to visit: a count of zero or less gives -1, so the loop runs no slot, and
    // a count above kModSlots stops at the last slot.
    return std::clamp(count, int32_t(-1), int32_t(kModSlots - 1));
}

double slotAmount(double a)
{
    // A non-finite amount contributes nothing, and any other amount is limited to -1..1.
    return std::isfinite(a) ? std::clamp(a, -1.0, 1.0) : 0.0;
}
} // namespace

//==============================================================================
bool Vorn::voiceSourceValue(const Voice& voice, const LfoChunk& lfo, int source, int blockOffset,
                            double& x, bool& unipolar) const
{
    // Keeps the index into the per-sample arpeggiator buffers within 0..kMaxBlock-1.
    const int offset = std::clamp(blockOffset, 0, kMaxBlock - 1);
    // Sources are bipolar unless a case says otherwise. The flag tells the caller that x spans
    // 0..1, which the pan destination uses.
    unipolar = false;

    switch (source)
    {
        case kSrcVelocity:
        {
            // The curve bends velocity while it is still 0..1, before the bipolar mapping below.
            // Velocity 64 gives 0.5 and so x = 0.
            double v = double(voice.velocity) / 128.0;
            if (velocityCurveOn != 0)
                v = applyCurve(velocityCurve, v);
            x = 2.0 * (v - 0.5);
            break;
        }
        // Pitch is in 128ths of a semitone, so 7680 is note 60: note 60 gives 0, note 0 gives -1
        // and note 120 gives +1.
        case kSrcNote:          x = (double(voice.pitch) - 7680.0) / 7680.0; break;
        case kSrcModWheel:
            // With the curve on, its output is clamped to 0..1. Otherwise the raw wheel value is
            // used.
            x = modWheelCurveOn != 0 ? std::clamp(applyCurve(modWheelCurve, modWheel), 0.0, 1.0) : modWheel;
            unipolar = true;
            break;
        case kSrcPitchWheel:    x = pitchBend; break;
        case kSrcAftertouch:    x = aftertouch; break;
        case kSrcConst:         x = 1.0; break;
        case kSrcRandom:        x = voice.random; break;
        case kSrcArpNote:
            // With the arpeggiator off there is no arpeggiated note to follow.
            if (arpOn == 0)
                return false;
            x = arpNoteBuffer[offset];
            break;
        case kSrcArpVel:
            // With the arpeggiator off, this source reads a fixed 0.5.
            x = arpOn != 0 ? double(arpVelBuffer[offset]) : 0.5;
            unipolar = true;
            break;
        case kSrcFoot:          x = footController; unipolar = true; break;
        case kSrcExpression:    x = expression; unipolar = true; break;
        case kSrcLfo1:
        case kSrcLfo1 + 1:
        case kSrcLfo1 + 2:      x = lfo.value[source - kSrcLfo1]; break;
        case kSrcLfo1ModWheel:
        case kSrcLfo1ModWheel + 1:
        case kSrcLfo1ModWheel + 2:
            x = double(lfo.value[source - kSrcLfo1ModWheel]) * modWheel;
            break;
        case kSrcLfo1Aftertouch:
        case kSrcLfo1Aftertouch + 1:
        case kSrcLfo1Aftertouch + 2:
            x = double(lfo.value[source - kSrcLfo1Aftertouch]) * aftertouch;
            break;
        case kSrcModEnv:        x = voice.modEnvLevel; unipolar = true; break;
        case kSrcFilterEnv:     x = voice.filterEnvLevel; unipolar = true; break;
        case kSrcAmpEnv:        x = voice.ampLevel; unipolar = true; break;
        // Unlisted ids return false, and the caller then skips the slot.
        default:                return false;
    }

    // A non-finite source becomes 0, so it cannot poison the sums built from it.
    if (! std::isfinite(x))
        x = 0.0;
    return true;
}

void Vorn::modulateVoice(Voice& voice, const LfoChunk& lfo, int blockOffset, VoiceModulation& mod)
{
    // Every call restarts from the engine-wide settings. Slots then add to these values or, for
    // level, multiply them.
    mod.pitchSum = 0;
    mod.volumeSum = 0.0f;
    mod.panSum = 0.0f;
    mod.cutoffOffset = 0.0f;
    mod.envAmountOffset = 0.0f;
    mod.wet = 1.0f;
    mod.level = 0.2f * (voice.region != nullptr ? voice.region->gain : 1.0f);
    mod.keyTrack = keyTrack;
    mod.holdSamples = 0;
    mod.ampAttack = ampAttack;
    mod.ampDecay = ampDecay;
    mod.ampSustain = ampSustain;
    mod.ampRelease = ampRelease;
    mod.filterAttack = filterAttack;
    mod.filterDecay = filterDecay;
    mod.filterSustain = filterSustain;
    mod.filterRelease = filterRelease;
    mod.modAttack = modAttack;
    mod.modDecay = modDecay;
    mod.modSustain = modSustain;
    mod.modRelease = modRelease;
    for (int n = 0; n < 3; ++n)
        mod.lfoRateValue[n] = lfoRateValue[n];
    mod.lfoRateModulated = 0;
    mod.readsModEnv = 0;

    // Slots run from highest to lowest. Order matters wherever a result is clamped after each
    // slot, as with the LFO rates and the hold time.
    for (int i = slotTop(modSlotCount); i >= 0; --i)
    {
        const int source = modSource[i];
        if (source == kSrcNone)
            continue;

        if (source == kSrcModEnv)
        {
            mod.readsModEnv = 1;

            // An instant modulation attack starts at full level on the first chunk.
            if (voice.age == 0 && mod.modAttack < 1.0e-5f)
            {
                // The slot reads the level just forced to 1 on the voice's first chunk. The attack
                // tested here includes only modulation from slots already visited.
                voice.modEnvLevel = 1.0f;
                voice.modEnvStage = 1;
            }
        }

        double x = 0.0;
        bool unipolar = false;
        if (! voiceSourceValue(voice, lfo, source, blockOffset, x, unipolar))
            continue;

        const double a = slotAmount(modAmount[i]);
        const float xa = float(x * a);
        // Bent squares the amount but keeps its sign, which gives finer control near zero: a = 0.5
        // gives 0.25x and a = -0.5 gives -0.25x.
        const float bent = float((a < 0.0 ? -a * a : a * a) * x);

        switch (modDestination[i])
        {
            case kDstModAttack:     mod.modAttack += xa; break;
            case kDstModDecay:      mod.modDecay += xa; break;
            case kDstModSustain:    mod.modSustain += xa; break;
            case kDstModRelease:    mod.modRelease += xa; break;
            case kDstCutoff:        mod.cutoffOffset += bent; break;
            case kDstEnvAmount:     mod.envAmountOffset += bent; break;
            case kDstKeyTrack:      mod.keyTrack += xa; break;
            case kDstFilterAttack:  mod.filterAttack += xa; break;
            case kDstFilterDecay:   mod.filterDecay += xa; break;
            case kDstFilterSustain: mod.filterSustain += xa; break;
            case kDstFilterRelease: mod.filterRelease += xa; break;
            case kDstAmpAttack:     mod.ampAttack += xa; break;
            case kDstAmpDecay:      mod.ampDecay += xa; break;
            case kDstAmpSustain:    mod.ampSustain += xa; break;
            case kDstAmpRelease:    mod.ampRelease += xa; break;
            case kDstAmpHold:
                // At full strength each slot adds a tenth of a second, for example 4800 samples at
                // 48 kHz. The running total is floored at zero after each slot.
                mod.holdSamples = std::max(0, mod.holdSamples + truncToInt(x * a * sampleRate * 0.1));
                break;
            case kDstLfo1Rate:
            case kDstLfo2Rate:
            case kDstLfo3Rate:
            {
                float& rate = mod.lfoRateValue[modDestination[i] - kDstLfo1Rate];
                // Clamped after each slot. The flag makes applyVoiceLfoRates recompute this
                // voice's increments.
                rate = std::clamp(rate + xa, 0.0f, 1.0f);
                mod.lfoRateModulated = 1;
                break;
            }
            case kDstLfo1Phase:
            case kDstLfo2Phase:
            case kDstLfo3Phase:
                // The phase is set only on the voice's first chunk, and x * a is read as cycles:
                // 0.5 starts the LFO half a cycle in.
                if (voice.age == 0)
                    voice.lfoPhase[modDestination[i] - kDstLfo1Phase] = cyclePhase(x * a);
                break;
            case kDstPitchSemi:
                // The slot amount is ignored here. For example, x = 0.5 gives trunc(64) - 1 = 63
                // semitones, which is 8064 pitch units.
                if (source == kSrcArpNote)
                    mod.pitchSum += 128 * (truncToInt(128.0 * x) - 1);
                else
                    mod.pitchSum += truncToInt(double(std::lround(a * 100.0)) * x * 128.0);
                break;
            // At most one semitone (128 units) per slot.
            case kDstPitchFine:     mod.pitchSum += truncToInt(x * a * 128.0); break;
            case kDstFxDryWet:      mod.wet += xa; break;
            // A unipolar source is first mapped to -1..1, so its midpoint leaves the pan centred.
            case kDstPan:           mod.panSum += float((unipolar ? 2.0 * x - 1.0 : x) * a); break;
            // Each slot multiplies the level by 10^(5ax), with the exponent capped at 0.9 (about
            // 7.9 times) and no lower limit: a = -0.2 and x = 1 gives a factor of 0.1.
            case kDstLevel:         mod.level *= float(std::pow(10.0, std::min(0.9, 5.0 * a * x))); break;
            case kDstVolume:        mod.volumeSum += xa; break;
            default:                break;
        }
    }
}

void Vorn::applyVoiceLfoRates(const VoiceModulation& mod, LfoChunk& lfo)
{
    if (mod.lfoRateModulated == 0)
        return;

    // The voice runs at its own modulated rates from this chunk on.
    for (int n = 0; n < 3; ++n)
    {
        // This writes the engine's lfoRate entries, which lfoIncrement reads. Later lfoIncrement
        // calls see these rates until something sets them again.
        updateLfoRate(n, mod.lfoRateValue[n]);
        lfo.increment[n] = lfoIncrement(n);
    }
}

//==============================================================================
void Vorn::applyGlobalModulation()
{
    // The block-wide pass reads per-voice sources from voice 0.
    const Voice& first = voices[0];
    // LFO 2's rate starts from its stored setting and collects every slot before it is clamped
    // once below.
    double rate = lfoRateValue[1];

    for (int i = slotTop(modSlotCount); i >= 0; --i)
    {
        double y = 0.0;

        // Sources that only exist per voice contribute nothing here.
        switch (modSource[i])
        {
            case kSrcModWheel:      y = modWheel; break;
            case kSrcPitchWheel:    y = pitchBend; break;
            case kSrcAftertouch:    y = aftertouch; break;
            case kSrcConst:         y = 1.0; break;
            case kSrcRandom:        y = first.random; break;
            case kSrcArpVel:        y = arpVelValue; break;
            case kSrcFoot:          y = footController; break;
            case kSrcExpression:    y = expression; break;
            case kSrcLfo1:
            case kSrcLfo1 + 1:
            case kSrcLfo1 + 2:
            {
                const int n = modSource[i] - kSrcLfo1;
                // The raw table entry at phase >> 21, without interpolation. The top 11 bits
                // select one of 2048 entries per cycle.
                y = liveLfoTable(n)[first.lfoPhase[n] >> 21];
                break;
            }
            case kSrcModEnv:        y = first.modEnvLevel; break;
            case kSrcFilterEnv:     y = first.filterEnvLevel; break;
            case kSrcAmpEnv:        y = first.ampLevel; break;
            // Sources not listed, such as velocity, note and the LFO-times-controller groups, skip
            // the destination switch entirely.
            default:                continue;
        }

        if (! std::isfinite(y))
            y = 0.0;

        const double a = slotAmount(modAmount[i]);

        switch (modDestination[i])
        {
            case kDstLfo2Rate:
                rate += y * a;
                break;
            case kDstLfo2Phase:
                // The effect LFO's phase is reset only on the first block after a note-on, because
                // noteOnPending is cleared below.
                if (noteOnPending != 0)
                    fxLfo.phase = cyclePhase(y * a);
                break;
            case kDstModWheelCurve:
                // The curve is rebuilt on every block while a slot targets it. Nothing here turns
                // the flag off again.
                setCurve(modWheelCurve, y * a);
                modWheelCurveOn = 1;
                break;
            case kDstVelocityCurve:
                setCurve(velocityCurve, y * a);
                velocityCurveOn = 1;
                break;
            default:
                break;
        }
    }

    // A synced LFO 2 must stay inside its note-length table.
    setLfo2Rate(float(std::clamp(rate, 0.0, 1.0)));

    noteOnPending = 0;
    // The effect LFO follows LFO 2's current rate and live table. Its depth is reset to zero on
    // each block.
    fxLfo.increment = int32_t(lfoIncrement(1));
    fxLfo.table = liveLfoTable(1);
    fxLfo.depth = 0.0f;
}
