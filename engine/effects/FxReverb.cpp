/*
 * Turns a stereo block into reverb: the channels are averaged to mono, filtered by a tone low-pass
 * and a low-cut high-pass, and written to a circular input buffer. Weighted taps on that buffer
 * give the early reflections. A delayed read of the same buffer feeds the late network: the full
 * comb bank, the odd combs only for "Room", or a 16-line Hadamard-mixed network for "Diffuse-2".
 * The network's weighted outputs pass one modulated all-pass diffuser per channel and are
 * crossfaded with the dry signal. setParameter() and reset() only store atomics and bump request
 * counters, which process() applies through applyRequests() at the start of each block. The block
 * then runs either piece by piece in processInPieces() or sample by sample, and both paths give
 * the same results.
 */
#include "FxReverb.h"
#include "../Dsp.h"

#include "../Vorn.h"
#include "Random.h"
#include "ReverbRoomTaps.h"
#include "ReverbTables.h"

#include <algorithm>
#include <cmath>

namespace
{
using dsp::clampUnit;

using dsp::flushed;

// ---- the first 3,000 primes, built at compile time ----
constexpr int kPrimeCount = 3000;

// Wraps the array so that a constexpr function can build it and return it by value.
struct PrimeTable
{
    int32_t value[kPrimeCount];
};

// Uses trial division by the primes already found, stopping at the first prime whose square
// exceeds n; for n = 9 it tests 2, then 3, finds 9 % 3 == 0 and rejects 9.
constexpr PrimeTable makePrimes()
{
    PrimeTable t {};
    int count = 0;
    // The loop ends by count, not by n, so it keeps going until exactly kPrimeCount primes are
    // stored.
    for (int n = 2; count < kPrimeCount; ++n)
    {
        bool prime = true;
        // The primes are in ascending order, so once t.value[i]^2 > n no larger prime can be the
        // smallest divisor of n.
        for (int i = 0; i < count && t.value[i] * t.value[i] <= n; ++i)
        {
            if (n % t.value[i] == 0)
            {
                prime = false;
                break;
            }
        }
        if (prime)
            t.value[count++] = n;
    }
    return t;
}

constexpr PrimeTable reverbPrimes = makePrimes();
static_assert(reverbPrimes.value[kPrimeCount - 1] == 27449, "3,000 primes end at 27,449");

// ---- output weights of the late networks, built from the two base rows ----
struct CombWeights
{
    float left[FxReverb::kCombCount];
    float right[FxReverb::kCombCount];
};

// Each base-row entry i is written to lines i and 32 + i, so the second half of the bank repeats
// the first half's weights; entries 31 and 63 are then overwritten with their own fixed weights.
constexpr CombWeights makeCombWeights()
{
    CombWeights w {};
    for (int i = 0; i < kReverbWeightRowSize; ++i)
    {
        w.left[i] = reverbWeightsLeft[i];
        w.left[32 + i] = reverbWeightsLeft[i];
        w.right[i] = reverbWeightsRight[i];
        w.right[32 + i] = reverbWeightsRight[i];
    }
    w.left[31] = 1.0f;
    w.left[63] = -3.4f;
    w.right[31] = 2.0f;
    w.right[63] = 1.0f;
    return w;
}

struct RoomWeights
{
    float left[FxReverb::kCombCount / 2];
    float right[FxReverb::kCombCount / 2];
};

// "Room" runs only the odd comb lines, and line k takes weight k >> 1, so this table has half as
// many entries; entry 31 is set separately.
constexpr RoomWeights makeRoomWeights()
{
    RoomWeights w {};
    for (int i = 0; i < kReverbWeightRowSize; ++i)
    {
        w.left[i] = reverbWeightsLeft[i];
        w.right[i] = reverbWeightsRight[i];
    }
    w.left[31] = 5.0f;
    w.right[31] = 8.0f;
    return w;
}

constexpr CombWeights combWeights = makeCombWeights();
constexpr RoomWeights roomWeights = makeRoomWeights();

// Corner of the input tone low-pass per type.
constexpr float toneCorner[5] = { 15000.0f, 7000.0f, 5000.0f, 10000.0f, 8000.0f };

// Late-network variant chosen in process(): hadamard for "Diffuse-2", room for "Room", combs for
// every other type.
enum class Network
{
    combs,
    room,
    hadamard
};

int effectiveType(int type)
{
    // A type outside the list plays as "Cathedral".
    return (type >= 0 && type <= FxReverb::cathedral) ? type : int(FxReverb::cathedral);
}

// Signs of the unscaled 16 x 16 Sylvester Hadamard matrix: entry (k, j) is -1
// when k & j has an odd number of ones (row 0 all +1, row 1 alternating).
struct HadamardSigns
{
    bool negative[16][16];
};

constexpr HadamardSigns makeHadamardSigns()
{
    HadamardSigns h {};
    for (int k = 0; k < 16; ++k)
    {
        for (int j = 0; j < 16; ++j)
        {
            int ones = 0;
            // Counts the set bits of k & j; for k = 3 and j = 5 the AND is 1, which has one set
            // bit, so entry (3, 5) is negative.
            for (int bits = k & j; bits != 0; bits >>= 1)
                ones += bits & 1;
            h.negative[k][j] = (ones & 1) != 0;
        }
    }
    return h;
}

constexpr HadamardSigns hadamardSigns = makeHadamardSigns();
} // namespace

// Overwrites x with its Hadamard product. The temporary h is needed because every output row reads
// all of the old inputs. The matrix is unscaled, so any normalisation comes from the caller's
// coefficients.
void FxReverb::mixHadamard(float* x)
{
    // The plain matrix product, each row summed from column 0 up: a fast
    // transform would add in another order and round differently.
    float h[kFdnCount];
    for (int k = 0; k < kFdnCount; ++k)
    {
        float sum = 0.0f;
        for (int j = 0; j < kFdnCount; ++j)
            sum += hadamardSigns.negative[k][j] ? -x[j] : x[j];
        h[k] = sum;
    }
    std::copy(h, h + kFdnCount, x);
}

