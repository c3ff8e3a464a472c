// Voice rendering: one chunk of every sounding voice, from sample playback
// through the filter and envelopes into the main and dry pairs.
#include "Filter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
constexpr float kVoiceEndLevel = 1e-9f;
constexpr float kSmoothingStep = 1.0f / 1024.0f;
constexpr int kPitchTableTop = kPitchRatioTableSize - 1;
// Far beyond any real transposition, but keeps positions finite whatever
// rate a zone claims.
constexpr double kMaxPositionStep = 1.0e6;

// Frame `index` of a zone's data, channel 0 or 1; frames outside the data
// read as silence, so no position, loop point or pitch reads out of bounds.
inline float frameSample(const float* data, int64_t frameCount, int stride, int64_t index, int channel)
{
    if (index < 0 || index >= frameCount)
        return 0.0f;
    return data[index * stride + channel];
}

// Linear interpolation from frame i toward frame `next`, both channels.
inline void interpolateFrames(const float* data, int64_t frameCount, bool stereo, int64_t i, int64_t next, float f,
                              float& left, float& right)
{
    const int stride = stereo ? 2 : 1;
    const float a0 = frameSample(data, frameCount, stride, i, 0);
    const float b0 = frameSample(data, frameCount, stride, next, 0);
    const float a1 = stereo ? frameSample(data, frameCount, stride, i, 1) : a0;
    const float b1 = stereo ? frameSample(data, frameCount, stride, next, 1) : b0;
    left = a0 * (1.0f - f) + b0 * f;
    right = a1 * (1.0f - f) + b1 * f;
}

// Linear interpolation between frames i and i + 1, both channels.
inline void interpolateFrame(const float* data, int64_t frameCount, bool stereo, int64_t i, float f,
                             float& left, float& right)
{
    if (! (i >= 0 && i + 1 < frameCount))
    {
        interpolateFrames(data, frameCount, stereo, i, i + 1, f, left, right);
        return;
    }
    const int stride = stereo ? 2 : 1;
    const float* p = data + i * stride;
    const float a0 = p[0];
    const float b0 = p[stride];
    const float a1 = stereo ? p[1] : a0;
    const float b1 = stereo ? p[stride + 1] : b0;
    left = a0 * (1.0f - f) + b0 * f;
    right = a1 * (1.0f - f) + b1 * f;
}

// Frequency ratio of a pitch offset in 1/128 semitone; offsets beyond the
// table hold its ends.
inline float pitchRatio(const float* table, int64_t offset)
{
    if (offset >= 0)
        return table[std::min<int64_t>(offset, kPitchTableTop)];
    const float up = table[std::min<int64_t>(-offset, kPitchTableTop)];
    return up > 0.0f ? 1.0f / up : 0.0f;
}

inline int64_t truncatePitch(float value)
{
    constexpr float limit = 1.0e7f;
    if (! (value > -limit))
        return value != value ? 0 : -int64_t(limit);
    if (value > limit)
        return int64_t(limit);
    return int64_t(value);
}

bool isStereo(const Region& region)
{
    return region.channelCount >= 2;
}

} // namespace

// Values the whole chunk shares, computed once before the voices.
struct Vorn::VoiceChunk
{
    int count;
    int blockOffset;
    int32_t bendOffset;
    bool glideOn;
    float glideFactor;
    FilterSettings filter;
};

// One voice between its preparation and its mix: the chunk's frames, the
// filter coefficients and what the mix needs.
struct Vorn::VoiceWork
{
    alignas(16) float frames[2 * kChunk];
    alignas(16) float gPairs[2 * kChunk];
    Voice* voice;
    EnvelopeCoefficients env;
    int32_t holdSamples;
    float gainLeft, gainRight, wet, cutoffGoal;
    float envAmount, cutoffStart, cutoffStep;
};

