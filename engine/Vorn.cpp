// The engine object: construction, reset and the rendering of one block.
#include "Vorn.h"
#include "Effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

namespace
{
constexpr std::align_val_t kVoiceAlignment { 128 };
constexpr float kFlushThreshold = 1e-9f;
constexpr int kTickTableSize = 1024;

float* allocateCleared(int count)
{
    return new float[size_t(count)]();
}

void flushTiny(float& state)
{
    if (state > -kFlushThreshold && state < kFlushThreshold)
        state = 0.0f;
}
} // namespace

Vorn::Vorn()
{
    buildConstantLfoShapes();

    tempo = 120.0f;
    eventCount = 0;
    // The dry pair is cleared as well, so that a block before the first
    // setSampleRate can never add stale memory to the output.
    dryLeft = allocateCleared(2 * kMaxBlock);
    dryRight = allocateCleared(2 * kMaxBlock);
    std::fill(std::begin(lfoSync), std::end(lfoSync), uint8_t(0));

    void* voiceBlock = ::operator new(sizeof(Voice) * kVoiceSlots, kVoiceAlignment);
    voices = static_cast<Voice*>(voiceBlock);
    for (int i = 0; i < kVoiceSlots; ++i)
        new (&voices[i]) Voice();

    Module::setSampleRate(5000.0f);
    currentPatch = 0;
    reloadPending = 0;
    arpTickPhase = 0.0;
    folderFromFile = 0;
    modSlotCount = 0;
    rexSliceCount = 0;
    arpOn = 0;

    bank = new Patch[kBankSize]();
    std::fill(std::begin(keyMap), std::end(keyMap), uint8_t(0));

    phaser = new FxVintagePhaser();
    delay = new FxDelay();
    reverb = new FxReverb();

    modWheel = 0.0;
    loading.store(0);
    renderBusy.store(0);
    regionCount = 0;
    chunkFormatTag = 20;

    buildBank(bank);
    polyphony = 12;
    modWheelTarget = 0.0;

    envFactorTable = allocateCleared(kEnvTableSize);
    envRampTable = allocateCleared(kEnvTableSize);
    for (auto& table : lfoTable)
        table = allocateCleared(kLfoTableSize);
    arpNoteBuffer = allocateCleared(kMaxBlock);
    arpVelBuffer = allocateCleared(kMaxBlock);

    // Rate-dependent tables are this engine's own; they stay zero until the
    // first setSampleRate.
    pitchRatioTable = allocateCleared(kPitchRatioTableSize);
    tanHalfPitchTable = allocateCleared(kTanHalfPitchTableSize);
    lfoNoiseShape = allocateCleared(kLfoTableSize);

    for (int i = 0; i < 3; ++i)
    {
        lfoRampPower[i] = 1.0f;
        lfoPulseWidth[i] = 1.0f;
    }
    cutoffTarget = 0.5f;
    resonance = 0.0f;
    filterEnvAmount = 0.5f;
    filterType = 0;
    outputGainTarget = 1.0f;
    outputGain = -1.0f;
    bendRangeDown = 2;
    bendRangeUp = 2;

    arpTickKeys = allocateCleared(kTickTableSize);
    arpTickVelocities = allocateCleared(kTickTableSize);
    arpStep = 0;

    chunkBuffer = new uint8_t[kChunkBufferSize]();

    reset();
}

Vorn::~Vorn()
{
    delete phaser;
    delete delay;
    delete reverb;
    ::operator delete(voices, kVoiceAlignment);
    delete[] bank;
    delete[] dryLeft;
    delete[] dryRight;
    delete[] arpNoteBuffer;
    delete[] arpVelBuffer;
    delete[] arpTickKeys;
    delete[] arpTickVelocities;
    delete[] envFactorTable;
    delete[] envRampTable;
    for (auto& table : lfoTable)
        delete[] table;
    delete[] pitchRatioTable;
    delete[] tanHalfPitchTable;
    delete[] lfoNoiseShape;
    delete[] chunkBuffer;
}

