#pragma once

// The instrument's editor window. It owns every control and page, keeps the
// display in step with the processor through a 50 ms timer and listens to
// the three LFO shape parameters.
//
// Threads: everything here runs on the message thread, except
// parameterChanged, which the audio thread calls for host automation. That
// call only leaves the new shape in an atomic mailbox; the timer lights the
// button, so nothing reaches the window from another thread.

#include "Controls.h"
#include "KorvaniLookAndFeel.h"
#include "Panels.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <unordered_map>

class KorvaniAudioProcessor;

class KorvaniAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::AudioProcessorValueTreeState::Listener,
                                    public juce::Timer,
                                    public HasAttachments
{
public:
    static constexpr int defaultWidth = 840;
    static constexpr int defaultHeight = 610;
    static constexpr int minimumWidth = 420;
    static constexpr int minimumHeight = 305;
    static constexpr int maximumWidth = 1680;
    static constexpr int maximumHeight = 1220;
    static constexpr int timerIntervalMs = 50;

    static constexpr const char* moreSoundsUrl = "https://kelm.example.com/sounds/";
    static constexpr const char* makerSiteUrl = "https://kelm.example.com/";
    static constexpr const char* makerSiteText = "KELM.EXAMPLE.COM";
    static constexpr const char* vendraUrl = "https://vendra.example.com/";

    explicit KorvaniAudioProcessorEditor(KorvaniAudioProcessor& processor);
    ~KorvaniAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    void parameterChanged(const juce::String& parameterID, float newValue) override;
    void timerCallback() override;

    /** Text of an LFO rate knob: a note length while that LFO is synced, else
        its rate in Hz. `position` is the rate parameter's position in the
        processor's parameter list (1, 6, 11 for LFO 1, 2, 3). */
    static juce::String lfoRateToText(const KorvaniAudioProcessor& processor, int position, double value);

    /** Loads factory sequencer pattern `index` into the sequencer page. */
    void applyArpPattern(int index);

    void onLfoShapeButtonClicked(juce::Button& button, juce::RangedAudioParameter& parameter, float value);
    /** A "Reset" switch of LFO 1, 2 or 3 (0..2) sets that LFO's reset setting. */
    void onResetButtonClicked(int lfo);
    void onKeyboardButtonClicked();
    void onEffectsButtonClicked();
    void onMainButtonClicked();
    void onModMatrixButtonClicked();
    void onSequencerButtonClicked();
    void onMoreSoundsButtonClicked();
    void onMakerSiteButtonClicked();
    void onVendraButtonClicked();

    /** The toggle of a key (engine index, + 1000 * choice for a shape button); null when none. */
    juce::ToggleButton* toggleForKey(int key) const;
    korvaniKnob* knobForParameter(int engineIndex) const;

    juce::Font sectionFont;
    KorvaniLookAndFeel lookAndFeel;
    KorvaniLookAndFeel2 lookAndFeel2;
    KorvaniLookAndFeel3 lookAndFeel3;
    KorvaniLookAndFeel4 lookAndFeel4;
    KorvaniAudioProcessor* audioProcessor = nullptr;
    juce::StringArray listenedParameterIds;
    juce::OwnedArray<korvaniKnob> knobs;
    std::unordered_map<int, int> knobIndexByParameter;
    juce::OwnedArray<juce::ToggleButton> toggles;
    std::unordered_map<int, int> toggleIndexByKey;
    // The LFOs' "Reset" switches. They have no host parameter: they set the
    // engine's value directly, which the next program save stores.
    juce::ToggleButton resetButtons[3];
    static constexpr int resetIndices[3] = { 38, 47, 56 };
    juce::ToggleButton keyboardButton;
    juce::ToggleButton effectsButton;
    juce::TextButton mainButton;
    juce::TextButton modMatrixButton;
    juce::TextButton sequencerButton;
    MainPanel mainPanel;
    ArpPanel arpPanel;
    ModMatrixPanel modMatrixPanel;
    juce::ComboBox filterTypeBox;
    juce::Rectangle<int> filterTypeArea;
    KeyboardPanel keyboardPanel;
    juce::Image productLogo;
    std::unique_ptr<juce::Drawable> makerLogoDrawable;
    juce::TextButton moreSoundsButton;
    juce::TextButton makerSiteButton;
    juce::TextButton vendraButton;
    juce::Rectangle<int> headerStrip;
    juce::Rectangle<int> centreFrame;
    std::array<juce::Rectangle<int>, 9> sections;
    std::vector<juce::Rectangle<int>> linkRow;
    std::vector<juce::Rectangle<int>> effectSections;
    static constexpr std::array<const char*, 15> sectionCaptions {
        "", "LFO 1", "LFO 2", "LFO 3", "FILTER", "OUTPUT", "MOD ENVELOPE", "FILTER ENVELOPE", "AMP ENVELOPE",
        "DRIVE", "EQ 1", "EQ 2", "PHASER/CHORUS", "DELAY", "REVERB"
    };
    int unit = 1;
    // Our own corner resizer: unlike JUCE's, which is 18 pixels at every
    // size, it grows and shrinks with the window (see Layout.h).
    std::unique_ptr<juce::ResizableCornerComponent> resizer;

private:
    static constexpr int shapeParameterCount = 3;
    static constexpr int shapeParameterIndices[shapeParameterCount] = { 33, 42, 51 };

    void createParameterControls();
    void loadLogos();
    /** Shows the current program: its place in the patch list, its
        description, its LFO shapes, marker on step 0. */
    void showCurrentProgram();
    /** Lights the "Reset" switches as the engine's settings are. */
    void showResetSwitches();
    /** Lights the shape button of the parameter's present choice. */
    void showLfoShape(int index);
    void showLfoShapes();
    void switchOnToggle(int key);

    // Shape changes that arrived on another thread, one slot per shape
    // parameter (the key of the choice); -1 when nothing waits.
    std::atomic<int32_t> pendingShapeKeys[shapeParameterCount] = { { -1 }, { -1 }, { -1 } };
    // The program the patch list shows. Every selection, whoever makes it
    // (the host's "Preset", a restore, a file, this editor), changes the
    // engine's current program, and the timer follows it from this.
    int shownProgram = -1;
    // Editors are made on the message thread. Comparing with its id takes no
    // lock, unlike asking the MessageManager, so the audio thread can do it.
    const juce::Thread::ThreadID messageThread = juce::Thread::getCurrentThreadId();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KorvaniAudioProcessorEditor)
};