// Binary search in the ascending prime table: n = 500 gives 503. Any n above the largest table
// prime returns that largest prime instead of a larger value.
int FxReverb::firstPrimeAtOrAbove(int n)
{
    const int32_t* begin = reverbPrimes.value;
    const int32_t* end = begin + kPrimeCount;
    const int32_t* it = std::lower_bound(begin, end, n);
    return it != end ? *it : reverbPrimes.value[kPrimeCount - 1];
}

// The buffers are allocated zero-filled before setSampleRate(), because setupLines() clears
// inputBuffer and lays the lines out in pool. clearState() then zeroes the remaining running
// state.
FxReverb::FxReverb()
{
    pool = new float[kPoolSize]();
    inputBuffer = new float[kInputSize]();
    diffuserLeft = new float[kDiffuserSize]();
    diffuserRight = new float[kDiffuserSize]();
    setSampleRate(44100.0f);
    clearState();
}

FxReverb::~FxReverb()
{
    delete[] pool;
    delete[] inputBuffer;
    delete[] diffuserLeft;
    delete[] diffuserRight;
}

void FxReverb::setSampleRate(float rate)
{
    // Every buffer is sized for 192 kHz; a rate outside the range runs as its
    // nearest supported one.
    if (!(rate > 0.0f))
        rate = 44100.0f;
    rate = std::clamp(rate, kMinRate, kMaxRate);
    Module::setSampleRate(rate);
    // Ratio to 44.1 kHz; at 48 kHz this is about 1.088 and sets the right channel's ring delay in
    // process().
    rateScale = float(sampleRate / 44100.0);
    setupLines();

    // The pre-delay and the taps follow the new rate from the next block.
    preDelayTarget.store(preDelayFor(preDelayValue.load(std::memory_order_relaxed)), std::memory_order_relaxed);
    // The increment tells applyRequests() to copy the new pre-delay and rebuild the tap lists at
    // the start of the next block.
    tapRequests.fetch_add(1, std::memory_order_acq_rel);
}

void FxReverb::reset()
{
    resetRequests.fetch_add(1, std::memory_order_acq_rel);
}

// Truncates to whole milliseconds before converting to samples: v = 0.255 gives 25 ms, which is
// 1200 samples at 48 kHz.
int FxReverb::preDelayFor(float v) const
{
    // Whole milliseconds, 0..100.
    return int(double(int(100.0f * clampUnit(v))) * sampleRate * 0.001);
}

// The value is clamped to 0..1 first. Kinds that have no case are ignored. Each change that needs
// work on the audio side bumps a counter instead of acting directly.
void FxReverb::setParameter(int kind, float value)
{
    const float v = clampUnit(value);
    switch (kind)
    {
        case 0:
        {
            // Maps 0..1 onto types 0..4; v = 0.75 gives 3. The small offset lifts a value that
            // lands a hair below a step, such as 0.2499999 times 4, onto that step.
            const int t = int(4.0f * v + 0.0001f);
            // Returning early on an unchanged type means that repeated equal settings never queue
            // another reset or tap rebuild.
            if (t == requestedType.load(std::memory_order_relaxed))
                return;
            requestedType.store(t, std::memory_order_relaxed);
            // "Diffuse-2" starts from cleared buffers; the clear runs on the
            // audio side before the new type's first block.
            if (t == diffuse2)
                resetRequests.fetch_add(1, std::memory_order_acq_rel);
            // The audio side compares the counter with its own count of handled requests, so
            // several requests made between two blocks are applied once.
            typeRequests.fetch_add(1, std::memory_order_acq_rel);
            break;
        }
        case 1:
            // Decay in seconds is 0.5 x 20^v: v = 0 gives 0.5 s, v = 0.5 about 2.24 s, and v = 1
            // gives 10 s, which matches the clamp in process().
            decay.store(float(std::pow(20.0, double(v))) * 0.5f, std::memory_order_relaxed);
            break;
        case 2:
            // One control sets both networks. The comb feedback share runs from 0.5 to 1. The
            // network damping 0.15 x (20/3)^v runs from 0.15 at v = 0 to 1.0 at v = 1.
            combFeedback.store(0.5f + 0.5f * v, std::memory_order_relaxed);
            fdnDamping.store(float(std::pow(double(20.0f / 3.0f), double(v))) * 0.15f, std::memory_order_relaxed);
            break;
        case 4:
            preDelayValue.store(v, std::memory_order_relaxed);
            preDelayTarget.store(preDelayFor(v), std::memory_order_relaxed);
            tapRequests.fetch_add(1, std::memory_order_acq_rel);
            break;
        case 5:
            lowCutValue.store(v, std::memory_order_relaxed);
            break;
        case 8:
            // The wet level is squared, so v = 0.5 gives a wet share of 0.25.
            mixTarget.store(v * v, std::memory_order_relaxed);
            break;
        default:
            break;
    }
}