int32_t Vorn::getSliceLength(const Region* marker, int sliceIndex) const
{
    if (marker == nullptr || regions == nullptr || marker < regions || marker >= regions + regionCount)
        return 0;
    // The slices come first in the zone array, the marker after them.
    const int sliceCount = std::min(int(rexSliceCount), int(marker - regions));
    if (sliceIndex < 0 || sliceIndex >= sliceCount)
        return 0;

    const double start = regions[sliceIndex].ppqPosition;
    const double end = sliceIndex == sliceCount - 1 ? marker->ppqPosition : regions[sliceIndex + 1].ppqPosition;
    // A host that reports no tempo still gets a playable loop.
    const float beatsPerMinute = tempo > 0.0f && tempo < 1.0e6f ? tempo : 120.0f;
    const double rate = sampleRate;
    const double frames = (end - start) * rate / double(float(beatsPerMinute * 256.0f)) * (marker->sampleRate / rate)
                          + 0.4999999;
    if (frames != frames)
        return 0;
    return int32_t(std::clamp(frames, -2147483648.0, 2147483647.0));
}

int Vorn::renderVoices(int count, float** main, float** dry, int blockOffset)
{
    if (count <= 0)
        return 0;
    count = std::min(count, kChunk);

    // Wheel and cutoff glide toward their targets so that steps never click.
    {
        const double wheelTarget = modWheelTarget.load(std::memory_order_relaxed);
        const float cutoffGoal = cutoffTarget;
        double wheel = modWheel;
        float smoothCutoff = cutoff;
        for (int i = 0; i < count; ++i)
        {
            wheel += (wheelTarget - wheel) * (1.0 / 1024.0);
            smoothCutoff += (cutoffGoal - smoothCutoff) * kSmoothingStep;
        }
        modWheel = std::fabs(wheel) < 1e-9 ? 0.0 : wheel;
        cutoff = std::fabs(smoothCutoff) < 1e-9f ? 0.0f : smoothCutoff;
    }

    VoiceChunk chunk {};
    chunk.count = count;
    chunk.blockOffset = std::clamp(blockOffset, 0, kMaxBlock - 1);

    // Bend in 1/128 semitone; full bend is the range in semitones. The bend
    // and ranges come from the host and the editor, so they are held to
    // their ranges before they form integers.
    {
        const double bentValue = pitchBend.load(std::memory_order_relaxed);
        const double bend = bentValue == bentValue ? std::clamp(bentValue, -1.0, 1.0) : 0.0;
        const int b = int(bend * 8192.0);
        const int range = std::clamp(int(b >= 0 ? bendRangeUp : bendRangeDown), 1, 64);
        chunk.bendOffset = (range * b * 128) / 8192;
    }

    const int playable = std::clamp(int(polyphony), 8, kPlayableVoices);
    bool anyPlayable = false;
    for (int i = 0; i < playable && ! anyPlayable; ++i)
        anyPlayable = voices[i].active != 0;

    chunk.glideOn = glideOn != 0;
    if (chunk.glideOn)
    {
        const float v = glide > 0.0f ? std::min(glide, 1.0f) : 0.0f;
        glideFactor = glideFactorFor(v, sampleRate);
        chunk.glideFactor = glideFactor;
    }

    chunk.filter.type = filterType;
    chunk.filter.damping = svfDamping;
    chunk.filter.resonance = std::clamp(resonance, 0.0f, 1.0f);
    chunk.filter.tanTable = tanHalfPitchTable;

    // Without a playable voice nothing else advances, but copies of stolen
    // voices still fade out rather than hang mid-fade until the next note.
    //
    // Voices are taken in slot order, highest first, in batches: each voice
    // is prepared up to its filter (LFOs, matrix, playback), then the batch
    // runs its filter envelopes and filters side by side and is mixed in the
    // same slot order. The only things one voice's chunk hands to another's
    // are the engine's LFO rates and the random draws, both made during the
    // preparation, which keeps slot order; so the result is bit for bit the
    // one of rendering the voices one at a time.
    const int lowestSlot = anyPlayable ? 0 : kPlayableVoices;
    bool rendered = false;
    VoiceWork work[kVoiceBatch];
    int pending = 0;
    for (int slot = kVoiceSlots - 1; slot >= lowestSlot; --slot)
    {
        Voice& voice = voices[slot];
        if (voice.active == 0)
        {
            if (anyPlayable)
                advanceFreeVoiceLfos(voice, count);
            continue;
        }
        if (voice.region == nullptr)
            continue;
        prepareVoice(voice, chunk, work[pending++]);
        rendered = true;
        if (pending == kVoiceBatch)
        {
            finishVoices(work, pending, chunk, main, dry);
            pending = 0;
        }
    }
    finishVoices(work, pending, chunk, main, dry);
    return rendered ? 1 : 0;
}

