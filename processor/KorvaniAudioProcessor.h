#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "engine/Vorn.h"
#include "resources/HostParameterTable.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// The instrument's audio processor: owns the engine, the host parameters and
// the on-screen keyboard state, turns host MIDI into engine input and hands
// each block to the engine.
class KorvaniAudioProcessor : public juce::AudioProcessor,
                              public juce::AudioProcessorParameter::Listener
{
public:
    KorvaniAudioProcessor();
    ~KorvaniAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    // Selects and applies the program, shows it on "Preset" and drops a
    // "Preset" request still waiting: the editor, the host, file loads and
    // restores select through here.
    void setCurrentProgram(int index) override;
    // The name of the current program for every index (the host sees one
    // program), or the plug-in's name while that is empty.
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& name) override;
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    float getParameter(int index) override;

    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    void applyProgramToParameters(int program);

    // The main page's file dialogs, on the message thread. A load selects the
    // program the file names and raises bankChanged; every operation returns
    // false when the file could not be used, and then nothing has changed.
    bool loadBankFile(const juce::String& path);
    bool loadPatchFile(const juce::String& path);
    bool saveBankFile(const juce::String& path);
    bool savePatchFile(const juce::String& path);
    // True when the instrument was loaded and the current program now names it.
    bool importInstrumentFile(const juce::String& path);

    // Tells the host that what its project saves of this instance has changed
    // outside the host parameters (an import, a file load, a Reset switch),
    // so that it asks to save before it closes the project.
    void stateChangedOutsideParameters();

    // The MIDI step of processBlock: notes into the engine's queue (all at
    // offset 0), pitch bend, wheel and the arpeggiator's restart. Audio
    // thread; public so that tests can look at the queue before it renders.
    // While a program swap holds the engine (engineFree false) only the held
    // keys, the bender and the wheel follow: the swap resets the queue's
    // voices and the arpeggiator anyway.
    void handleMidi(const juce::MidiBuffer& midi, bool engineFree = true);

    // The program that "Preset" asked for from outside the message thread and
    // that the message thread has not selected yet; -1 when none waits.
    int pendingProgram() const { return pendingPresetProgram.load(); }

    // The mono bus's scratch pair holds this many samples, so a longer block
    // is handed to the engine in pieces there.
    static constexpr int maxEngineBlock = kMaxBlock;

    std::unique_ptr<Vorn> engine;
    // Filled while the layout is built, so it is declared before `parameters`.
    int32_t engineIndexByParameter[1024] = {};
    juce::AudioProcessorValueTreeState parameters;
    juce::MidiKeyboardState keyboardState;
    uint8_t heldKeys[128] = {};
    juce::String commentText;
    std::atomic<int32_t> programChanged { 0 };
    std::atomic<int32_t> bankChanged { 0 };
    std::atomic<int32_t> controllerMoved { 0 };

private:
    // Picks up "Preset" changes that arrived on the audio thread (or any other
    // thread but the message thread) and selects the program on the message
    // thread, where reading sample files and waiting for the renderer is fine.
    // Then tells the host the values it could not hear about inside its own
    // parameter call.
    struct PresetHandOver : juce::Timer
    {
        explicit PresetHandOver(KorvaniAudioProcessor& p) : owner(p) {}
        void timerCallback() override
        {
            owner.messageThread = juce::Thread::getCurrentThreadId();
            owner.selectPendingProgram();
            owner.reportDueValues();
        }
        KorvaniAudioProcessor& owner;
    };

    void queueNoteOn(int note, int velocity);
    void queueNoteOff(int note, int velocity);
    void selectPendingProgram();
    void reportDueValues();
    // These expect programLock to be held (or, in the constructor, no other
    // thread to know the processor yet).
    void selectAndApply(int index);
    void showProgramOnPreset(int index);
    void updateProgramName(int index);
    // Tells every listener of the parameter but the processor, the host
    // included, what it now reads.
    void announce(juce::RangedAudioParameter& parameter);
    // Marks a parameter's value (or every one) to be told to the host from
    // the message thread, after the host's own call has returned.
    void reportLater(int parameterIndex);
    void reportAllLater();

    juce::RangedAudioParameter* parameterByEngineIndex[kEngineIndexCount] = {};
    // Note-offs that arrived while a swap held the engine, as velocity + 1
    // (0: none); the next MIDI step with the engine free delivers those
    // whose keys are still up. Audio thread only.
    uint8_t lateNoteOffs[128] = {};
    bool lateNoteOffsPending = false;
    // Program application takes turns: a selection, a restore, a file load or
    // save and the hand-over of "Preset" each hold this for their whole work,
    // so no two of them apply a program at once and a save never sees half of
    // one. Never taken on the audio thread. Recursive, because a selection
    // runs inside a restore or a file load, and because a host may call back
    // from the notifications an application sends.
    std::recursive_mutex programLock;
    // JUCE's VST 3 wrapper drops what the plug-in reports while it handles the
    // host's own parameter call, so values changed there are told again from
    // the message thread: one mark per host parameter, and whether any is set.
    std::atomic<bool> reportDue[kHostParameterCount] = {};
    std::atomic<bool> anyReportDue { false };
    // "Preset" may read another program than the one a host request selected
    // (the host may send a value between two programs' steps); it is put
    // right with the reports.
    std::atomic<bool> presetCheckDue { false };
    // The program the processor last showed on "Preset"; -1 once the host or
    // the editor has set "Preset" since, which then shows their request.
    std::atomic<int32_t> presetShowsProgram { -1 };
    // The current program's name as getProgramName answers, set with every
    // selection; its own lock, so that a host asking for it never waits for a
    // program to load.
    std::mutex programNameLock;
    juce::String programName;
    std::atomic<int32_t> pendingPresetProgram { -1 };
    // The message thread as last seen by the constructor or the hand-over's
    // timer. Asking JUCE instead would take a lock on the audio thread.
    std::atomic<juce::Thread::ThreadID> messageThread { nullptr };
    // The host's own thread, which creates the processor. Where JUCE's
    // message thread is another one (Linux, while no editor is open), a JUCE
    // host sends what the plug-in reports from there back to it later, and
    // such an echo could undo a restore that came in between.
    const juce::Thread::ThreadID hostThread = juce::Thread::getCurrentThreadId();
    std::atomic<int32_t> lastPresetProgram { 0 };
    // Stand-in channels for a mono bus (right half) or a bus without channels.
    std::vector<float> scratch = std::vector<float>(2 * kMaxBlock);
    PresetHandOver presetHandOver { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KorvaniAudioProcessor)
};