// Derives every line length from the sample rate and resets the comb positions and states. Setting
// gainsDecay to -1 cannot equal any clamped decay, which is at least 0.5, so the next block
// recomputes the comb gains for the new lengths.
void FxReverb::setupLines()
{
    const double rate = sampleRate;
    std::fill(inputBuffer, inputBuffer + kInputSize, 0.0f);
    gainsDecay = -1.0f;   // new lengths, new gains

    int offset = 0;
    for (int i = 0; i < kCombCount; ++i)
    {
        combLength[i] = firstPrimeAtOrAbove(int((i + 1) * 0.025 / 64.0 * rate + 500.0));
        linePos[i] = 0;
        combState[i] = 0.0f;
        combLine[i] = offset;
        offset += combLength[i];
    }

    // Prime base delays of the diffusers: at 44.1 kHz, 0.0058 s is 255 samples, which rounds up to
    // 257.
    baseLeft = firstPrimeAtOrAbove(int(0.0058 * rate));
    roomBaseLeft = firstPrimeAtOrAbove(int(0.0066 * rate));
    baseRight = firstPrimeAtOrAbove(int(0.0057 * rate));
    roomBaseRight = firstPrimeAtOrAbove(int(0.0065 * rate));

    // Network line lengths: primes spread over a fixed range of the prime
    // table, scaled to the rate.
    const int64_t scale = int64_t(rate * 8192.0) / 44100;
    int previous = -1;
    for (int k = 0; k < kFdnCount; ++k)
    {
        double x = 2.0 * (k * 9.5 * 1.4950050115585327 + 67.0);
        // If x rounds to the index used by the previous line, it moves one past that index.
        if (std::floor(x + 0.5) == double(previous))
            x = std::floor(x + 0.5) + 1.0;
        const int j = int(x);
        previous = j;
        fdnLength[k] = firstPrimeAtOrAbove(int(int64_t(reverbPrimes.value[j]) * scale / 8192));
    }

    int o = 0;
    for (int k = 0; k < kFdnCount; ++k)
    {
        fdnLine[k] = o;
        // A line's length advances the offset only while twice that length plus 500 stays below
        // kPoolSize; otherwise the next line starts at the same offset.
        if (o + 2 * (fdnLength[k] + 500) < kPoolSize)
            o += fdnLength[k];
    }
}

void FxReverb::clearState()
{
    // Starting above any decay time times rate (at most 10 s x kMaxRate) makes the silence gate in
    // process() return at once on silent input after a reset.
    silentSamples = 10000000;    // silent input is skipped at once
    // -1 in lateDelayPrev and in mix marks that no block has run yet, so the next block starts
    // with no late-delay crossfade and no wet ramp.
    lateDelayPrev = -1;
    mix = -1.0f;
    std::fill(std::begin(stereoRing), std::end(stereoRing), 0.0f);
    std::fill(inputBuffer, inputBuffer + kInputSize, 0.0f);
    std::fill(std::begin(linePos), std::end(linePos), 0);
    std::fill(std::begin(combState), std::end(combState), 0.0f);
    std::fill(pool, pool + kPoolSize, 0.0f);
    std::fill(diffuserLeft, diffuserLeft + kDiffuserSize, 0.0f);
    std::fill(diffuserRight, diffuserRight + kDiffuserSize, 0.0f);
    diffuserPosLeft = 0;
    diffuserPosRight = 0;
    toneIn = toneOut = 0.0f;
    lowCutIn = lowCutOut = 0.0f;
}

// The reset is handled first, so a switch to "Diffuse-2" (which queues a reset as well) starts its
// first block from cleared memory. preDelay is copied from its target only here, together with the
// tap rebuild, so the taps and the late delay always use the same pre-delay.
void FxReverb::applyRequests()
{
    bool rebuildTaps = false;

    const uint32_t resets = resetRequests.load(std::memory_order_acquire);
    if (resets != resetsDone)
    {
        resetsDone = resets;
        clearState();
    }

    const uint32_t types = typeRequests.load(std::memory_order_acquire);
    if (types != typesDone)
    {
        typesDone = types;
        const int t = requestedType.load(std::memory_order_relaxed);
        if (t != type)
        {
            type = t;
            // The right channel's lag ring holds the old type's output, so it is cleared whenever
            // the type really changes.
            std::fill(std::begin(stereoRing), std::end(stereoRing), 0.0f);
        }
        rebuildTaps = true;
    }

    const uint32_t taps = tapRequests.load(std::memory_order_acquire);
    if (taps != tapsDone)
    {
        tapsDone = taps;
        rebuildTaps = true;
    }

    if (rebuildTaps)
    {
        preDelay = preDelayTarget.load(std::memory_order_relaxed);
        computeTaps();
    }
}

// Each gain is 0.001^(L / (T x rate)), which makes a line fall 60 dB over T seconds of round
// trips; it is then scaled by the feedback share. For L = 521, T = 2 s and 44.1 kHz this is 10^(-3
// x 521 / 88200), about 0.960.
void FxReverb::computeCombGains(double decaySeconds, float feedbackShare)
{
    for (int i = 0; i < kCombCount; ++i)
        combGain[i] = float(std::pow(0.001, combLength[i] / (decaySeconds * sampleRate)) * feedbackShare);
    combGain[31] *= 0.8f;
    combGain[63] *= 0.8f;
}

void FxReverb::computeTaps()
{
    // The counts are zeroed first, so both diffuse types return with no early taps and no late
    // offset.
    tapCountLeft = 0;
    tapCountRight = 0;
    scatterCount = 0;
    lateOffset = 0;

    const int t = effectiveType(type);
    if (t == diffuse1 || t == diffuse2)
        return;
    if (t == room)
    {
        computeRoomTaps();
        return;
    }

    // Table delays are scaled by the rate over 48 kHz. "Hall" further shortens the delays to 0.6,
    // halves the gains and uses a 60 ms late offset instead of 90 ms; at 48 kHz the offsets are
    // 2880 and 4320 samples.
    double b = sampleRate / 48000.0;
    double c = 1.0, d = 0.09;
    if (t == hall)
    {
        b *= 0.6;
        c = 0.5;
        d = 0.06;
    }
    lateOffset = int(sampleRate * d);

    // The first 16 taps follow the first comb lines.
    for (int k = 0; k < 16; ++k)
    {
        const float sign = (k & 1) ? -1.0f : 1.0f;
        // These taps give the same delay to both channels, alternate in sign and use the base
        // weights divided by 64.
        tapDelayLeft[k] = tapDelayRight[k] = preDelay + combLength[k] + lateOffset;
        tapGainLeft[k] = sign * reverbWeightsLeft[k] / 64.0f;
        tapGainRight[k] = sign * reverbWeightsRight[k] / 64.0f;
    }
    for (int k = 0; k < kHallTapCountLeft; ++k)
    {
        tapDelayLeft[16 + k] = preDelay + int(b * hallTapsLeft[k].delay);
        tapGainLeft[16 + k] = float(c * hallTapsLeft[k].gain);
    }
    for (int k = 0; k < kHallTapCountRight; ++k)
    {
        tapDelayRight[16 + k] = preDelay + int(b * hallTapsRight[k].delay);
        tapGainRight[16 + k] = float(c * hallTapsRight[k].gain);
    }
    tapCountLeft = 16 + kHallTapCountLeft;
    tapCountRight = 16 + kHallTapCountRight;
}