void Vorn::renderVoice(Voice& voice, const VoiceChunk& chunk, float** main, float** dry)
{
    VoiceWork one;
    prepareVoice(voice, chunk, one);
    finishVoices(&one, 1, chunk, main, dry);
}

void Vorn::prepareVoice(Voice& voice, const VoiceChunk& chunk, VoiceWork& work)
{
    const Region& region = *voice.region;
    const int count = chunk.count;
    work.voice = &voice;

    LfoChunk lfo;
    evaluateVoiceLfos(voice, count, lfo);
    VoiceModulation mod;
    modulateVoice(voice, lfo, chunk.blockOffset, mod);
    work.env = envelopeCoefficients(mod, envFactorTable, envRampTable, voice.isTail != 0);
    applyVoiceLfoRates(mod, lfo);
    work.holdSamples = mod.holdSamples;

    // Cutoff ramp toward this chunk's target; the first chunk starts on it.
    const float cutoffGoal = float(double(voice.pitch) * double(mod.keyTrack) / 23040.0 + double(mod.cutoffOffset)
                                   + double(cutoff));
    const bool firstCutoff = voice.cutoff < -99.0f;
    const float cutoffStart = firstCutoff ? cutoffGoal : voice.cutoff;
    const float cutoffStep = firstCutoff ? 0.0f : (cutoffGoal - voice.cutoff) / float(count);
    work.cutoffGoal = cutoffGoal;

    // Output gains and the share of the main pair.
    float level = mod.level;
    if (! std::isfinite(level))
        level = 0.0f;
    const float volume = std::max(-1.0f, mod.volumeSum) + 1.0f;
    const float gain = std::isfinite(volume) ? level * volume * volume : 0.0f;
    const float pan = mod.panSum == mod.panSum ? std::clamp(mod.panSum, -1.0f, 1.0f) : 0.0f;
    work.gainLeft = pan > 0.0f ? gain * (1.0f - pan) : gain;
    work.gainRight = pan < 0.0f ? gain * (1.0f + pan) : gain;
    work.wet = mod.wet > 0.0f ? std::min(mod.wet, 1.0f) : 0.0f;

    // Pitch: the position step per output sample.
    const int32_t keyCenter = region.keyCenter;
    int64_t offset = (int64_t(voice.pitch / 128.0f) - keyCenter) * 128 + int64_t(mod.pitchSum) + chunk.bendOffset;
    if (chunk.glideOn)
    {
        float glideOffset = voice.glideOffset;
        for (int i = 0; i < count; ++i)
            glideOffset *= chunk.glideFactor;
        if (std::fabs(glideOffset) < 1e-9f)
            glideOffset = 0.0f;
        voice.glideOffset = glideOffset;
        offset = truncatePitch(glideOffset + voice.pitch + float(int64_t(mod.pitchSum) + chunk.bendOffset))
                 - int64_t(keyCenter) * 128;
    }
    double step = double(pitchRatio(pitchRatioTable, offset)) * (region.sampleRate / sampleRate);
    if (! (step >= 0.0))
        step = 0.0;
    step = std::min(step, kMaxPositionStep);
    const double ratio = double(float(step));

    advanceVoiceLfos(voice, count, lfo);

    const int sliceCount = std::min(int(rexSliceCount), int(voice.region - regions));
    if (region.isRexLoop != 0 && sliceCount > 0)
        playRexLoop(voice, work.frames, count, ratio, sliceCount);
    else
        playZone(voice, work.frames, count, ratio);

    if (voice.released != 0)
    {
        voice.ampStage = kStageRelease;
        voice.filterEnvStage = kStageRelease;
        voice.modEnvStage = kStageRelease;
    }

    // The filter envelope and the cutoff ramp do not hear the audio; they
    // run with the batch, before the filters.
    work.envAmount = filterEnvAmount + mod.envAmountOffset;
    work.cutoffStart = cutoffStart;
    work.cutoffStep = cutoffStep;

    if (mod.readsModEnv != 0)
        runModEnvelope(voice, work.env, count);
}

