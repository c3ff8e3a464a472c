#pragma once

// The editor's pages (MAIN, MOD MATRIX, SEQUENCER) and its keyboard strip.
// Each is built with a pointer to the editor, through which it reaches the
// processor, the engine, the look-and-feels and the layout unit.

#include "Controls.h"

#include "engine/Patch.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class KorvaniAudioProcessorEditor;

//==============================================================================
/** Programs and files: stepping and listing the 128 programs, the patch and
    bank dialogs, instrument import, the comment field, polyphony and the
    pitch-bend ranges. */
class MainPanel : public juce::Component,
                  public juce::TextEditor::Listener,
                  public HasAttachments
{
public:
    enum class FileAction
    {
        savePatch,
        saveBank,
        loadBank,
        loadPatch,
        importInstrument
    };

    /** A path from a dialog travels in a buffer of this many bytes, NUL included. */
    static constexpr int pathBufferSize = 1008;

    explicit MainPanel(KorvaniAudioProcessorEditor* owner);
    ~MainPanel() override;

    /** Refills the patch list from the 128 records; selects nothing. */
    void refreshPatchList(const Patch* bank);

    /** Shows program `program` as selected, without applying it again. */
    void selectPatchItem(int program);

    void paint(juce::Graphics& g) override;
    void resized() override;

    void textEditorTextChanged(juce::TextEditor&) override {}
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void textEditorEscapeKeyPressed(juce::TextEditor&) override;
    void textEditorFocusLost(juce::TextEditor&) override;

    void onPreviousPatchClicked();
    void onNextPatchClicked();
    void onPatchSelected();
    void onBendUpChanged();
    void onBendDownChanged();
    void onPolyphonyChanged();
    void onSavePatchClicked() { chooseFile(FileAction::savePatch); }
    void onSaveBankClicked() { chooseFile(FileAction::saveBank); }
    void onLoadBankClicked() { chooseFile(FileAction::loadBank); }
    void onLoadPatchClicked() { chooseFile(FileAction::loadPatch); }
    void onLoadSfzRexClicked() { chooseFile(FileAction::importInstrument); }

    /** Hands a chosen path to the processor's file operation; a path too long
        for the buffer is refused with a message. Returns false when refused. */
    bool runFileAction(FileAction action, const juce::String& path);

    static bool pathFitsBuffer(const juce::String& path) noexcept;

    /** Tells the user why a path was refused; an alert window unless replaced. */
    std::function<void(const juce::String& message)> showRefusal;

    juce::Label bankLabel, patchLabel, patchNameLabel;
    juce::TextButton previousButton, nextButton;
    juce::TextButton bankLoadButton, bankSaveButton, patchLoadButton, patchSaveButton, importButton;
    juce::ComboBox patchList;
    juce::TextEditor comments;
    juce::Label polyLabel, bendUpLabel, bendDownLabel;
    juce::ComboBox polyBox, bendUpBox, bendDownBox;
    std::array<juce::Rectangle<int>, 6> sectionAreas;
    KorvaniAudioProcessorEditor* editor = nullptr;

private:
    void chooseFile(FileAction action);

    // Kept while its dialog is open: the dialogs run asynchronously.
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainPanel)
};

//==============================================================================
/** The 12 host-visible modulation slots: source, amount, destination. */
class ModMatrixPanel : public juce::Component,
                       public HasAttachments
{
public:
    static constexpr int slotCount = 12;

    explicit ModMatrixPanel(KorvaniAudioProcessorEditor* owner);
    ~ModMatrixPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    KorvaniAudioProcessorEditor* editor = nullptr;
    juce::ComboBox sourceBoxes[slotCount];
    juce::ComboBox destinationBoxes[slotCount];
    juce::Slider amountSliders[slotCount];

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ModMatrixPanel)
};

//==============================================================================
/** The 32-step sequencer: step keys and velocities, rate, mode and sync,
    length, swing and step count, and the factory pattern list. */
class ArpPanel : public juce::Component,
                 public juce::AudioProcessorValueTreeState::Listener,
                 public HasAttachments
{
public:
    static constexpr int stepCount = 32;

    explicit ArpPanel(KorvaniAudioProcessorEditor* owner);
    ~ArpPanel() override;

    void resized() override;
    void parameterChanged(const juce::String&, float) override {}

    void onPatternChanged();
    /** Moves the marker to `step`, clamped to 0..31. */
    void showStep(int step);
    void selectMode(int id);
    /** Gives the velocity knobs the note-name look while the mode box shows
        "Mode: Duophonic" (its velocity row holds the second voice's notes),
        plain numbers in every other mode. */
    void showVelocityLook();
    /** True while the mode box shows "Mode: Duophonic". */
    bool isDuophonic() const;
    void setStepCount(float v);
    void setStepKey(int i, float v);
    void setStepVelocity(int i, float v);

    /** Rounds a normalised step count to knob steps, raising 7, 11 and 15 to 8, 12 and 16. */
    static int stepCountFromValue(float v) noexcept;
    /** A normalised step key or velocity as a knob value, int(129v + 0.001). */
    static int stepKnobValue(float v) noexcept;

    KorvaniAudioProcessorEditor* editor = nullptr;
    juce::Slider velocitySliders[stepCount];
    juce::Slider keySliders[stepCount];
    juce::Label stepMarkers[stepCount];
    juce::Label stepLabels[stepCount];
    juce::ComboBox patternBox, rateBox;
    juce::Slider lengthSlider, swingSlider, stepsSlider;
    juce::ComboBox modeBox, syncBox;
    int markerIndex = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ArpPanel)
};

//==============================================================================
/** The on-screen keyboard with the pitch-bend and modulation wheels. */
class KeyboardPanel : public juce::Component
{
public:
    explicit KeyboardPanel(KorvaniAudioProcessorEditor* owner);
    ~KeyboardPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    /** Shows the engine's controller values; for display only, so the wheels'
        handlers are not called and write nothing back. */
    void setControllerValues(double bend, double wheel);

    void onPitchBendChanged();
    void onModWheelChanged();

    KorvaniAudioProcessorEditor* editor = nullptr;
    // At least this much room stays free right of the keyboard (the window's
    // corner resizer sits there); set before the strip's bounds.
    int rightMargin = 0;
    juce::MidiKeyboardComponent keyboard;
    BenderSlider bender;
    juce::Slider modWheelSlider;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KeyboardPanel)
};