// Tap positions are measured from roomTapOrigin and scaled by the rate over 48 kHz, then the
// pre-delay is added. Each gain is halved.
void FxReverb::computeRoomTaps()
{
    const double b = sampleRate / 48000.0;
    scatterCount = kScatterCount;

    for (int k = 0; k < kRoomTapCount; ++k)
    {
        tapDelayLeft[k] = int((roomTapsLeft[k].position - roomTapOrigin) * b + preDelay);
        tapGainLeft[k] = float(roomTapsLeft[k].gain * 0.5);
        tapDelayRight[k] = int((roomTapsRight[k].position - roomTapOrigin) * b + preDelay);
        tapGainRight[k] = float(roomTapsRight[k].gain * 0.5);
    }
    tapCountLeft = kRoomTapCount;
    tapCountRight = kRoomTapCount;

    // Scattered reflections over the first 100 ms, denser towards the end,
    // random in sign, growing in level with the delay.
    for (int j = 0; j < kScatterCount; ++j)
    {
        const int r = platform::rand15();
        // The j = 0 tap would get a zero scale from j / 128, so it uses 1/128 like j = 1.
        const double s = (j == 0) ? 1.0 / 128.0 : double(float(j / 128.0));
        scatterGain[j] = float((r / 32767.0 - 0.5) * s) * 0.0625f;
        // The 0.45 power packs the later taps closer together: at 48 kHz tap 0 lands at
        // (1/128)^0.45 x 4800, about 541 samples after the pre-delay.
        scatterDelay[j] = int(std::pow((j + 1) / 128.0, 0.45) * (0.1 * sampleRate)) + preDelay;
    }

    // The late network's first echo follows the last scattered tap.
    lateOffset = scatterDelay[kScatterCount - 1] - combLength[0] - preDelay - 54;
}

namespace
{
// One comb line of the late network, held in locals for a piece.
struct CombRun
{
    float* line;
    int32_t pos, length;
    float gain, state;
};

// Four comb lines over n samples, each exactly as alone (they share no
// memory), interleaved so that their recursions overlap in time. `EvenInMinus`
// picks which lines receive in - F (the others F - in). Each line's outputs go
// to its row of `out`.
template <bool EvenInMinus>
void runFourCombs(CombRun (&c)[4], const float* late, float damp, int n, float* const (&out)[4])
{
    // Each comb is f = gain x delayed + damp x previous f, a one-pole low-pass inside the loop.
    // The four states and gains are kept in locals for the whole call and written back at the end.
    float s0 = c[0].state, s1 = c[1].state, s2 = c[2].state, s3 = c[3].state;
    const float g0 = c[0].gain, g1 = c[1].gain, g2 = c[2].gain, g3 = c[3].gain;
    auto feed = [](float in, float f, bool even) { return even == EvenInMinus ? in - f : f - in; };
    for (int i = 0; i < n;)
    {
        // Samples until the first of the four positions wraps.
        int run = n - i;
        // The run ends where the earliest of the four lines wraps, so the inner loop can index
        // with plain pointers. If the lines have 3, 10, 7 and 20 samples left before their wrap
        // points and 64 samples remain, the run is 3.
        for (const CombRun& r : c)
            run = std::min(run, int(r.length - r.pos));
        float* p0 = c[0].line + c[0].pos;
        float* p1 = c[1].line + c[1].pos;
        float* p2 = c[2].line + c[2].pos;
        float* p3 = c[3].line + c[3].pos;
        const float* in = late + i;
        float* o0 = out[0] + i;
        float* o1 = out[1] + i;
        float* o2 = out[2] + i;
        float* o3 = out[3] + i;
        for (int k = 0; k < run; ++k)
        {
            const float x = in[k];
            const float f0 = g0 * p0[k] + damp * s0;
            const float f1 = g1 * p1[k] + damp * s1;
            const float f2 = g2 * p2[k] + damp * s2;
            const float f3 = g3 * p3[k] + damp * s3;
            s0 = f0;
            s1 = f1;
            s2 = f2;
            s3 = f3;
            p0[k] = feed(x, f0, true);
            p1[k] = feed(x, f1, false);
            p2[k] = feed(x, f2, true);
            p3[k] = feed(x, f3, false);
            o0[k] = f0;
            o1[k] = f1;
            o2[k] = f2;
            o3[k] = f3;
        }
        i += run;
        for (CombRun& r : c)
        {
            r.pos += run;
            // At least one position lands exactly on its length and restarts at 0; the others just
            // advance.
            if (r.pos >= r.length)
                r.pos = 0;
        }
    }
    c[0].state = s0;
    c[1].state = s1;
    c[2].state = s2;
    c[3].state = s3;
}
} // namespace