void Vorn::finishVoices(VoiceWork* work, int voiceCount, const VoiceChunk& chunk, float** main, float** dry)
{
    if (voiceCount <= 0)
        return;
    const int count = chunk.count;
    const int type = chunk.filter.type;

    CutoffRun cutoffs[kVoiceBatch];
    for (int v = 0; v < voiceCount; ++v)
        cutoffs[v] = { work[v].voice, &work[v].env, work[v].envAmount, work[v].cutoffStart, work[v].cutoffStep,
                       work[v].gPairs };
    filterCoefficientsForVoices(cutoffs, voiceCount, count, type, chunk.filter.tanTable);

    if (type >= 1 && type <= 4)
    {
        for (int v = 0; v < voiceCount; ++v)
            runStateVariableFilter(*work[v].voice, work[v].frames, count, type, chunk.filter.damping, work[v].gPairs);
    }
    else if (type == 5)
    {
        LadderVoice ladder[kVoiceBatch];
        for (int v = 0; v < voiceCount; ++v)
            ladder[v] = { work[v].voice, work[v].frames, work[v].gPairs };
        runLadderFilters(ladder, voiceCount, count, chunk.filter.resonance);
    }

    for (int v = 0; v < voiceCount; ++v)
        mixVoice(work[v], count, main, dry);
}

void Vorn::mixVoice(VoiceWork& work, int count, float** main, float** dry)
{
    Voice& voice = *work.voice;
    const float* frames = work.frames;

    // Amplitude envelope and mixing. The first chunk jumps to its gains;
    // later ones ramp from where the last chunk ended, so a pan or level
    // change never steps inside a chunk.
    const bool firstChunk = voice.gainLeft < 0.0f;
    const float fromLeft = firstChunk ? work.gainLeft : voice.gainLeft;
    const float fromRight = firstChunk ? work.gainRight : voice.gainRight;
    const float fromWet = firstChunk ? work.wet : voice.wet;
    const float stepLeft = (work.gainLeft - fromLeft) / float(count);
    const float stepRight = (work.gainRight - fromRight) / float(count);
    const float stepWet = (work.wet - fromWet) / float(count);

    // The envelope's levels first (a serial recursion), then the mix, which
    // has no dependency from sample to sample and runs in vector registers.
    AmpEnvelope amp(voice, work.env, work.holdSamples);
    float levels[kChunk];
    if (amp.stage == kStageSustain && amp.factor == 1.0f)
    {
        // Sustain holds the level: each step multiplies by exactly 1.
        std::fill(levels, levels + count, amp.level);
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            levels[i] = amp.level;
            amp.step(i);
        }
    }

    float* __restrict mainLeft = main[0];
    float* __restrict mainRight = main[1];
    float* __restrict dryLeftOut = dry[0];
    float* __restrict dryRightOut = dry[1];
    for (int i = 0; i < count; ++i)
    {
        const float k = float(i);
        const float share = fromWet + k * stepWet;
        const float left = frames[2 * i] * levels[i] * (fromLeft + k * stepLeft);
        const float right = frames[2 * i + 1] * levels[i] * (fromRight + k * stepRight);
        mainLeft[i] += share * left;
        mainRight[i] += share * right;
        dryLeftOut[i] += (1.0f - share) * left;
        dryRightOut[i] += (1.0f - share) * right;
    }

    voice.gainLeft = work.gainLeft;
    voice.gainRight = work.gainRight;
    voice.wet = work.wet;
    voice.cutoff = work.cutoffGoal;
    voice.ampLevel = amp.level;
    voice.ampStage = uint8_t(amp.stage);
    if (! (voice.ampLevel >= kVoiceEndLevel))
    {
        voice.active = 0;
        voice.svfState[0][0] = voice.svfState[0][1] = 0.0f;
        voice.svfState[1][0] = voice.svfState[1][1] = 0.0f;
        voice.ampLevel = 0.0f;
        voice.filterEnvLevel = 0.0f;
    }
    voice.age += uint32_t(count);
    lfoSharedPhase = voice.lfoPhase[0];
}

