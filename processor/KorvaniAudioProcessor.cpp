#include "KorvaniAudioProcessor.h"

#include "Controls.h"
#include "KorvaniAudioProcessorEditor.h"
#include "resources/HostParameterTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Shows the loaders' error messages on the message thread (ErrorMessages.cpp).
void installErrorMessages();

namespace
{
constexpr uint8_t kNoteOnStatus = 0x90;
constexpr uint8_t kNoteOffStatus = 0x80;

// How often the message thread looks for a program that "Preset" asked for
// from another thread.
constexpr int kPresetPollMilliseconds = 10;

// Paths travel to the engine as UTF-8 in the buffer size the file dialogs
// use. A longer path is refused rather than cut, so that a save never lands
// in some other file.
constexpr size_t kMaxPathBytes = 1007;

bool fitsPathBuffer(const juce::String& path)
{
    return path.isNotEmpty() && path.getNumBytesAsUTF8() <= kMaxPathBytes;
}

// The parameter whose value this thread is announcing: the processor's own
// listener leaves that notification alone.
thread_local const juce::AudioProcessorParameter* announcing = nullptr;

// Choices and whole numbers; a switch keeps the value it is given.
bool hasSteps(const juce::RangedAudioParameter& parameter)
{
    return !parameter.isBoolean()
        && parameter.getNumSteps() != juce::AudioProcessor::getDefaultNumParameterSteps();
}

// What a host parameter reads once it is set to v: within 0..1, and on its
// steps where it has them.
float valueAsParameterReads(const juce::RangedAudioParameter& parameter, float v)
{
    if (!std::isfinite(v))
        return v;
    const float clamped = std::clamp(v, 0.0f, 1.0f);
    return hasSteps(parameter) ? parameter.convertTo0to1(parameter.convertFrom0to1(clamped)) : clamped;
}
} // namespace

KorvaniAudioProcessor::KorvaniAudioProcessor()
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "PARAMETERS", createParameterLayout())
{
    installErrorMessages();
    engine = std::make_unique<Vorn>();
    std::memset(heldKeys, 0, sizeof(heldKeys));
    programChanged = 0;
    bankChanged = 0;
    controllerMoved = 0;

    for (int i = 0; i < kEngineIndexCount; ++i)
        parameterByEngineIndex[i] = parameters.getParameter(juce::String(i));

    if (juce::MessageManager::existsAndIsCurrentThread())
        messageThread = juce::Thread::getCurrentThreadId();
    applyProgramToParameters(0);
    updateProgramName(0);
    presetHandOver.startTimer(kPresetPollMilliseconds);
}