bool FxReverb::tapsReadWrittenInput() const
{
    // Early taps are summed for a whole piece after its input has been
    // written. That reads the same values as summing before each write as
    // long as no tap reads the sample being written (delay 0) or one that a
    // later sample of the piece overwrites (a delay near the buffer's size).
    auto fits = [](int32_t d) { return d >= 1 && d <= kInputSize - kPiece; };
    for (int k = 0; k < tapCountLeft; ++k)
        if (! fits(tapDelayLeft[k]))
            return false;
    for (int k = 0; k < tapCountRight; ++k)
        if (! fits(tapDelayRight[k]))
            return false;
    for (int j = 0; j < scatterCount; ++j)
        if (! fits(scatterDelay[j]))
            return false;
    return true;
}

// sum[i] += inputBuffer[(firstPos + i - delay)] x gain, tap by tap, in the
// order the per-sample sums take.
static void addTaps(float* sum, int n, const float* buffer, uint32_t firstPos, const int32_t* delays,
                    const float* gains, int count)
{
    for (int k = 0; k < count; ++k)
    {
        // Unsigned subtraction wraps, and the mask brings the start back into the buffer. When the
        // piece does not cross the buffer's end, the plain pointer loop is used; otherwise every
        // index is masked.
        const uint32_t start = (firstPos - uint32_t(delays[k])) & FxReverb::kInputMask;
        const float g = gains[k];
        if (start + uint32_t(n) <= uint32_t(FxReverb::kInputSize))
        {
            const float* p = buffer + start;
            for (int i = 0; i < n; ++i)
                sum[i] += p[i] * g;
        }
        else
        {
            for (int i = 0; i < n; ++i)
                sum[i] += buffer[(start + uint32_t(i)) & FxReverb::kInputMask] * g;
        }
    }
}

void FxReverb::processInPieces(float* left, float* right, int numSamples, const PieceSettings& b)
{
    // Scratch for one piece, kept on the stack; combOut holds each late line's output for the
    // piece so the weighted sums can follow later.
    alignas(16) float late[kPiece], sumL[kPiece], sumR[kPiece], inL[kPiece], inR[kPiece];
    alignas(16) float combOut[kCombCount][kPiece];
    // The fade is declared outside the piece loop, so the late-delay crossfade runs once across
    // the whole block, as in the per-sample path.
    float fade = 0.0f;
    const float damp = b.damp;

    for (int base = 0; base < numSamples; base += kPiece)
    {
        const int n = std::min(kPiece, numSamples - base);
        float* L = left + base;
        float* R = right + base;
        // Sample i of the piece is written at firstPos + i; the per-sample path reads its taps at
        // that same inputPos before writing, so addTaps() can replay those reads afterwards.
        const uint32_t firstPos = inputPos;

        // ---- input stage, sample by sample ----
        for (int i = 0; i < n; ++i)
        {
            const float x = (L[i] + R[i]) * 0.5f;
            const float toned = flushed(b.toneB * (x + toneIn) - b.toneA1 * toneOut);
            toneIn = x;
            toneOut = toned;
            const float h = flushed(lowCutB0 * (toned - lowCutIn) - lowCutA1 * lowCutOut);
            lowCutIn = toned;
            lowCutOut = h;
            // The tiny offset keeps the combs' recirculating values out of
            // the denormal range.
            inputBuffer[inputPos & kInputMask] = float(double(h) + 1e-15);
            ++inputPos;
            if (b.room)
            {
                // Read after the increment, exactly like the per-sample path.
                late[i] = inputBuffer[(inputPos - b.lateNew) & kInputMask];
            }
            else
            {
                late[i] = (1.0f - fade) * inputBuffer[(inputPos - b.lateOld) & kInputMask]
                          + fade * inputBuffer[(inputPos - b.lateNew) & kInputMask];
                fade += b.fadeStep;
            }
        }

        // ---- early reflections, tap by tap over the piece ----
        std::fill(sumL, sumL + n, 0.0f);
        std::fill(sumR, sumR + n, 0.0f);
        addTaps(sumL, n, inputBuffer, firstPos, tapDelayLeft, tapGainLeft, tapCountLeft);
        addTaps(sumR, n, inputBuffer, firstPos, tapDelayRight, tapGainRight, tapCountRight);
        for (int j = 0; j < scatterCount; ++j)
        {
            const uint32_t start = firstPos - uint32_t(scatterDelay[j]);
            const float g = scatterGain[j];
            for (int i = 0; i < n; ++i)
            {
                const float e = inputBuffer[(start + uint32_t(i)) & kInputMask] * g;
                sumL[i] += e;
                // Scattered reflections reach the two channels with opposite polarity.
                sumR[i] -= e;
            }
        }

        // ---- late network, four lines at a time ----
        const int first = b.room ? 1 : 0;
        const int stride = b.room ? 2 : 1;
        const int lines = b.room ? kCombCount / 2 : kCombCount;
        for (int q = 0; q < lines; q += 4)
        {
            CombRun c[4];
            float* out[4];
            for (int j = 0; j < 4; ++j)
            {
                const int k = first + stride * (q + j);
                c[j] = { pool + combLine[k], linePos[k], combLength[k], combGain[k], combState[k] };
                out[j] = combOut[q + j];
            }
            // Combs: even lines receive in - F. Room's odd lines 1, 5, 9...
            // receive F - in and 3, 7, 11... in - F.
            if (b.room)
                runFourCombs<false>(c, late, damp, n, out);
            else
                runFourCombs<true>(c, late, damp, n, out);
            for (int j = 0; j < 4; ++j)
            {
                const int k = first + stride * (q + j);
                // The positions and states are written back, so the next piece (or block)
                // continues each line where it stopped.
                linePos[k] = c[j].pos;
                combState[k] = c[j].state;
            }
        }

        // The weighted sums, line by line in the per-sample order.
        const float* weightLeft = b.room ? roomWeights.left : combWeights.left;
        const float* weightRight = b.room ? roomWeights.right : combWeights.right;
        std::fill(inL, inL + n, 0.0f);
        std::fill(inR, inR + n, 0.0f);
        for (int q = 0; q < lines; ++q)
        {
            const float* f = combOut[q];
            const float wl = weightLeft[q];
            const float wr = weightRight[q];
            for (int i = 0; i < n; ++i)
            {
                inL[i] += f[i] * wl;
                inR[i] += f[i] * wr;
            }
        }

        // ---- diffusers and output, sample by sample ----
        for (int i = 0; i < n; ++i)
        {
            // The upper bits of the phase index the sine table. tRead is the base delay plus 2u,
            // and its fractional part f drives a linear read between two adjacent diffuser
            // samples.
            const float u = lfoSineShape[lfoPhase >> 21];
            lfoPhase += b.lfoIncrement;
            const float tRead = 2.0f * u + float(b.baseLeft);
            const int t = int(tRead);
            const float f = tRead - float(t);

            // Effective delays: the left diffuser reads baseLeft + 2u for "Room" and 2 x baseLeft
            // + 2u otherwise; the right one reads baseRight + 2u.
            const int iL = (b.room ? diffuserPosLeft - t : diffuserPosLeft - t - b.baseLeft) & kDiffuserMask;
            const int iR = (diffuserPosRight - t - b.baseRight + b.baseLeft) & kDiffuserMask;

            // All-pass: v is the negated delayed value, the stored value is 0.69 v + input, and
            // the output is v - 0.69 x stored. The right channel uses 0.7 instead.
            const float vL = flushed(-((1.0f - f) * diffuserLeft[iL] + f * diffuserLeft[(iL - 1) & kDiffuserMask]));
            diffuserLeft[diffuserPosLeft] = 0.69f * vL + inL[i];
            const float oL = vL - 0.69f * diffuserLeft[diffuserPosLeft];
            diffuserPosLeft = (diffuserPosLeft + 1) & kDiffuserMask;

            const float vR = flushed(-((1.0f - f) * diffuserRight[iR] + f * diffuserRight[(iR - 1) & kDiffuserMask]));
            diffuserRight[diffuserPosRight] = 0.7f * vR + inR[i];
            const float oR = vR - 0.7f * diffuserRight[diffuserPosRight];
            diffuserPosRight = (diffuserPosRight + 1) & kDiffuserMask;

            const float m = mix;
            if (b.room)
            {
                L[i] = (1.0f - m) * L[i] + m * (0.0625f * oL + sumL[i]);
                R[i] = (1.0f - m) * R[i] + m * (0.0625f * oR + sumR[i]);
            }
            else
            {
                L[i] = (1.0f - m) * L[i] + m * (0.0625f * oL + sumL[i]);
                // Outside "Room" the right channel's wet signal goes through stereoRing and is
                // read ringDelay samples later: 99 samples at 44.1 kHz, 107 at 48 kHz.
                stereoRing[ringPos & kRingMask] = 0.0625f * oR + sumR[i];
                R[i] = (1.0f - m) * R[i] + m * stereoRing[(ringPos - b.ringDelay) & kRingMask];
                ++ringPos;
            }
            // The wet share moves by a fixed step per sample and reaches the target by the end of
            // the block.
            mix += b.mixStep;
        }
    }
}

