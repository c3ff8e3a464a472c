// Voice filter (state-variable in four modes, four-stage ladder) and the
// amplitude, filter and modulation envelopes.
#include "Filter.h"

#include <algorithm>
#include <cmath>

// Eight-lane ladder for machines with AVX, chosen at run time; the build
// itself stays at the x86-64 baseline. Not on Windows: MinGW's GCC does not
// align the stack for 32-byte vectors (GCC bug 54412), and the four-lane
// pass gives the same bits.
#if KORVANI_FLOAT4_SSE && defined(__x86_64__) && ! defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define KORVANI_LADDER_AVX 1
#include <immintrin.h>
#else
// Without the eight-lane pass, runLadderFilters always takes the four-lane ladderGroup path.
#define KORVANI_LADDER_AVX 0
#endif

namespace
{
// Filter memories strictly inside ±1e-9 are set to exactly 0 at the end of each pass, the same
// threshold dsp::flushed uses.
constexpr float kStateFlush = 1e-9f;
// Filter and modulation envelope levels below this are stored as exactly 0 after each chunk. The
// mod envelope is exempt while in its attack.
constexpr float kEnvelopeFlush = 1e-8f;
// Resonance is multiplied by this to give the ladder's feedback gain, so resonance 1 feeds back
// 4.25 times the last stage.
constexpr float kLadderResonanceScale = 4.25f;

void flushState(float& state)
{
    // The bounds are strict, so a state of exactly ±1e-9 is kept.
    if (state > -kStateFlush && state < kStateFlush)
        state = 0.0f;
}

// Cutoff value to a row of the tangent table; clamped while still a float,
// so no value (NaN included) can form an index outside the table.
int cutoffIndex(float cutoff)
{
    // Example: a cutoff of 0.25 reads row int(0.25 × kTanHalfPitchTableSize). A negative or NaN
    // cutoff fails `scaled > 0` and reads row 0.
    const float scaled = cutoff * float(kTanHalfPitchTableSize);
    // Written as selects, not branches: the cutoff wanders across the
    // bounds often enough to mislead a predictor.
    const float held = scaled > 0.0f ? scaled : 0.0f;
    // Anything at or past the top row is pinned there. Below it, int() truncates a value that is
    // already non-negative and in range.
    return held >= float(kCutoffTableTop) ? kCutoffTableTop : int(held);
}

// One step of the filter envelope; the level the cutoff reads afterwards.
struct FilterEnvelope
{
    // The level the cutoff reads, 0..1 in attack.
    float level;
    // The attack's distance still to go. It shrinks by the attack factor each step, so the level
    // approaches 1 geometrically.
    float remaining;
    // One of the kStage values. Any other value leaves the level frozen.
    int stage;