KorvaniAudioProcessor::~KorvaniAudioProcessor()
{
    presetHandOver.stopTimer();
    for (auto* p : getParameters())
        p->removeListener(this);
    // The engine does not own the zones' memory; they go back first.
    if (engine != nullptr)
        engine->freeRegions();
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

//==============================================================================
void KorvaniAudioProcessor::queueNoteOn(int note, int velocity)
{
    // A full queue drops surplus note-ons first.
    Vorn& e = *engine;
    if (e.eventCount < 0 || e.eventCount >= kMaxEvents)
        return;
    NoteEvent& event = e.events[e.eventCount];
    std::memset(&event, 0, sizeof(event));
    event.status = kNoteOnStatus;
    event.note = static_cast<uint8_t>(note);
    event.velocity = static_cast<uint8_t>(velocity);
    ++e.eventCount;
}

void KorvaniAudioProcessor::queueNoteOff(int note, int velocity)
{
    Vorn& e = *engine;
    const int count = std::clamp(static_cast<int>(e.eventCount), 0, kMaxEvents);
    e.eventCount = count;

    if (count >= kMaxEvents)
    {
        // A note-off is never lost to a full queue, or its note would hang.
        // Make room by dropping a queued note-on, preferably of this note.
        int victim = -1;
        for (int i = count - 1; i >= 0; --i)
        {
            if (e.events[i].status != kNoteOnStatus)
                continue;
            if (victim < 0)
                victim = i;
            if (e.events[i].note == note)
            {
                victim = i;
                break;
            }
        }

        if (victim < 0)
        {
            // Only note-offs are queued. A second one for a key says nothing
            // new, and a full queue of 256 over 128 keys always holds one.
            bool queued[128] = {};
            for (int i = 0; i < count; ++i)
            {
                const int n = e.events[i].note & 0x7F;
                if (n == note)
                    return;
                if (queued[n] && victim < 0)
                    victim = i;
                queued[n] = true;
            }
            if (victim < 0)
                return;
        }

        for (int i = victim; i + 1 < count; ++i)
            e.events[i] = e.events[i + 1];
        e.eventCount = count - 1;
    }

    NoteEvent& event = e.events[e.eventCount];
    std::memset(&event, 0, sizeof(event));
    event.status = kNoteOffStatus;
    event.note = static_cast<uint8_t>(note);
    event.velocity = static_cast<uint8_t>(velocity);
    ++e.eventCount;
}

void KorvaniAudioProcessor::handleMidi(const juce::MidiBuffer& midi, bool engineFree)
{
    Vorn& e = *engine;
    if (engineFree && lateNoteOffsPending)
    {
        // Keys let go while a swap held the engine: a swap that keeps the
        // program (an instrument import) leaves the arpeggiator's and the
        // mono line's held keys as they were, so their releases still count.
        lateNoteOffsPending = false;
        for (int k = 0; k < 128; ++k)
        {
            const int velocity = lateNoteOffs[k] - 1;
            lateNoteOffs[k] = 0;
            if (velocity < 0 || heldKeys[k] != 0)
                continue;
            e.arpHeldNotes[k] = 0;
            queueNoteOff(k, velocity);
        }
    }
    for (const auto metadata : midi)
    {
        if (metadata.numBytes < 1 || metadata.data == nullptr)
            continue;
        const uint8_t* data = metadata.data;
        const int s = data[0] & 0xF0;
        const int d1 = metadata.numBytes > 1 ? data[1] & 0x7F : 0;
        const int d2 = metadata.numBytes > 2 ? data[2] & 0x7F : 0;

        if (s == 0x90 && d2 != 0)
        {
            heldKeys[d1] = 1;
            if (!engineFree)
                continue;
            if (e.arpOn != 0)
            {
                if (!e.anyArpKeyHeld() || e.arpMode == 2)
                {
                    e.arpTickPhase = 0.0;
                    e.arpRestartOffset = std::max(0, metadata.samplePosition);
                    e.arpTickCount = 0;
                }
                e.arpHeldNotes[d1] = static_cast<uint8_t>(d2);
                if (e.arpMode != 2)
                    continue;
            }
            queueNoteOn(d1, d2);
        }
        else if (s == 0x80 || s == 0x90)
        {
            heldKeys[d1] = 0;
            bool anyDown = false;
            for (auto k : heldKeys)
                anyDown = anyDown || k == 1;
            e.noteOnSeen = anyDown ? 1 : 0;
            if (!engineFree)
            {
                lateNoteOffs[d1] = static_cast<uint8_t>(d2 + 1);
                lateNoteOffsPending = true;
                continue;
            }
            // Cleared whether the arpeggiator runs or not, so that switching
            // it on later never plays a key that is no longer down.
            e.arpHeldNotes[d1] = 0;
            queueNoteOff(d1, d2);
        }
        else if (s == 0xE0)
        {
            e.pitchBend = static_cast<double>(d2 * 128 + d1 - 8192) / 8192.0;
            controllerMoved = 1;
        }
        else if (s == 0xB0 && d1 == 1)
        {
            e.modWheelTarget = static_cast<double>(d2) / 127.0;
            controllerMoved = 1;
        }
    }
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

    // Without samples there is nowhere to place the keyboard's own notes; they
    // wait for the next block.
    keyboardState.processNextMidiBuffer(midi, 0, numSamples, numSamples > 0);
    engine->applyRequestsBeforeMidi();
    // The MIDI step writes the queue and the arpeggiator's state, which a
    // program swap resets: it takes part in the loading hand-over as a
    // render does, busy first, then a look at loading.
    engine->renderBusy.exchange(1);
    handleMidi(midi, engine->loading.load() == 0);
    engine->renderBusy.exchange(0);
    midi.clear();

    buffer.clear();
    if (numSamples < 1)
        return;   // queued notes take effect with the next block that has samples

    const int channels = buffer.getNumChannels();
    if (channels >= 2)
    {
        // The engine renders a long block in pieces of its own.
        engine->processBlock(buffer.getWritePointer(0), buffer.getWritePointer(1), numSamples, tempo);
        return;
    }

    // A mono bus gets the mean of the engine's pair; a bus without channels
    // still lets the engine run, so that no note is left hanging.
    float* scratchLeft = scratch.data();
    float* scratchRight = scratch.data() + maxEngineBlock;
    for (int start = 0; start < numSamples; start += maxEngineBlock)
    {
        const int n = std::min(maxEngineBlock, numSamples - start);
        float* left = channels == 1 ? buffer.getWritePointer(0) + start : scratchLeft;
        engine->processBlock(left, scratchRight, n, tempo);
        if (channels == 1)
            for (int i = 0; i < n; ++i)
                left[i] = 0.5f * (left[i] + scratchRight[i]);
    }
}

//==============================================================================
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
    if (engine == nullptr || index < 0 || index >= kBankSize)
        return;
    const std::lock_guard<std::recursive_mutex> guard(programLock);
    // "Preset" automation still waiting for the message thread is older than
    // this selection and must not undo it afterwards.
    pendingPresetProgram = -1;
    selectAndApply(index);
    showProgramOnPreset(index);
}

