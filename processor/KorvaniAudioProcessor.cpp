#include "KorvaniAudioProcessor.h"

#include "KorvaniAudioProcessorEditor.h"

#include <cstring>

KorvaniAudioProcessor::KorvaniAudioProcessor()
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "PARAMETERS", createParameterLayout())
{
    engine = std::make_unique<Vorn>();
    std::memset(heldKeys, 0, sizeof(heldKeys));
    programChanged = 0;
    bankChanged = 0;
    controllerMoved = 0;
    applyProgramToParameters(0);
}

KorvaniAudioProcessor::~KorvaniAudioProcessor()
{
    for (auto* p : getParameters())
        p->removeListener(this);
    engine.reset();
}

const juce::String KorvaniAudioProcessor::getName() const
{
    return "Korvani 3";
}

void KorvaniAudioProcessor::prepareToPlay(double sampleRate, int)
{
    engine->setSampleRate(static_cast<float>(sampleRate));
}

void KorvaniAudioProcessor::releaseResources() {}

void KorvaniAudioProcessor::queueEvent(uint8_t status, int note, int velocity)
{
    // The queue is shared with the arpeggiator's own events; keep its bound.
    if (engine->eventCount < 0 || engine->eventCount >= kMaxEvents)
        return;
    NoteEvent& e = engine->events[engine->eventCount];
    std::memset(&e, 0, sizeof(e));
    e.offset = 0;
    e.status = status;
    e.note = static_cast<uint8_t>(note);
    e.velocity = static_cast<uint8_t>(velocity);
    ++engine->eventCount;
}

void KorvaniAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();

    float tempo = 120.0f;
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            if (auto bpm = position->getBpm())
                tempo = static_cast<float>(*bpm);

    keyboardState.processNextMidiBuffer(midi, 0, numSamples, true);

    Vorn& e = *engine;
    for (const auto metadata : midi)
    {
        const uint8_t* data = metadata.data;
        if (metadata.numBytes < 1)
            continue;
        const int s = data[0] & 0xF0;
        const int d1 = metadata.numBytes > 1 ? data[1] : 0;
        const int d2 = metadata.numBytes > 2 ? data[2] : 0;

        if (s == 0x90 && d2 != 0)
        {
            const int note = d1 & 0x7F;
            const int velocity = d2 & 0x7F;
            heldKeys[note] = 1;
            if (e.arpOn)
            {
                bool anyHeld = false;
                for (auto v : e.arpHeldNotes)
                    anyHeld = anyHeld || v != 0;
                if (!anyHeld || e.arpMode == 2)
                {
                    e.arpTickPhase = 0.0;
                    e.arpRestartOffset = metadata.samplePosition;
                    e.arpTickCount = 0;
                }
                e.arpHeldNotes[note] = static_cast<uint8_t>(velocity);
                if (e.arpMode != 2)
                    continue;
            }
            queueEvent(0x90, note, velocity);
        }
        else if (s == 0x80 || s == 0x90)
        {
            const int note = d1 & 0x7F;
            heldKeys[note] = 0;
            bool anyDown = false;
            for (auto k : heldKeys)
                anyDown = anyDown || k == 1;
            e.noteOnSeen = anyDown ? 1 : 0;
            if (e.arpOn)
                e.arpHeldNotes[note] = 0;
            queueEvent(0x80, note, d2 & 0x7F);
        }
        else if (s == 0xE0)
        {
            e.pitchBend = ((d2 & 0x7F) * 128 + (d1 & 0x7F) - 8192) / 8192.0;
            controllerMoved = 1;
        }
        else if (s == 0xB0 && d1 == 1)
        {
            e.modWheelTarget = (d2 & 0x7F) / 127.0;
            controllerMoved = 1;
        }
    }
    midi.clear();

    buffer.clear();
    const int channels = buffer.getNumChannels();
    if (channels < 1 || numSamples < 1)
    {
        e.eventCount = 0;
        return;
    }

    // A mono bus gets the average of the engine's pair: the right half is
    // rendered into a spare channel of the buffer when there is one, else into
    // the scratch buffer kept for it.
    float* left = buffer.getWritePointer(0);
    float* right = channels > 1 ? buffer.getWritePointer(1) : monoScratch.data();
    for (int start = 0; start < numSamples; start += maxEngineBlock)
    {
        const int n = std::min(maxEngineBlock, numSamples - start);
        float* r = channels > 1 ? right + start : right;
        e.processBlock(left + start, r, n, tempo);
        if (channels == 1)
            for (int i = 0; i < n; ++i)
                left[start + i] = 0.5f * (left[start + i] + r[i]);
    }
}

double KorvaniAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool KorvaniAudioProcessor::acceptsMidi() const { return true; }
bool KorvaniAudioProcessor::producesMidi() const { return false; }
bool KorvaniAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* KorvaniAudioProcessor::createEditor()
{
    return new KorvaniAudioProcessorEditor(*this);
}

bool KorvaniAudioProcessor::hasEditor() const { return true; }
int KorvaniAudioProcessor::getNumPrograms() { return 1; }
int KorvaniAudioProcessor::getCurrentProgram() { return engine->currentPatch; }

void KorvaniAudioProcessor::setCurrentProgram(int index)
{
    if (index < 0 || index >= kBankSize)
        return;
    engine->selectProgram(index);
    applyProgramToParameters(index);
}

const juce::String KorvaniAudioProcessor::getProgramName(int) { return {}; }
void KorvaniAudioProcessor::changeProgramName(int, const juce::String&) {}

void KorvaniAudioProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    const int size = engine->getStateChunk(false);
    if (size > 0)
        destination.replaceAll(engine->chunkBuffer, static_cast<size_t>(size));
}

void KorvaniAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 1)
        return;
    if (!engine->setStateChunk(data, sizeInBytes))
        return;
    setCurrentProgram(engine->currentPatch);
    bankChanged = 1;
}

bool KorvaniAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

float KorvaniAudioProcessor::getParameter(int index)
{
    if (index < 0 || index >= 512)
        return 0.0f;
    const float v = engine->bank[engine->currentPatch].values[index] + 0.0001f;
    return static_cast<float>(static_cast<int>(v));
}

void KorvaniAudioProcessor::parameterValueChanged(int parameterIndex, float newValue)
{
    if (engine == nullptr || parameterIndex < 0 || parameterIndex >= 1024)
        return;
    const int index = engineIndexByParameter[parameterIndex];
    if (index == 322)
        setCurrentProgram(static_cast<int>(newValue * 127.0f + 0.0001f));
    else
        engine->setParameter(index, newValue);
}

void KorvaniAudioProcessor::parameterGestureChanged(int, bool) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KorvaniAudioProcessor();
}
