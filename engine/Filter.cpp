// Voice filter (state-variable in four modes, four-stage ladder) and the
// amplitude, filter and modulation envelopes.
#include "Filter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kStateFlush = 1e-9f;
constexpr float kEnvelopeFlush = 1e-8f;
constexpr float kLadderResonanceScale = 4.25f;

void flushState(float& state)
{
    if (state > -kStateFlush && state < kStateFlush)
        state = 0.0f;
}

// Cutoff value to a row of the tangent table; clamped while still a float,
// so no value (NaN included) can form an index outside the table.
int cutoffIndex(float cutoff)
{
    const float scaled = cutoff * float(kTanHalfPitchTableSize);
    if (! (scaled > 0.0f))
        return 0;
    if (scaled >= float(kCutoffTableTop))
        return kCutoffTableTop;
    return int(scaled);
}

// One step of the filter envelope; the level the cutoff reads afterwards.
struct FilterEnvelope
{
    float level;
    float remaining;
    int stage;

    void step(const EnvelopeCoefficients& env)
    {
        switch (stage)
        {
            case kStageAttack:
                level = 1.0f - remaining;
                remaining *= env.filterAttack;
                if (level >= 0.9f)
                    stage = kStageDecay;
                break;
            case kStageDecay:
                if (env.filterSustain >= level)
                    stage = kStageSustain;
                else
                    level *= env.filterDecay;
                break;
            case kStageRelease:
                level *= env.filterRelease;
                break;
            default:
                break;
        }
    }
};

// Trapezoidal state-variable filter, one channel, one sample.
inline float svfSample(float x, float g, float k, float& band, float& low, int type)
{
    const float a1 = 1.0f / (1.0f + g * (g + k));
    const float v1 = a1 * band + g * a1 * (x - low);
    const float v2 = low + g * v1;
    band = 2.0f * v1 - band;
    low = 2.0f * v2 - low;
    switch (type)
    {
        case 1:  return v2;
        case 2:  return v1;
        case 3:  return x - k * v1;
        default: return x - k * v1 - v2;
    }
}
} // namespace

int envelopeTimeIndex(float setting)
{
    const float scaled = setting * 1024.0f;
    if (! (scaled > 0.0f))
        return 0;
    if (scaled >= 1024.0f)
        return kEnvTableSize - 1;
    return int(scaled);
}

EnvelopeCoefficients envelopeCoefficients(const Vorn::VoiceModulation& mod, const float* factorTable,
                                          const float* rampTable, bool isTail)
{
    auto sustainLevel = [](float s) { return s > 0.0f ? s : 0.0f; };

    EnvelopeCoefficients env {};
    const int ampAttackIndex = envelopeTimeIndex(mod.ampAttack);
    env.ampAttack = ampAttackIndex <= 0 ? 0.0f : factorTable[ampAttackIndex];
    env.ampDecay = factorTable[envelopeTimeIndex(mod.ampDecay)];
    env.ampSustain = sustainLevel(mod.ampSustain);
    // A stolen voice's copy fades within a few milliseconds, whatever the
    // release setting.
    const int ampReleaseIndex = envelopeTimeIndex(mod.ampRelease);
    env.ampRelease = factorTable[isTail ? std::min(ampReleaseIndex, 100) : ampReleaseIndex];

    env.filterAttack = factorTable[envelopeTimeIndex(mod.filterAttack)];
    env.filterDecay = factorTable[envelopeTimeIndex(mod.filterDecay)];
    env.filterSustain = sustainLevel(mod.filterSustain);
    env.filterRelease = factorTable[envelopeTimeIndex(mod.filterRelease)];

    const int modAttackIndex = envelopeTimeIndex(mod.modAttack);
    env.modAttack = rampTable[modAttackIndex];
    env.modAttackInstant = modAttackIndex == 0;
    env.modDecay = factorTable[envelopeTimeIndex(mod.modDecay)];
    env.modSustain = sustainLevel(mod.modSustain);
    if (env.modSustain > 0.9999f)
        env.modSustain = 1.00001f;
    // The longest release holds the level.
    const int modReleaseIndex = envelopeTimeIndex(mod.modRelease);
    env.modRelease = modReleaseIndex == kEnvTableSize - 1 ? 1.0f : factorTable[modReleaseIndex];
    return env;
}