void KorvaniAudioProcessor::selectAndApply(int index)
{
    engine->selectProgram(index);
    applyProgramToParameters(index);
    // What "Preset" now stands for: automation that repeats it selects nothing.
    lastPresetProgram = index;
    updateProgramName(index);
}

void KorvaniAudioProcessor::updateProgramName(int index)
{
    const Patch& record = engine->bank[index];
    const auto name = textFromLatin1Field(record.name, static_cast<int>(sizeof(record.name))).trim();
    const std::lock_guard<std::mutex> guard(programNameLock);
    programName = name.isNotEmpty() ? name : getName();
}

void KorvaniAudioProcessor::showProgramOnPreset(int index)
{
    auto* preset = parameterByEngineIndex[kPresetIndex];
    if (preset == nullptr)
        return;
    presetShowsProgram = index;
    const float value = static_cast<float>(index) / static_cast<float>(kBankSize - 1);
    if (preset->getValue() == value)
        return;
    preset->setValue(value);
    announce(*preset);
}

void KorvaniAudioProcessor::announce(juce::RangedAudioParameter& parameter)
{
    const juce::ScopedValueSetter<const juce::AudioProcessorParameter*> quiet(announcing, &parameter);
    const float value = parameter.getValue();
    parameter.beginChangeGesture();
    parameter.sendValueChangedMessageToListeners(std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f)
                                                                      : parameter.getDefaultValue());
    parameter.endChangeGesture();
}

void KorvaniAudioProcessor::reportLater(int parameterIndex)
{
    reportDue[parameterIndex].store(true);
    anyReportDue.store(true);
}

void KorvaniAudioProcessor::reportAllLater()
{
    for (auto& due : reportDue)
        due.store(true);
    presetCheckDue.store(true);
    anyReportDue.store(true);
}