void Vorn::setSampleRate(float rate)
{
    phaser->setSampleRate(rate);
    delay->setSampleRate(rate);
    reverb->setSampleRate(rate);

    Module::setSampleRate(rate);

    // Output high-pass: first order, corner near 8 Hz, prewarped.
    const double fs = sampleRate;
    const float g = float(2.0 * fs * std::atan(8.0 * 3.14159265358979323846 / fs));
    const float K = float(2.0 * fs);
    outputHighPassB0 = K / (g + K);
    outputHighPassA1 = (g - K) / (g + K);

    phaseScale = float(4294967296.0 / fs);

    buildTables(rate);

    // Settings derived from the rate follow the values the host shows: the
    // LFO rates and skews (phase increments, smoothing), the glide and the
    // reverb type. The effects keep their own settings across a rate change.
    for (int lfo = 0; lfo < 3; ++lfo)
        for (int field : { 1, 2 })
        {
            const int index = 33 + 9 * lfo + field;
            setParameter(index, paramValues[index]);
        }
    setParameter(78, paramValues[78]);
    setParameter(91, paramValues[91]);
}

void Vorn::reset()
{
    for (int c = 0; c < 2; ++c)
    {
        outputHighPassIn[c] = 0.0f;
        outputHighPassOut[c] = 0.0f;
    }

    arpVelValue = 0.5f;
    arpNoteValue = 0.0f;
    arpLastNote = -1;
    arpSecondNote = -1;

    distDryGain = -1.0f;
    glideOffset = 0.0f;

    pitchBend = 0.0;
    footController = 0.0;
    expression = 0.0;
    aftertouch = 0.0;

    phaser->reset();
    delay->reset();
    reverb->reset();

    cutoff = cutoffTarget;

    std::memset(static_cast<void*>(voices), 0, sizeof(Voice) * kVoiceSlots);
    glideReset = 1;

    std::memset(distState, 0, sizeof(distState));
    std::memset(eqState, 0, sizeof(eqState));
    std::memset(arpHeldNotes, 0, sizeof(arpHeldNotes));
    std::memset(arpSounding, 0, sizeof(arpSounding));
    std::memset(monoHeldNotes, 0, sizeof(monoHeldNotes));

    arpTickPhase = 0.0;
    lastNote = -1;
}

void Vorn::resetForProgram()
{
    modSlotCount = 0;
    reset();
    modWheelCurveOn = 0;
    velocityCurveOn = 0;
    thirdCurveOn = 0;
}

void Vorn::processBlock(float* left, float* right, int numSamples, float blockTempo)
{
    // An empty block has nothing to render, and the gain ramp divides by the
    // length.
    if (numSamples <= 0)
        return;

    tempo = blockTempo;
    renderBusy.exchange(1);

    if (loading.load() != 0)
    {
        // Sample data is being replaced: touch nothing that reads it.
        std::fill(left, left + numSamples, 0.0f);
        std::fill(right, right + numSamples, 0.0f);
    }
    else
    {
        // Voice work that parameter changes on other threads asked for is
        // done here, on the thread that owns the voices.
        applyParameterRequests();

        // The queue has room for kMaxEvents; a larger count can only be a
        // producer's fault and is never read past.
        eventCount = std::clamp(eventCount, 0, kMaxEvents);

        // The per-sample buffers hold kMaxBlock samples, so a longer block is
        // rendered in pieces. The queued events belong to the first piece.
        for (int done = 0; done < numSamples;)
        {
            const int length = std::min(numSamples - done, kMaxBlock);
            renderPiece(left + done, right + done, length);
            eventCount = 0;
            done += length;
        }
    }

    eventCount = 0;
    renderBusy.exchange(0);
}