    // Example attack with factor 0.5 from level 0: the steps report 0, 0.5, 0.75, 0.875 and
    // 0.9375. The fifth step moves the stage to decay.
    void step(const EnvelopeCoefficients& env)
    {
        switch (stage)
        {
            case kStageAttack:
                // The level is taken before `remaining` shrinks, so the first attack step reports
                // the starting level.
                level = 1.0f - remaining;
                remaining *= env.filterAttack;
                // Attack hands over at 90%, so decay starts somewhere between 0.9 and 1 rather
                // than from 1.
                if (level >= 0.9f)
                    stage = kStageDecay;
                break;
            case kStageDecay:
                // The test is inclusive, so a sustain at or above the level ends decay at once.
                // The switching step leaves the level unchanged.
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
    // Trapezoidal integrators. `band` and `low` are their states, each updated as 2·v − state.
    const float a1 = 1.0f / (1.0f + g * (g + k));
    const float v1 = a1 * band + g * a1 * (x - low);
    const float v2 = low + g * v1;
    band = 2.0f * v1 - band;
    low = 2.0f * v2 - low;
    // The outputs by the usual state-variable relations are: 1 low-pass, 2 band-pass, 3 notch
    // (input less the damped band), anything else high-pass.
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
    // Example: a setting of 0.5 gives row 512. NaN, zero and negative settings give row 0. A
    // setting of 1 or more gives the last row.
    const float scaled = setting * 1024.0f;
    if (! (scaled > 0.0f))
        return 0;
    if (scaled >= 1024.0f)
        return kEnvTableSize - 1;
    return int(scaled);
}

// Turns a voice's normalised envelope settings into per-sample factors. Decays and releases are
// multipliers from factorTable. The mod attack is an additive step from rampTable. isTail marks a
// stolen voice's fading copy.
EnvelopeCoefficients envelopeCoefficients(const Vorn::VoiceModulation& mod, const float* factorTable,
                                          const float* rampTable, bool isTail)
{
    // Negative and NaN sustains become 0. Only the mod sustain gets an upper adjustment below.
    auto sustainLevel = [](float s) { return s > 0.0f ? s : 0.0f; };

    EnvelopeCoefficients env {};
    const int ampAttackIndex = envelopeTimeIndex(mod.ampAttack);
    // The shortest attack setting gives a factor of exactly 0 rather than the table's first entry.
    env.ampAttack = ampAttackIndex <= 0 ? 0.0f : factorTable[ampAttackIndex];
    env.ampDecay = factorTable[envelopeTimeIndex(mod.ampDecay)];
    env.ampSustain = sustainLevel(mod.ampSustain);
    // A stolen voice's copy fades within a few milliseconds, whatever the
    // release setting.
    const int ampReleaseIndex = envelopeTimeIndex(mod.ampRelease);
    // Example: a release setting of 0.5 is row 512 for a normal voice, but row 100 for a tail.
    env.ampRelease = factorTable[isTail ? std::min(ampReleaseIndex, 100) : ampReleaseIndex];

    env.filterAttack = factorTable[envelopeTimeIndex(mod.filterAttack)];
    env.filterDecay = factorTable[envelopeTimeIndex(mod.filterDecay)];
    env.filterSustain = sustainLevel(mod.filterSustain);
    env.filterRelease = factorTable[envelopeTimeIndex(mod.filterRelease)];

    const int modAttackIndex = envelopeTimeIndex(mod.modAttack);
    env.modAttack = rampTable[modAttackIndex];
    // runModEnvelope uses this to jump straight to full level on the voice's first chunk.
    env.modAttackInstant = modAttackIndex == 0;
    env.modDecay = factorTable[envelopeTimeIndex(mod.modDecay)];
    env.modSustain = sustainLevel(mod.modSustain);
    // Decay ends only when the sustain is strictly above the level. Lifting a full sustain to
    // 1.00001 ends decay at a level of exactly 1 instead of letting it sink once.
    if (env.modSustain > 0.9999f)
        env.modSustain = 1.00001f;
    // The longest release holds the level.
    const int modReleaseIndex = envelopeTimeIndex(mod.modRelease);
    // A factor of 1 keeps the level constant through the release.
    env.modRelease = modReleaseIndex == kEnvTableSize - 1 ? 1.0f : factorTable[modReleaseIndex];
    return env;
}

namespace
{
// The filter envelope over `count` samples: its level after each sample's
// step. Sustain and release, where voices spend most of their time, need no
// stage logic. Stores the envelope back, flushed.
void filterEnvelopeLevels(Voice& voice, int count, const EnvelopeCoefficients& env, float* levels)
{
    // The attack's remaining distance is not stored in the voice. It is rebuilt as 1 − level each
    // call.
    FilterEnvelope envelope { voice.filterEnvLevel, 1.0f - voice.filterEnvLevel, voice.filterEnvStage };
    if (envelope.stage == kStageSustain)
    {
        // In sustain the level is whatever decay stopped at, held for the whole run.
        std::fill(levels, levels + count, envelope.level);
    }
    else if (envelope.stage == kStageRelease)
    {
        // The same multiply as FilterEnvelope's release step, without the stage switch.
        float level = envelope.level;
        for (int i = 0; i < count; ++i)
        {
            level *= env.filterRelease;
            levels[i] = level;
        }
        envelope.level = level;
    }
    else
    {
        // Attack and decay may change stage mid-run, so every sample goes through step(). Unknown
        // stages land here too and keep their level.
        for (int i = 0; i < count; ++i)
        {
            envelope.step(env);
            levels[i] = envelope.level;
        }
    }
    // The stage is kept even when the level drops to 0.
    if (envelope.level < kEnvelopeFlush)
        envelope.level = 0.0f;
    voice.filterEnvLevel = envelope.level;
    voice.filterEnvStage = uint8_t(envelope.stage);
}

inline float cutoffCoefficient(const float* tanTable, float level, float envAmount, float cutoff)
{
    // Example: level 0.5 × envAmount 0.4 + cutoff 0.3 reads the same row as a plain cutoff of 0.5.
    return tanTable[cutoffIndex(level * envAmount + cutoff)];
}

// The filter envelope and the cutoff ramp over `count` samples; returns the
// cutoff the ramp has reached.
float stepCutoffs(Voice& voice, int count, const FilterSettings& settings, const EnvelopeCoefficients& env,
                  float cutoffStart, float cutoffStep, float* gPairs)
{
    // The buffer holds one chunk, so `count` must not exceed kChunk. runVoiceFilter passes pieces
    // of at most that.
    float levels[kChunk];
    filterEnvelopeLevels(voice, count, env, levels);
    float cutoff = cutoffStart;
    for (int i = 0; i < count; ++i)
    {
        // Each sample uses the ramp's value before it advances, so sample 0 reads cutoffStart.
        const float g = cutoffCoefficient(settings.tanTable, levels[i], settings.envAmount, cutoff);
        cutoff += cutoffStep;
        // Each g is written twice, for the left and right halves of an interleaved frame.
        gPairs[2 * i] = g;
        gPairs[2 * i + 1] = g;
    }
    return cutoff;
}
} // namespace

// Fills gPairs for many voices of one filter type, advancing each voice's filter envelope. It must
// therefore not be followed by stepCutoffs for the same voices and chunk. Types outside 1..5 write
// nothing.
void filterCoefficientsForVoices(const CutoffRun* runs, int voiceCount, int count, int type, const float* tanTable)
{
    if (type < 1 || type > 5)
        return;
    // The per-voice level rows below hold one chunk each.
    count = std::min(count, kChunk);
    for (int first = 0; first < voiceCount; first += 4)
    {
        const int n = std::min(4, voiceCount - first);
        const CutoffRun* r = runs + first;
        float levels[4][kChunk];
        for (int j = 0; j < n; ++j)
            filterEnvelopeLevels(*r[j].voice, count, *r[j].env, levels[j]);
        // A group of fewer than four voices takes the scalar path voice by voice.
        if (n < 4)
        {
            for (int j = 0; j < n; ++j)
            {
                float cutoff = r[j].cutoffStart;
                for (int i = 0; i < count; ++i)
                {
                    const float g = cutoffCoefficient(tanTable, levels[j][i], r[j].envAmount, cutoff);
                    cutoff += r[j].cutoffStep;
                    r[j].gPairs[2 * i] = g;
                    r[j].gPairs[2 * i + 1] = g;
                }
            }
            continue;
        }
        // Four ramps side by side, one per lane: the same single-precision
        // steps as cutoffIndex() and the ramp, lane by lane.
#if KORVANI_FLOAT4_SSE
        const __m128 e4 = _mm_setr_ps(r[0].envAmount, r[1].envAmount, r[2].envAmount, r[3].envAmount);
        // Per lane: that voice's envelope amount, then below its ramp step.
        const __m128 d4 = _mm_setr_ps(r[0].cutoffStep, r[1].cutoffStep, r[2].cutoffStep, r[3].cutoffStep);
        const __m128 size = _mm_set1_ps(float(kTanHalfPitchTableSize));
        const __m128 top = _mm_set1_ps(float(kCutoffTableTop));
        const __m128i topIndex = _mm_set1_epi32(kCutoffTableTop);
        float* __restrict o0 = r[0].gPairs;
        float* __restrict o1 = r[1].gPairs;
        float* __restrict o2 = r[2].gPairs;
        float* __restrict o3 = r[3].gPairs;
        __m128 c = _mm_setr_ps(r[0].cutoffStart, r[1].cutoffStart, r[2].cutoffStart, r[3].cutoffStart);
        for (int i = 0; i < count; ++i)
        {
            const __m128 level = _mm_setr_ps(levels[0][i], levels[1][i], levels[2][i], levels[3][i]);
            // (level × envAmount + cutoff) × size, the same order of single-precision operations
            // as cutoffCoefficient and cutoffIndex.
            const __m128 scaled = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(level, e4), c), size);
            // The greater-than mask is false for NaN and non-positive lanes, so they become 0, as
            // with cutoffIndex's select.
            const __m128 held = _mm_and_ps(_mm_cmpgt_ps(scaled, _mm_setzero_ps()), scaled);
            const __m128i atTop = _mm_castps_si128(_mm_cmpge_ps(held, top));
            // Lanes at or past the top take kCutoffTableTop. The rest are truncated toward zero
            // like int().
            const __m128i index =
                _mm_or_si128(_mm_and_si128(atTop, topIndex), _mm_andnot_si128(atTop, _mm_cvttps_epi32(held)));
            // The indices go through memory because the table is read with scalar loads, one per
            // lane.
            alignas(16) int32_t at[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
            // The ramp advances after its use, matching `cutoff += step` in the scalar loop.
            c = _mm_add_ps(c, d4);
            const float g0 = tanTable[at[0]], g1 = tanTable[at[1]], g2 = tanTable[at[2]], g3 = tanTable[at[3]];
            o0[2 * i] = g0;
            o0[2 * i + 1] = g0;
            o1[2 * i] = g1;
            o1[2 * i + 1] = g1;
            o2[2 * i] = g2;
            o2[2 * i + 1] = g2;
            o3[2 * i] = g3;
            o3[2 * i + 1] = g3;
        }
#else
        // The same four ramps one voice at a time when four-lane vectors are not built in.
        for (int j = 0; j < 4; ++j)
        {
            float cutoff = r[j].cutoffStart;
            for (int i = 0; i < count; ++i)
            {
                const float g = cutoffCoefficient(tanTable, levels[j][i], r[j].envAmount, cutoff);
                cutoff += r[j].cutoffStep;
                r[j].gPairs[2 * i] = g;
                r[j].gPairs[2 * i + 1] = g;
            }
        }
#endif
    }
}

namespace
{
// Type is a template argument, so svfSample's output switch is fixed at compile time for each
// mode.
template <int Type>
void stateVariable(Voice& voice, float* frames, int count, float damping, const float* gPairs)
{
    // k = 2 × damping. A damping of 0.5 gives k = 1.
    const float k = 2.0f * damping;
    float bandLeft = voice.svfState[0][0], lowLeft = voice.svfState[0][1];
    float bandRight = voice.svfState[1][0], lowRight = voice.svfState[1][1];
    for (int i = 0; i < count; ++i)
    {
        // Both channels use the left copy of g. The two copies are always equal.
        const float g = gPairs[2 * i];
        frames[2 * i] = svfSample(frames[2 * i], g, k, bandLeft, lowLeft, Type);
        frames[2 * i + 1] = svfSample(frames[2 * i + 1], g, k, bandRight, lowRight, Type);
    }
    // The states live in locals for the loop, then are flushed and written back once per call.
    flushState(bandLeft);
    flushState(lowLeft);
    flushState(bandRight);
    flushState(lowRight);
    voice.svfState[0][0] = bandLeft;
    voice.svfState[0][1] = lowLeft;
    voice.svfState[1][0] = bandRight;
    voice.svfState[1][1] = lowRight;
}

// Voices per interleaved ladder pass; enough independent chains to keep the
// multipliers busy while one voice waits on its divisions.
constexpr int kLadderGroup = 16;

// a = 1 / (g + 1) in double, per voice and sample, in the same pair layout
// as g.
void ladderDenominators(const LadderVoice* voices, int voiceCount, int count, float (*aPairs)[2 * kChunk])
{
    for (int v = 0; v < voiceCount; ++v)
    {
        const float* g = voices[v].gPairs;
        float* a = aPairs[v];
        for (int i = 0; i < count; ++i)
        {
            // Rounded to float from a double division. Example: g = 1 gives a = 0.5.
            const float value = float(1.0 / (double(g[2 * i]) + 1.0));
            a[2 * i] = value;
            a[2 * i + 1] = value;
        }
    }
}

// One pass over up to kLadderGroup voices. Voice 2p sits in lanes 0 and 1 of
// pair p, voice 2p + 1 in lanes 2 and 3 (left, right each); an odd voice out
// is paired with silence whose results are dropped.
template <bool Feedback>
void ladderGroup(const LadderVoice* voices, int voiceCount, int count, float resonance)
{
    // Example: 5 voices make 3 pairs, and the third voice of that pair is alone.
    const int pairs = (voiceCount + 1) / 2;

    // One row per voice, so voiceCount must not exceed kLadderGroup, which runLadderFilters
    // guarantees.
    alignas(16) float aPairs[kLadderGroup][2 * kChunk];
    // A zeroed sink for a missing partner. Its lanes read zero input, and their output is written
    // here and never used.
    alignas(16) float spare[2 * kChunk] = {};
    ladderDenominators(voices, voiceCount, count, aPairs);

    struct Pair
    {
        const float* g[2];
        const float* a[2];
        float* x[2];
    };
    Pair pair[kLadderGroup / 2];
    Float4 s1[kLadderGroup / 2], s2[kLadderGroup / 2], s3[kLadderGroup / 2], s4[kLadderGroup / 2];
    const Float4 zero = splat(0.0f);
    for (int p = 0; p < pairs; ++p)
    {
        const int lo = 2 * p;
        const bool alone = lo + 1 >= voiceCount;
        // A lone voice's empty half reuses that voice's own g and a, so those lanes compute on
        // finite coefficients.
        const int hi = alone ? lo : lo + 1;
        pair[p] = { { voices[lo].gPairs, voices[hi].gPairs }, { aPairs[lo], aPairs[hi] },
                    { voices[lo].frames, alone ? spare : voices[hi].frames } };
        const Float4* low = voices[lo].voice->ladderState;
        const Float4* high = voices[hi].voice->ladderState;
        // Each vector carries both voices' state for one stage. A missing partner's half starts at
        // zero.
        s1[p] = upperLanesReversed(low[0], alone ? zero : high[0]);
        s2[p] = upperLanesReversed(low[1], alone ? zero : high[1]);
        s3[p] = upperLanesReversed(low[2], alone ? zero : high[2]);
        s4[p] = upperLanesReversed(low[3], alone ? zero : high[3]);
    }

    const Float4 feedbackScale = splat(kLadderResonanceScale * resonance);
    const Float4 one = splat(1.0f);
    const Float4 two = splat(2.0f);
    // Samples run in the outer loop and pairs in the inner one, so consecutive operations belong
    // to independent voices.
    for (int i = 0; i < count; ++i)
    {
        for (int p = 0; p < pairs; ++p)
        {
            const Pair& q = pair[p];
            const Float4 vg = loadPairs(q.g[0] + 2 * i, q.g[1] + 2 * i);
            const Float4 va = loadPairs(q.a[0] + 2 * i, q.a[1] + 2 * i);
            // G = g / (1 + g), the gain of one trapezoidal stage. vP = G⁴ is the gain of all four
            // stages from their common input.
            const Float4 G = va * vg;
            const Float4 vP = G * G * G * G;
            const Float4 vga = vg * va;
            const Float4 twoG = two * vg;

            const Float4 x = loadPairs(q.x[0] + 2 * i, q.x[1] + 2 * i);
            // The tanh ratio of the last stage saturates the feedback, so high
            // resonance oscillates without running away.
            const Float4 f = Feedback ? feedbackScale * tanhOverX4(feedbackScale * s4[p]) : zero;
            // S is what the four stages would output with zero input, from their states alone,
            // each stage being a·(g·in + s).
            const Float4 S = va * (vg * va * (vga * (vga * s1[p] + s2[p]) + s3[p]) + s4[p]);
            // Zero-delay feedback solve: y = G⁴(x − f·y) + S gives y = (G⁴x + S) / (1 + G⁴f).
            const Float4 y = (vP * x + S) / (one + vP * f);
            // With y known, the fed-back input u is run through the first three stages. The fourth
            // stage's output is y itself.
            const Float4 u = x - f * y;
            const Float4 y1 = va * (vg * u + s1[p]);
            const Float4 y2 = va * (vg * y1 + s2[p]);
            const Float4 y3 = va * (vg * y2 + s3[p]);
            // Trapezoidal state update for each stage: s += 2g·(stage input − stage output).
            s1[p] += twoG * (u - y1);
            s2[p] += twoG * (y1 - y2);
            s3[p] += twoG * (y2 - y3);
            s4[p] += twoG * (y3 - y);

            // Results overwrite the voices' frames in place. A missing partner's results go to
            // `spare`.
            storePairs(y, q.x[0] + 2 * i, q.x[1] + 2 * i);
        }
    }

    // Flushed like the state-variable memories, so a voice sounding silence
    // (a one-shot zone past its end) never decays into denormals.
    for (int p = 0; p < pairs; ++p)
    {
        const int lo = 2 * p;
        const bool alone = lo + 1 >= voiceCount;
        Float4 low[4], high[4];
        // Each pair's vector is split back into its two voices. The half of a missing partner is
        // discarded.
        splitUpperLanesReversed(flushBelow(s1[p], kStateFlush), low[0], high[0]);
        splitUpperLanesReversed(flushBelow(s2[p], kStateFlush), low[1], high[1]);
        splitUpperLanesReversed(flushBelow(s3[p], kStateFlush), low[2], high[2]);
        splitUpperLanesReversed(flushBelow(s4[p], kStateFlush), low[3], high[3]);
        for (int k = 0; k < 4; ++k)
        {
            voices[lo].voice->ladderState[k] = low[k];
            if (! alone)
                voices[lo + 1].voice->ladderState[k] = high[k];
        }
    }
}
#if KORVANI_LADDER_AVX
// The same pass with eight lanes: four voices per vector (left and right of
// voice 4q + j in lanes 2j and 2j + 1). Only the lane count differs; every
// lane runs the same IEEE single-precision operations in the same order as
// the four-lane pass, so the bits are the same on every machine.
__attribute__((target("avx"))) inline __m256 combine(Float4 lo, Float4 hi)
{
    // lo fills the lower 128 bits and hi the upper, so voice pairs keep their four-lane layout
    // within each half.
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lo.v), hi.v, 1);
}

template <bool Feedback>
__attribute__((target("avx"))) void ladderGroupAvx(const LadderVoice* voices, int voiceCount, int count,
                                                   float resonance)
{
    // Example: 7 voices make 2 quads, the second with one empty slot.
    const int quads = (voiceCount + 3) / 4;
    alignas(32) float aPairs[kLadderGroup][2 * kChunk];
    alignas(32) float spare[2 * kChunk] = {};
    ladderDenominators(voices, voiceCount, count, aPairs);

    struct Quad
    {
        const float* g[4];
        const float* a[4];
        float* x[4];
    };
    Quad quad[kLadderGroup / 4];
    __m256 s1[kLadderGroup / 4], s2[kLadderGroup / 4], s3[kLadderGroup / 4], s4[kLadderGroup / 4];
    const Float4 zero4 = splat(0.0f);
    for (int q = 0; q < quads; ++q)
    {
        Float4 state[4][4];   // [voice of the quad][stage]
        for (int j = 0; j < 4; ++j)
        {
            const int v = 4 * q + j;
            const bool present = v < voiceCount;
            // An empty slot borrows the quad's first voice's g and a. It reads from the zeroed
            // spare and starts from zero state.
            const int from = present ? v : 4 * q;
            quad[q].g[j] = voices[from].gPairs;
            quad[q].a[j] = aPairs[from];
            quad[q].x[j] = present ? voices[v].frames : spare;
            for (int k = 0; k < 4; ++k)
                state[j][k] = present ? voices[v].voice->ladderState[k] : zero4;
        }
        s1[q] = combine(upperLanesReversed(state[0][0], state[1][0]), upperLanesReversed(state[2][0], state[3][0]));
        s2[q] = combine(upperLanesReversed(state[0][1], state[1][1]), upperLanesReversed(state[2][1], state[3][1]));
        s3[q] = combine(upperLanesReversed(state[0][2], state[1][2]), upperLanesReversed(state[2][2], state[3][2]));
        s4[q] = combine(upperLanesReversed(state[0][3], state[1][3]), upperLanesReversed(state[2][3], state[3][3]));
    }

    const __m256 feedbackScale = _mm256_set1_ps(kLadderResonanceScale * resonance);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256 zero = _mm256_setzero_ps();
    // t is clamped to ±1e4 so t⁴ stays finite. Unclamped, a huge t would give inf / inf in the
    // ratio.
    const __m256 limit = _mm256_set1_ps(1.0e4f);
    const __m256 negativeLimit = _mm256_sub_ps(zero, limit);
    const __m256 c945 = _mm256_set1_ps(945.0f), c105 = _mm256_set1_ps(105.0f);
    const __m256 c420 = _mm256_set1_ps(420.0f), c15 = _mm256_set1_ps(15.0f);
    for (int i = 0; i < count; ++i)
    {
        for (int q = 0; q < quads; ++q)
        {
            const Quad& d = quad[q];
            const int o = 2 * i;
            const __m256 vg = combine(loadPairs(d.g[0] + o, d.g[1] + o), loadPairs(d.g[2] + o, d.g[3] + o));
            const __m256 va = combine(loadPairs(d.a[0] + o, d.a[1] + o), loadPairs(d.a[2] + o, d.a[3] + o));
            const __m256 x = combine(loadPairs(d.x[0] + o, d.x[1] + o), loadPairs(d.x[2] + o, d.x[3] + o));
            const __m256 G = _mm256_mul_ps(va, vg);
            const __m256 vP = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(G, G), G), G);
            const __m256 vga = _mm256_mul_ps(vg, va);
            const __m256 twoG = _mm256_mul_ps(two, vg);

            __m256 f = zero;
            if (Feedback)
            {
                __m256 t = _mm256_mul_ps(feedbackScale, s4[q]);
                t = _mm256_max_ps(_mm256_min_ps(t, limit), negativeLimit);
                const __m256 t2 = _mm256_mul_ps(t, t);
                const __m256 t4 = _mm256_mul_ps(t2, t2);
                // The ratio (945 + 105t² + t⁴) / (945 + 420t² + 15t⁴) approximates tanh(t)/t. It
                // is near 1 for small t and falls toward 1/(15t²) for large t.
                const __m256 numerator = _mm256_add_ps(_mm256_add_ps(c945, _mm256_mul_ps(c105, t2)), t4);
                const __m256 denominator =
                    _mm256_add_ps(_mm256_add_ps(c945, _mm256_mul_ps(c420, t2)), _mm256_mul_ps(c15, t4));
                f = _mm256_mul_ps(feedbackScale, _mm256_div_ps(numerator, denominator));
            }
            // S = va * (vg * va * (vga * (vga * s1 + s2) + s3) + s4)
            const __m256 inner = _mm256_add_ps(_mm256_mul_ps(vga, s1[q]), s2[q]);
            const __m256 middle = _mm256_add_ps(_mm256_mul_ps(vga, inner), s3[q]);
            const __m256 S =
                _mm256_mul_ps(va, _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(vg, va), middle), s4[q]));
            const __m256 y = _mm256_div_ps(_mm256_add_ps(_mm256_mul_ps(vP, x), S),
                                           _mm256_add_ps(one, _mm256_mul_ps(vP, f)));
            const __m256 u = _mm256_sub_ps(x, _mm256_mul_ps(f, y));
            const __m256 y1 = _mm256_mul_ps(va, _mm256_add_ps(_mm256_mul_ps(vg, u), s1[q]));
            const __m256 y2 = _mm256_mul_ps(va, _mm256_add_ps(_mm256_mul_ps(vg, y1), s2[q]));
            const __m256 y3 = _mm256_mul_ps(va, _mm256_add_ps(_mm256_mul_ps(vg, y2), s3[q]));
            s1[q] = _mm256_add_ps(s1[q], _mm256_mul_ps(twoG, _mm256_sub_ps(u, y1)));
            s2[q] = _mm256_add_ps(s2[q], _mm256_mul_ps(twoG, _mm256_sub_ps(y1, y2)));
            s3[q] = _mm256_add_ps(s3[q], _mm256_mul_ps(twoG, _mm256_sub_ps(y2, y3)));
            s4[q] = _mm256_add_ps(s4[q], _mm256_mul_ps(twoG, _mm256_sub_ps(y3, y)));

            // The lower half holds voices 4q and 4q+1, the upper half voices 4q+2 and 4q+3.
            const Float4 lo { _mm256_castps256_ps128(y) };
            const Float4 hi { _mm256_extractf128_ps(y, 1) };
            storePairs(lo, d.x[0] + o, d.x[1] + o);
            storePairs(hi, d.x[2] + o, d.x[3] + o);
        }
    }

    for (int q = 0; q < quads; ++q)
    {
        const __m256* stages[4] = { &s1[q], &s2[q], &s3[q], &s4[q] };
        for (int k = 0; k < 4; ++k)
        {
            const __m256 state = *stages[k];
            Float4 halves[2] = { { _mm256_castps256_ps128(state) }, { _mm256_extractf128_ps(state, 1) } };
            for (int h = 0; h < 2; ++h)
            {
                Float4 first, second;
                splitUpperLanesReversed(flushBelow(halves[h], kStateFlush), first, second);
                // Half h holds voices 4q+2h and 4q+2h+1. Slots past voiceCount are skipped.
                const int v = 4 * q + 2 * h;
                if (v < voiceCount)
                    voices[v].voice->ladderState[k] = first;
                if (v + 1 < voiceCount)
                    voices[v + 1].voice->ladderState[k] = second;
            }
        }
    }
}