void KorvaniAudioProcessor::reportDueValues()
{
    if (!anyReportDue.load())
        return;
    // A restore or a selection under way tells the host itself.
    std::unique_lock<std::recursive_mutex> guard(programLock, std::try_to_lock);
    if (!guard.owns_lock())
        return;
    anyReportDue.store(false);
    if (presetCheckDue.exchange(false))
        showProgramOnPreset(engine->currentPatch);
    for (int i = 0; i < kHostParameterCount; ++i)
        if (reportDue[i].exchange(false))
            if (auto* parameter = parameterByEngineIndex[engineIndexByParameter[i]])
                announce(*parameter);
}

void KorvaniAudioProcessor::selectPendingProgram()
{
    if (pendingPresetProgram.load() < 0)
        return;
    // While another thread applies a program, the request waits for the next
    // round rather than holding up the message thread; a restore or a
    // selection that holds the lock drops it anyway.
    std::unique_lock<std::recursive_mutex> guard(programLock, std::try_to_lock);
    if (!guard.owns_lock())
        return;
    // Taken in one step, so a request that arrives meanwhile waits for the
    // next round instead of being lost.
    const int program = pendingPresetProgram.exchange(-1);
    if (engine == nullptr || program < 0 || program >= kBankSize)
        return;
    selectAndApply(program);
    // "Preset" still holds the request, unless a restore or a selection that
    // came in meanwhile has shown its own program there since, or unless the
    // request lay between two steps and "Preset" shows the nearer one.
    if (presetShowsProgram.load() >= 0 || messageThread.load() == hostThread)
        showProgramOnPreset(program);
}

const juce::String KorvaniAudioProcessor::getProgramName(int)
{
    const std::lock_guard<std::mutex> guard(programNameLock);
    return programName;
}

void KorvaniAudioProcessor::changeProgramName(int, const juce::String&) {}

//==============================================================================
void KorvaniAudioProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    const std::lock_guard<std::recursive_mutex> guard(programLock);
    // The chunk is built straight into the destination, so a file save on the
    // message thread never shares a buffer with the host's state call.
    destination.setSize(static_cast<size_t>(kChunkBufferSize), false);
    const int size = engine->getStateChunk(false, static_cast<uint8_t*>(destination.getData()),
                                           kChunkBufferSize);
    destination.setSize(size > 0 ? static_cast<size_t>(size) : 0, false);
}

void KorvaniAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 1)
        return;
    const std::lock_guard<std::recursive_mutex> guard(programLock);
    // A refused chunk has changed nothing, so nothing is selected or raised.
    const int program = engine->setStateChunk(data, sizeInBytes, false);
    if (program < 0 || program >= kBankSize)
        return;
    setCurrentProgram(program);
    bankChanged = 1;
    // The host reads every value back after its restore; telling it again
    // later would look like edits of the project it has just opened.
    anyReportDue.store(false);
    presetCheckDue.store(false);
    for (auto& due : reportDue)
        due.store(false);
}

//==============================================================================
bool KorvaniAudioProcessor::loadBankFile(const juce::String& path)
{
    if (!fitsPathBuffer(path))
        return false;
    const std::lock_guard<std::recursive_mutex> guard(programLock);
    if (engine->loadSavePatchFile(path.toRawUTF8(), false, true) < 0)
        return false;
    setCurrentProgram(0);
    bankChanged = 1;
    stateChangedOutsideParameters();
    return true;
}

bool KorvaniAudioProcessor::loadPatchFile(const juce::String& path)
{
    if (!fitsPathBuffer(path))
        return false;
    const std::lock_guard<std::recursive_mutex> guard(programLock);
    const int program = engine->loadSavePatchFile(path.toRawUTF8(), false, false);
    if (program < 0 || program >= kBankSize)
        return false;
    setCurrentProgram(program);
    bankChanged = 1;
    stateChangedOutsideParameters();
    return true;
}

bool KorvaniAudioProcessor::saveBankFile(const juce::String& path)
{
    if (!fitsPathBuffer(path))
        return false;
    const std::lock_guard<std::recursive_mutex> guard(programLock);
    return engine->loadSavePatchFile(path.toRawUTF8(), true, true) >= 0;
}