void Vorn::playZone(Voice& voice, float* frames, int count, double ratio)
{
    const Region& region = *voice.region;
    const float* data = region.samples;
    const int64_t frameCount = region.frameCount;
    if (data == nullptr || frameCount <= 0)
    {
        std::fill(frames, frames + 2 * count, 0.0f);
        return;
    }

    const bool stereo = isStereo(region);
    // The loop plays only when its points lie inside the data in order;
    // otherwise the zone plays once.
    const bool loops = region.looped > 0 && region.loopStart >= 0.0 && region.loopStart < region.loopEnd
                       && region.loopEnd <= double(frameCount);
    const double loopStart = region.loopStart;
    const double loopLength = region.loopEnd - region.loopStart;
    const double end = loops ? std::trunc(region.loopEnd) : double(frameCount);
    // A loop that ends at the data's end goes on from its own first frame:
    // interpolating its last frame toward the zero padding would dip at every
    // wrap. Every other frame, and every other zone, reads the data as it is.
    const int64_t lastLoopFrame = loops && region.loopEnd == double(frameCount) ? frameCount - 1 : -1;
    const int64_t firstLoopFrame = int64_t(loopStart);
    auto readFrame = [&](int64_t i, float f, float& left, float& right)
    {
        if (i == lastLoopFrame)
            interpolateFrames(data, frameCount, stereo, i, firstLoopFrame, f, left, right);
        else
            interpolateFrame(data, frameCount, stereo, i, f, left, right);
    };

    double position = voice.position;
    if (! (position >= 0.0))
        position = 0.0;

    // Below this position frames i and i + 1 both lie inside the data and
    // before the loop end, so the frames are read without checks.
    const double safeEnd = std::min(end, double(frameCount - 1));
    for (int k = 0; k < count; ++k)
    {
        if (position < safeEnd)
        {
#if KORVANI_FLOAT4_SSE
            // Two output samples per step: the positions still advance one
            // addition at a time, while the conversions and the weights run
            // two (and the frames four) lanes wide with the same roundings.
            for (; k + 1 < count; k += 2)
            {
                const double p0 = position;
                const double p1 = p0 + ratio;
                if (! (p0 < safeEnd && p1 < safeEnd))
                    break;
                position = p1 + ratio;
                const __m128d pos = _mm_setr_pd(p0, p1);
                const __m128i whole = _mm_cvttpd_epi32(pos);
                const __m128 f2 = _mm_cvtpd_ps(_mm_sub_pd(pos, _mm_cvtepi32_pd(whole)));
                const __m128 f = _mm_unpacklo_ps(f2, f2);                       // f0 f0 f1 f1
                const __m128 w = _mm_sub_ps(_mm_set1_ps(1.0f), f);
                const int i0 = _mm_cvtsi128_si32(whole);
                const int i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 1));
                __m128 a, b;
                if (stereo)
                {
                    a = loadPairs(data + 2 * int64_t(i0), data + 2 * int64_t(i1)).v;
                    b = loadPairs(data + 2 * int64_t(i0) + 2, data + 2 * int64_t(i1) + 2).v;
                }
                else
                {
                    const __m128 ab = loadPairs(data + i0, data + i1).v;    // a0 b0 a1 b1
                    a = _mm_shuffle_ps(ab, ab, _MM_SHUFFLE(2, 2, 0, 0));
                    b = _mm_shuffle_ps(ab, ab, _MM_SHUFFLE(3, 3, 1, 1));
                }
                _mm_storeu_ps(frames + 2 * k, _mm_add_ps(_mm_mul_ps(a, w), _mm_mul_ps(b, f)));
            }
#endif
            if (stereo)
            {
                for (; k < count && position < safeEnd; ++k)
                {
                    const int64_t i = int64_t(position);
                    const float f = float(position - double(i));
                    const float* p = data + 2 * i;
                    frames[2 * k] = p[0] * (1.0f - f) + p[2] * f;
                    frames[2 * k + 1] = p[1] * (1.0f - f) + p[3] * f;
                    position += ratio;
                }
            }
            else
            {
                for (; k < count && position < safeEnd; ++k)
                {
                    const int64_t i = int64_t(position);
                    const float f = float(position - double(i));
                    const float* p = data + i;
                    const float x = p[0] * (1.0f - f) + p[1] * f;
                    frames[2 * k] = x;
                    frames[2 * k + 1] = x;
                    position += ratio;
                }
            }
            if (k >= count)
                break;
        }
        if (! loops && position >= end)
        {
            // A one-shot zone past its end sounds silence and stays put.
            std::fill(frames + 2 * k, frames + 2 * count, 0.0f);
            break;
        }

        float left = 0.0f, right = 0.0f;
        if (position < end)
        {
            const int64_t i = int64_t(position);
            readFrame(i, float(position - double(i)), left, right);
            position += ratio;
        }
        else if (loops)
        {
            // Wrap by the loop length, keeping the fraction; a step longer
            // than the loop wraps as often as it needs.
            const double fraction = position - std::floor(position);
            position -= loopLength;
            if (position >= end)
                position = loopStart + std::fmod(position - loopStart, loopLength);
            readFrame(int64_t(position), float(fraction), left, right);
            position += ratio;
        }
        // A one-shot zone past its end sounds silence and stays put.
        frames[2 * k] = left;
        frames[2 * k + 1] = right;
    }
    voice.position = position;
}