// Asked once when the library loads, so the audio thread never meets a
// guarded static.
bool detectAvx()
{
    // The CPU data is filled in explicitly because this runs during static initialisation, before
    // other initialisers may have done so.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}
const bool kHasAvx = detectAvx();
#endif
} // namespace

void runStateVariableFilter(Voice& voice, float* frames, int count, int type, float damping, const float* gPairs)
{
    // Type 5 and other types outside 1..4 leave the frames untouched.
    count = std::min(count, kChunk);
    switch (type)
    {
        case 1:  stateVariable<1>(voice, frames, count, damping, gPairs); break;
        case 2:  stateVariable<2>(voice, frames, count, damping, gPairs); break;
        case 3:  stateVariable<3>(voice, frames, count, damping, gPairs); break;
        case 4:  stateVariable<4>(voice, frames, count, damping, gPairs); break;
        default: break;
    }
}

void runLadderFilters(const LadderVoice* voices, int voiceCount, int count, float resonance)
{
    count = std::min(count, kChunk);
    // Example: 20 voices run as a group of 16 and then a group of 4.
    for (int first = 0; first < voiceCount; first += kLadderGroup)
    {
        const int n = std::min(kLadderGroup, voiceCount - first);
#if KORVANI_LADDER_AVX
        // One or two voices fit in a single four-lane vector, so the eight-lane pass is used only
        // from three voices up.
        if (n > 2 && kHasAvx)
        {
            // A NaN or non-positive resonance takes the pass without feedback.
            if (resonance > 0.0f)
                ladderGroupAvx<true>(voices + first, n, count, resonance);
            else
                ladderGroupAvx<false>(voices + first, n, count, resonance);
            continue;
        }
#endif
        if (resonance > 0.0f)
            ladderGroup<true>(voices + first, n, count, resonance);
        else
            ladderGroup<false>(voices + first, n, count, resonance);
    }
}