void Vorn::renderPiece(float* left, float* right, int n)
{
    if (arpOn != 0)
    {
        runArpeggiator(n);
        eventCount = std::clamp(eventCount, 0, kMaxEvents);
    }
    else
    {
        // Notes the arpeggiator started end when it is switched off.
        releaseArpNotes();
        arpTickPhase += 1.0;
        arpStep = -1;
    }

    refreshSyncedLfoRates();

    std::fill(left, left + n, 0.0f);
    std::fill(right, right + n, 0.0f);
    std::fill(dryLeft, dryLeft + n, 0.0f);
    std::fill(dryRight, dryRight + n, 0.0f);

    int position = 0;
    for (int e = 0; e < eventCount; ++e)
    {
        const NoteEvent& event = events[e];
        // Offsets outside the block take effect at its nearest sample.
        const int offset = std::clamp(int(event.offset), 0, n - 1);
        if (offset > position)
        {
            renderChunks(left, right, position, offset);
            position = offset;
        }

        const int note = event.note & 0x7F;
        const int velocity = event.velocity & 0x7F;
        if (event.status == 0x80 || velocity == 0)
            noteOff(note, 0);
        else if (regionCount > 0)
            startNote(note, velocity);
    }
    renderChunks(left, right, position, n);

    applyGlobalModulation();

    auto report = [this, n](RenderStep step)
    {
        if (renderProbe != nullptr)
            renderProbe(renderProbeContext, step, 0, n);
    };
    if (fxOn[3] != 0)
    {
        report(RenderStep::drive);
        processDrive(left, right, n);
    }
    if (fxOn[4] != 0)
    {
        report(RenderStep::eq1);
        processEqBand(0, left, right, n);
    }
    if (fxOn[5] != 0)
    {
        report(RenderStep::eq2);
        processEqBand(1, left, right, n);
    }
    if (fxOn[0] != 0)
    {
        report(RenderStep::phaser);
        phaser->process(left, right, n);
    }
    if (fxOn[1] != 0)
    {
        report(RenderStep::delay);
        delay->process(left, right, n, tempo, &fxLfo);
    }
    if (fxOn[2] != 0)
    {
        report(RenderStep::reverb);
        reverb->process(left, right, n);
    }

    for (int i = 0; i < n; ++i)
    {
        left[i] += dryLeft[i];
        right[i] += dryRight[i];
    }

    fxLfo.phase += uint32_t(fxLfo.increment) * uint32_t(n);

    float* pair[2] = { left, right };
    applyOutputGain(n, pair);
}

void Vorn::renderChunks(float* left, float* right, int from, int to)
{
    for (int start = from; start < to; start += kChunk)
    {
        const int count = std::min(to - start, kChunk);
        if (regionCount > 0)
        {
            if (renderProbe != nullptr)
                renderProbe(renderProbeContext, RenderStep::voices, start, count);
            float* main[2] = { left + start, right + start };
            float* dry[2] = { dryLeft + start, dryRight + start };
            renderVoices(count, main, dry, start);
        }
    }
}

void Vorn::applyOutputGain(int n, float** pair)
{
    if (n <= 0)
        return;

    // Read once: "Volume" may change on another thread while this runs.
    const float target = outputGainTarget;
    if (outputGain < 0.0f)
        outputGain = target;

    float step = (target - outputGain) / float(n);
    if (std::fabs(step) < 1e-9f)
        step = 0.0f;

    for (int c = 0; c < 2; ++c)
    {
        float* samples = pair[c];
        float gain = outputGain;
        if (outputHighPassOn != 0)
        {
            float in = outputHighPassIn[c];
            float out = outputHighPassOut[c];
            for (int i = 0; i < n; ++i)
            {
                const float x = gain * samples[i];
                const float y = (x - in) * outputHighPassB0 - out * outputHighPassA1;
                samples[i] = y;
                in = x;
                out = y;
                gain += step;
            }
            flushTiny(in);
            flushTiny(out);
            outputHighPassIn[c] = in;
            outputHighPassOut[c] = out;
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                samples[i] *= gain;
                gain += step;
            }
        }
    }

    outputGain = target;
}