void FxReverb::process(float* left, float* right, int numSamples)
{
    if (numSamples <= 0 || left == nullptr || right == nullptr)
        return;

    // Requests are applied before anything is read, so the whole block uses one type, one tap set
    // and one pre-delay.
    applyRequests();

    const double rate = sampleRate;
    const float decaySeconds = std::clamp(decay.load(std::memory_order_relaxed), 0.5f, 10.0f);

    // ---- 1. silence: trailing quiet samples become exact zeros ----
    int last = numSamples - 1;
    // Trailing near-silent samples (at most 1e-9 in both channels) are zeroed from the end
    // backwards, stopping at the last audible sample.
    while (last >= 0 && std::fabs(left[last]) <= 1e-9f && std::fabs(right[last]) <= 1e-9f)
    {
        left[last] = 0.0f;
        right[last] = 0.0f;
        --last;
    }
    if (last < 0)
    {
        // The block is skipped only once the silence has lasted longer than the decay time: 2 s at
        // 48 kHz means 96,000 silent samples, counted block by block. Setting mix to -1 makes the
        // next audible block start at the target wet level with no ramp.
        if (silentSamples > int(decaySeconds * rate))
        {
            mix = -1.0f;
            return;
        }
        silentSamples += std::min(numSamples, 100000000);
    }
    else
    {
        silentSamples = 0;
    }

    const int t = effectiveType(type);
    // The network depends on the effective type, so an out-of-range type plays as "Cathedral",
    // like the tone table lookup.
    const Network network = (t == diffuse2) ? Network::hadamard : (t == room) ? Network::room : Network::combs;

    // ---- 2. tone low-pass and low cut ----
    float toneA1 = 0.0f, toneB = 0.0f;
    lowPassCoefficients(toneCorner[t], &toneA1, &toneB);
    // Low-cut corner is 10 x 100^v Hz: 10 Hz at v = 0, 100 Hz at 0.5 and 1000 Hz at 1. Its
    // coefficients are members because processInPieces() reads them directly.
    highPassCoefficients(float(std::pow(100.0, double(clampUnit(lowCutValue.load(std::memory_order_relaxed))))) * 10.0f,
                         &lowCutA1, &lowCutB0);

    const float share = std::clamp(combFeedback.load(std::memory_order_relaxed), 0.5f, 1.0f);

    // ---- 3. the 16-line network's filters ----
    if (network == Network::hadamard)
    {
        const float damping = std::clamp(fdnDamping.load(std::memory_order_relaxed), 0.15f, 1.0f);
        const float invRate = float(1.0 / rate);
        const float ln10Quarter = float(std::log(10.0) / 4.0);
        double sumB = 0.0;
        for (int k = 0; k < kFdnCount; ++k)
        {
            // p is -3 x L / (rate x T), so g = 10^p is the gain that takes a line of L samples to
            // -60 dB in T seconds.
            const double p = fdnLength[k] * -3.0 * double(invRate) / double(decaySeconds);
            const double g = std::pow(10.0, p);
            // At damping 1 the pole w is 0, so the loop is unfiltered. Lower damping makes w
            // positive: with damping 0.15 and p = -0.01, w = -43.44 x 0.576 x -0.01, about 0.25. w
            // is capped at 0.92.
            double w = (1.0 - 1.0 / (double(damping) * double(damping))) * double(ln10Quarter) * p;
            w = std::min(w, 0.92);
            fdnA[k] = float(-w);
            // y = b x + w y_prev with b = (1 - w) g / 4 has a DC gain of g / 4. fdnNorm rescales
            // the summed output by 16 / sum(b), with the scaling capped at 2 before the division
            // by 16.
            fdnB[k] = float((1.0 - w) * g * 0.25);
            sumB += fdnB[k];
        }
        fdnNorm = float(std::min(16.0 / sumB, 2.0) / 16.0);
    }

    // ---- 4. comb gains ----
    if (decaySeconds != gainsDecay || share != gainsShare)
    {
        computeCombGains(decaySeconds, share);
        gainsDecay = decaySeconds;
        gainsShare = share;
    }
    // share is 0.5..1, so damp is 0..0.5. This is the low-pass coefficient inside every comb.
    const float damp = 1.0f - share;

    // ---- 5. late delay and its crossfade ----
    const int lateDelay = std::clamp(lateOffset + preDelay + 1, 1, kInputSize - 3);
    float fadeStep = 0.0f;
    if (lateDelayPrev < 0)
        lateDelayPrev = lateDelay;
    else if (lateDelayPrev != lateDelay)
        fadeStep = 1.0f / float(numSamples);

    // ---- 6. right channel lag ----
    const uint32_t ringDelay = uint32_t(int(rateScale * 99.0f));

    // ---- 7. wet ramp ----
    const float target = clampUnit(mixTarget.load(std::memory_order_relaxed));
    float mixStep = 0.0f;
    // A negative mix means no previous block (after a reset, or after a skipped silent block), so
    // the wet level jumps straight to the target.
    if (mix < 0.0f)
        mix = target;
    else
        mixStep = (target - mix) / float(numSamples);

    // ---- 8. diffuser modulation, a 0.5 Hz sine ----
    const uint32_t lfoIncrement = uint32_t(int(phaseScale * 0.5f));

    // Lines left mid-way by another network or rate start again from 0.
    const int activeLines = (network == Network::hadamard) ? kFdnCount : kCombCount;
    for (int k = 0; k < activeLines; ++k)
    {
        const int length = (network == Network::hadamard) ? fdnLength[k] : combLength[k];
        if (linePos[k] < 0 || linePos[k] >= length)
            linePos[k] = 0;
    }
    diffuserPosLeft &= kDiffuserMask;
    diffuserPosRight &= kDiffuserMask;

    // "Diffuse-2" indexes the input buffer with its own mask, and "Room" uses its own diffuser
    // bases.
    const uint32_t inputMask = (network == Network::hadamard) ? kDiffuse2InputMask : kInputMask;
    const int bl = (network == Network::room) ? roomBaseLeft : baseLeft;
    const int br = (network == Network::room) ? roomBaseRight : baseRight;
    const uint32_t lateNew = uint32_t(lateDelay);
    const uint32_t lateOld = uint32_t(lateDelayPrev);
    float fade = 0.0f;

    // The comb and "Room" networks run piece by piece; "Diffuse-2" (and a
    // tap list that the pieces could not read the same way) sample by sample.
    const bool inPieces = network != Network::hadamard && tapsReadWrittenInput();
    if (inPieces)
    {
        PieceSettings piece;
        piece.room = network == Network::room;
        piece.toneA1 = toneA1;
        piece.toneB = toneB;
        piece.damp = damp;
        piece.fadeStep = fadeStep;
        piece.lateNew = lateNew;
        piece.lateOld = lateOld;
        piece.baseLeft = bl;
        piece.baseRight = br;
        piece.ringDelay = ringDelay;
        piece.mixStep = mixStep;
        piece.lfoIncrement = lfoIncrement;
        processInPieces(left, right, numSamples, piece);
    }

    const int perSample = inPieces ? 0 : numSamples;
    for (int i = 0; i < perSample; ++i)
    {
        // ---- input stage ----
        const float x = (network == Network::hadamard) ? left[i] + right[i] : (left[i] + right[i]) * 0.5f;
        const float toned = flushed(toneB * (x + toneIn) - toneA1 * toneOut);
        toneIn = x;
        toneOut = toned;
        const float h = flushed(lowCutB0 * (toned - lowCutIn) - lowCutA1 * lowCutOut);
        lowCutIn = toned;
        lowCutOut = h;

        // Early reflections, read before this sample is written.
        float sumL = 0.0f, sumR = 0.0f;
        if (network != Network::hadamard)
        {
            for (int k = 0; k < tapCountLeft; ++k)
                sumL += inputBuffer[(inputPos - uint32_t(tapDelayLeft[k])) & kInputMask] * tapGainLeft[k];
            for (int k = 0; k < tapCountRight; ++k)
                sumR += inputBuffer[(inputPos - uint32_t(tapDelayRight[k])) & kInputMask] * tapGainRight[k];
            for (int j = 0; j < scatterCount; ++j)
            {
                const float e = inputBuffer[(inputPos - uint32_t(scatterDelay[j])) & kInputMask] * scatterGain[j];
                sumL += e;
                sumR -= e;
            }
            // The tiny offset keeps the combs' recirculating values out of
            // the denormal range.
            inputBuffer[inputPos & kInputMask] = float(double(h) + 1e-15);
        }
        else
        {
            // "Diffuse-2" has no early taps, and its input is written without the denormal offset.
            inputBuffer[inputPos & kDiffuse2InputMask] = h;
        }
        ++inputPos;

        float in;
        if (network == Network::room)
        {
            in = inputBuffer[(inputPos - lateNew) & inputMask];
        }
        else
        {
            in = (1.0f - fade) * inputBuffer[(inputPos - lateOld) & inputMask]
                 + fade * inputBuffer[(inputPos - lateNew) & inputMask];
            fade += fadeStep;
        }

        // ---- late network ----
        float inL = 0.0f, inR = 0.0f;
        if (network == Network::combs)
        {
            for (int k = 0; k < kCombCount; ++k)
            {
                float* line = pool + combLine[k];
                int pos = linePos[k];
                const float f = combGain[k] * line[pos] + damp * combState[k];
                combState[k] = f;
                // Odd lines get f - in and even lines in - f, the same signs as
                // runFourCombs<true>.
                line[pos] = (k & 1) ? f - in : in - f;
                if (++pos >= combLength[k])
                    pos = 0;
                linePos[k] = pos;
                inL += f * combWeights.left[k];
                inR += f * combWeights.right[k];
            }
        }
        else if (network == Network::room)
        {
            for (int k = 1; k < kCombCount; k += 2)
            {
                float* line = pool + combLine[k];
                int pos = linePos[k];
                const float f = combGain[k] * line[pos] + damp * combState[k];
                combState[k] = f;
                line[pos] = ((k >> 1) & 1) == 0 ? f - in : in - f;
                if (++pos >= combLength[k])
                    pos = 0;
                linePos[k] = pos;
                inL += f * roomWeights.left[k >> 1];
                inR += f * roomWeights.right[k >> 1];
            }
        }
        else
        {
            float y[kFdnCount];
            for (int k = 0; k < kFdnCount; ++k)
            {
                // Each line's output is filtered through the one-pole from step 3, using combState
                // as that filter's state. All outputs are then mixed together before any line is
                // written back with its mixed value plus the input.
                y[k] = fdnB[k] * pool[fdnLine[k] + linePos[k]] - fdnA[k] * combState[k];
                combState[k] = y[k];
            }
            mixHadamard(y);
            for (int k = 0; k < kFdnCount; ++k)
            {
                int pos = linePos[k];
                pool[fdnLine[k] + pos] = y[k] + in;
                if (++pos >= fdnLength[k])
                    pos = 0;
                linePos[k] = pos;
                inL += y[k] * fdnWeightLeft[k];
                inR += y[k] * fdnWeightRight[k];
            }
            inL *= fdnNorm;
            inR *= fdnNorm;
        }

        // ---- diffusers ----
        const float u = lfoSineShape[lfoPhase >> 21];
        lfoPhase += lfoIncrement;
        const float tRead = 2.0f * u + float(bl);
        const int n = int(tRead);
        const float f = tRead - float(n);

        const int iL = ((network == Network::room) ? diffuserPosLeft - n : diffuserPosLeft - n - bl) & kDiffuserMask;
        const int iR = (diffuserPosRight - n - br + bl) & kDiffuserMask;

        const float vL = flushed(-((1.0f - f) * diffuserLeft[iL] + f * diffuserLeft[(iL - 1) & kDiffuserMask]));
        diffuserLeft[diffuserPosLeft] = 0.69f * vL + inL;
        const float oL = vL - 0.69f * diffuserLeft[diffuserPosLeft];
        diffuserPosLeft = (diffuserPosLeft + 1) & kDiffuserMask;

        const float vR = flushed(-((1.0f - f) * diffuserRight[iR] + f * diffuserRight[(iR - 1) & kDiffuserMask]));
        diffuserRight[diffuserPosRight] = 0.7f * vR + inR;
        const float oR = vR - 0.7f * diffuserRight[diffuserPosRight];
        diffuserPosRight = (diffuserPosRight + 1) & kDiffuserMask;

        // ---- output ----
        const float m = mix;
        if (network == Network::room)
        {
            left[i] = (1.0f - m) * left[i] + m * (0.0625f * oL + sumL);
            right[i] = (1.0f - m) * right[i] + m * (0.0625f * oR + sumR);
        }
        else
        {
            const bool hadamardNet = (network == Network::hadamard);
            // The Hadamard output has no 1/16 scaling and no early reflections added.
            left[i] = (1.0f - m) * left[i] + m * (hadamardNet ? oL : 0.0625f * oL + sumL);
            stereoRing[ringPos & kRingMask] = hadamardNet ? oR : 0.0625f * oR + sumR;
            right[i] = (1.0f - m) * right[i] + m * stereoRing[(ringPos - ringDelay) & kRingMask];
            ++ringPos;
        }
        mix += mixStep;
    }

    // ---- end of block ----
    lateDelayPrev = lateDelay;
    if (network == Network::hadamard)
    {
        for (int k = 0; k < kFdnCount; ++k)
        {
            // The negated range test also catches NaN: a state outside ±100 is reset to 0, so the
            // network cannot keep feeding back a runaway value.
            if (!(combState[k] >= -100.0f && combState[k] <= 100.0f))
                combState[k] = 0.0f;
        }
    }
    for (auto& s : combState)
        s = flushed(s);
    // Ends the block exactly at the target, so rounding in the per-sample steps does not build up
    // across blocks.
    mix = target;
}