bool KorvaniAudioProcessor::savePatchFile(const juce::String& path)
{
    if (!fitsPathBuffer(path))
        return false;
    const std::lock_guard<std::recursive_mutex> guard(programLock);
    return engine->loadSavePatchFile(path.toRawUTF8(), true, false) >= 0;
}

bool KorvaniAudioProcessor::importInstrumentFile(const juce::String& path)
{
    const bool loaded = engine->importInstrument(path.toRawUTF8());
    if (loaded)
        stateChangedOutsideParameters();
    return loaded;
}

void KorvaniAudioProcessor::stateChangedOutsideParameters()
{
    updateHostDisplay(ChangeDetails().withNonParameterStateChanged(true));
}

//==============================================================================
bool KorvaniAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

float KorvaniAudioProcessor::getParameter(int index)
{
    if (engine == nullptr || index < 0 || index >= 512)
        return 0.0f;
    const int program = engine->currentPatch;
    if (program < 0 || program >= kBankSize)
        return 0.0f;
    // Truncated in float, so stored values just below a whole number count
    // as that number; a value that is no number at all answers 0.
    const float v = engine->bank[program].values[index] + 0.0001f;
    return std::isfinite(v) ? std::trunc(v) : 0.0f;
}

void KorvaniAudioProcessor::parameterValueChanged(int parameterIndex, float newValue)
{
    if (engine == nullptr || parameterIndex < 0 || parameterIndex >= kHostParameterCount)
        return;
    const int index = engineIndexByParameter[parameterIndex];
    auto* parameter = parameterByEngineIndex[index];
    if (parameter == nullptr || parameter == announcing)
        return;

    // A value off the parameter's steps or range that the host set through
    // its edit controller is told back as the parameter reads it, once the
    // host's call has returned. (That call comes on the message thread; a
    // report from there cannot cross a restore that the host makes on its
    // own thread, and the host's automation keeps its own values.)
    const bool onMessageThread = juce::Thread::getCurrentThreadId() == messageThread.load();
    const float reads = valueAsParameterReads(*parameter, newValue);
    if (std::isfinite(newValue) && reads != newValue && onMessageThread)
        reportLater(parameterIndex);

    if (index != kPresetIndex)
    {
        // A choice or a whole number takes the step the parameter shows, so
        // that the engine, the editor, the host and a saved state agree.
        engine->setParameter(index, hasSteps(*parameter) ? reads : newValue);
        return;
    }

    presetShowsProgram = -1;
    const float v = std::isfinite(newValue) ? std::clamp(newValue, 0.0f, 1.0f) : 0.0f;
    const int program = static_cast<int>(v * 127.0f + 0.0001f);
    if (onMessageThread)
    {
        std::unique_lock<std::recursive_mutex> guard(programLock, std::try_to_lock);
        if (guard.owns_lock())
        {
            // This request is newer than one still waiting from another
            // thread, which must not be selected after it.
            pendingPresetProgram = -1;
            selectAndApply(program);
            // Inside the host's own call the host hears nothing of the values
            // the program set, and "Preset" is still being set by the host:
            // both are told once the call has returned.
            reportAllLater();
            return;
        }
        // Another thread is applying a program (a restore on the host's
        // thread, say). Waiting for it inside this notification could lock
        // up with that thread showing its program on "Preset", so the
        // request waits for the hand-over: either order is one the two
        // callers could have had.
        lastPresetProgram = program;
        pendingPresetProgram = program;
        return;
    }

    // Host automation arrives on the audio thread, where a program change
    // must not read sample files, wait for the renderer or notify every
    // parameter: the message thread picks it up. Only a new index counts, so
    // automation that keeps repeating one program does not reload it.
    if (lastPresetProgram.exchange(program) != program)
        pendingPresetProgram = program;
}

void KorvaniAudioProcessor::parameterGestureChanged(int, bool) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KorvaniAudioProcessor();
}