void runVoiceFilter(Voice& voice, float* frames, int count, const FilterSettings& settings,
                    const EnvelopeCoefficients& env, float cutoffStart, float cutoffStep)
{
    const int type = settings.type;
    if (type < 1 || type > 5)
        return;

    FilterEnvelope envelope { voice.filterEnvLevel, 1.0f - voice.filterEnvLevel, voice.filterEnvStage };
    float cutoff = cutoffStart;

    if (type <= 4)
    {
        const float k = 2.0f * settings.damping;
        float bandLeft = voice.svfState[0][0], lowLeft = voice.svfState[0][1];
        float bandRight = voice.svfState[1][0], lowRight = voice.svfState[1][1];
        for (int i = 0; i < count; ++i)
        {
            envelope.step(env);
            const float g = settings.tanTable[cutoffIndex(envelope.level * settings.envAmount + cutoff)];
            cutoff += cutoffStep;
            frames[2 * i] = svfSample(frames[2 * i], g, k, bandLeft, lowLeft, type);
            frames[2 * i + 1] = svfSample(frames[2 * i + 1], g, k, bandRight, lowRight, type);
        }
        flushState(bandLeft);
        flushState(lowLeft);
        flushState(bandRight);
        flushState(lowRight);
        voice.svfState[0][0] = bandLeft;
        voice.svfState[0][1] = lowLeft;
        voice.svfState[1][0] = bandRight;
        voice.svfState[1][1] = lowRight;
    }
    else
    {
        // Both channels in one pass: lanes 3 (left) and 2 (right); lanes 0
        // and 1 carry a constant 1 whose results are dropped.
        const float resonance = settings.resonance;
        const Float4 feedbackScale = splat(kLadderResonanceScale * resonance);
        const Float4 one = splat(1.0f);
        Float4 s1 = voice.ladderState[0], s2 = voice.ladderState[1];
        Float4 s3 = voice.ladderState[2], s4 = voice.ladderState[3];
        for (int i = 0; i < count; ++i)
        {
            envelope.step(env);
            const float g = settings.tanTable[cutoffIndex(envelope.level * settings.envAmount + cutoff)];
            cutoff += cutoffStep;

            const float a = float(1.0 / (double(g) + 1.0));
            const float G = a * g;
            const float P = G * G * G * G;
            const float ga = g * a;
            const Float4 va = splat(a), vg = splat(g), vga = splat(ga), vP = splat(P), twoG = splat(2.0f * g);

            const Float4 x = float4(1.0f, 1.0f, frames[2 * i + 1], frames[2 * i]);
            // The tanh ratio of the last stage saturates the feedback, so high
            // resonance oscillates without running away.
            const Float4 f = resonance > 0.0f ? feedbackScale * tanhOverX4(feedbackScale * s4) : splat(0.0f);
            const Float4 S = va * (vg * va * (vga * (vga * s1 + s2) + s3) + s4);
            const Float4 y = (vP * x + S) / (one + vP * f);
            const Float4 u = x - f * y;
            const Float4 y1 = va * (vg * u + s1);
            const Float4 y2 = va * (vg * y1 + s2);
            const Float4 y3 = va * (vg * y2 + s3);
            s1 += twoG * (u - y1);
            s2 += twoG * (y1 - y2);
            s3 += twoG * (y2 - y3);
            s4 += twoG * (y3 - y);

            frames[2 * i] = lane(y, 3);
            frames[2 * i + 1] = lane(y, 2);
        }
        // Flushed like the state-variable memories, so a voice sounding
        // silence (a one-shot zone past its end) never decays into denormals.
        voice.ladderState[0] = flushBelow(s1, kStateFlush);
        voice.ladderState[1] = flushBelow(s2, kStateFlush);
        voice.ladderState[2] = flushBelow(s3, kStateFlush);
        voice.ladderState[3] = flushBelow(s4, kStateFlush);
    }

    if (envelope.level < kEnvelopeFlush)
        envelope.level = 0.0f;
    voice.filterEnvLevel = envelope.level;
    voice.filterEnvStage = uint8_t(envelope.stage);
}

void runModEnvelope(Voice& voice, const EnvelopeCoefficients& env, int count)
{
    float level = voice.modEnvLevel;
    int stage = voice.modEnvStage;

    if (voice.age == 0 && env.modAttackInstant)
    {
        level = 1.0f;
        stage = kStageDecay;
    }

    int i = 0;
    if (stage == kStageAttack)
    {
        for (; i < count; ++i)
        {
            level += env.modAttack;
            if (level >= 1.0f)
            {
                level = 1.0f;
                stage = kStageDecay;
                ++i;
                break;
            }
        }
    }
    if (stage == kStageDecay)
    {
        for (; i < count; ++i)
        {
            if (env.modSustain > level)
            {
                stage = kStageSustain;
                break;
            }
            level *= env.modDecay;
        }
    }
    else if (stage == kStageRelease)
    {
        for (i = 0; i < count; ++i)
            level *= env.modRelease;
    }

    if (stage != kStageAttack && level < kEnvelopeFlush)
        level = 0.0f;
    voice.modEnvLevel = level;
    voice.modEnvStage = uint8_t(stage);
}