// The single-voice path. It steps the filter envelope and cutoff ramp and filters the interleaved
// stereo frames chunk by chunk. Types 1..4 use the state-variable filter and 5 the ladder.
void runVoiceFilter(Voice& voice, float* frames, int count, const FilterSettings& settings,
                    const EnvelopeCoefficients& env, float cutoffStart, float cutoffStep)
{
    const int type = settings.type;
    if (type < 1 || type > 5)
        return;

    // In pieces of one chunk, the cutoff ramp running on across them.
    alignas(16) float gPairs[2 * kChunk];
    float cutoff = cutoffStart;
    // Example: count = 2 × kChunk + 10 runs three pieces, the last of 10 samples.
    for (int done = 0; done < count; done += kChunk)
    {
        const int n = std::min(kChunk, count - done);
        // The frames are interleaved left/right, so a piece starts 2 × done floats in.
        float* piece = frames + 2 * done;
        cutoff = stepCutoffs(voice, n, settings, env, cutoff, cutoffStep, gPairs);
        if (type <= 4)
        {
            runStateVariableFilter(voice, piece, n, type, settings.damping, gPairs);
        }
        else
        {
            // A one-voice ladder group, which runs through the four-lane pass with an empty
            // partner.
            const LadderVoice one { &voice, piece, gPairs };
            runLadderFilters(&one, 1, n, settings.resonance);
        }
    }
}

// Advances the mod envelope over `count` samples and stores only its final level and stage. No
// per-sample levels are produced.
void runModEnvelope(Voice& voice, const EnvelopeCoefficients& env, int count)
{
    float level = voice.modEnvLevel;
    int stage = voice.modEnvStage;

    // Age 0 marks the voice's first chunk. An instant attack then starts that same chunk in decay
    // at full level.
    if (voice.age == 0 && env.modAttackInstant)
    {
        level = 1.0f;
        stage = kStageDecay;
    }

    int i = 0;
    if (stage == kStageAttack)
    {
        // Example: level 0 with a step of 0.25 and count 8 reaches 1 on sample 3. The ++i then
        // lets decay run samples 4 to 7.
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
            // Strictly greater, which is why a full sustain is lifted to 1.00001.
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
        // The whole chunk at once: the factor to the power of the count.
        level = float(double(level) * std::pow(double(env.modRelease), count));
    }

    // An attack below the threshold keeps its progress rather than being reset to 0.
    if (stage != kStageAttack && level < kEnvelopeFlush)
        level = 0.0f;
    voice.modEnvLevel = level;
    voice.modEnvStage = uint8_t(stage);
}