void Vorn::playRexLoop(Voice& voice, float* frames, int count, double ratio, int sliceCount)
{
    const Region* marker = voice.region;
    if (voice.sliceIndex < 0 || voice.sliceIndex >= sliceCount)
        voice.sliceIndex = 0;

    double position = voice.position;
    if (! (position >= 0.0))
        position = 0.0;
    for (int k = 0; k < count; ++k)
    {
        const Region* slice = &regions[voice.sliceIndex];
        int64_t i = int64_t(position);
        const float f = float(position - double(i));

        if (i >= voice.sliceLength)
        {
            // The slice runs past its tempo length: its next frames fade
            // into the following slice instead of being cut.
            if (i < slice->frameCount && slice->samples != nullptr)
            {
                const int stride = isStereo(*slice) ? 2 : 1;
                float decay = 0.95f;
                for (int t = 0; t < kRexTailFrames; ++t)
                {
                    const float left = frameSample(slice->samples, slice->frameCount, stride, i + t, 0);
                    const float right = stride == 2 ? frameSample(slice->samples, slice->frameCount, stride, i + t, 1)
                                                    : left;
                    voice.tailLeft[t] = left * decay;
                    voice.tailRight[t] = right * decay;
                    decay *= 0.95f;
                }
                voice.tailCount = kRexTailFrames;
            }
            voice.sliceIndex = (voice.sliceIndex + 1) % sliceCount;
            position = 0.0;
            voice.sliceLength = getSliceLength(marker, voice.sliceIndex);
            i = 0;
            slice = &regions[voice.sliceIndex];
        }

        float left = 0.0f, right = 0.0f;
        if (i < slice->frameCount && slice->samples != nullptr)
            interpolateFrame(slice->samples, slice->frameCount, isStereo(*slice), i, f, left, right);

        if (voice.tailCount > 0)
        {
            const int t = kRexTailFrames - std::min(voice.tailCount, kRexTailFrames);
            left += voice.tailLeft[t];
            right += voice.tailRight[t];
            --voice.tailCount;
        }

        frames[2 * k] = left;
        frames[2 * k + 1] = right;
        position += ratio;
    }
    voice.position = position;
}
