#pragma once

// Building blocks shared by the editor and its pages: parameter bindings by
// engine index, the section knob with its hover fade, and the pitch-bend
// slider that springs back to the centre.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** Binds controls to host parameters by engine index and owns the bindings.
    An owner calls detachAll() first in its destructor, while its controls
    still exist: each attachment refers to its control. */
class HasAttachments
{
public:
    explicit HasAttachments(juce::AudioProcessorValueTreeState& state);

    /** Binds the slider to the parameter whose ID is the engine index in
        decimal; an index without a parameter leaves the slider unbound. */
    void attachSlider(int engineIndex, juce::Slider& slider);

    /** Fills the box with the parameter's value strings (item IDs 1..n) and binds it. */
    void attachComboBox(int engineIndex, juce::ComboBox& box);

    void attachButton(int engineIndex, juce::Button& button);

    /** Releases every binding: sliders, then combo boxes, then buttons. */
    void detachAll();

    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>> comboBoxAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;
    juce::AudioProcessorValueTreeState& parameterState;

private:
    juce::RangedAudioParameter* findParameter(int engineIndex) const;
};

/** A float ramp driven by a message-thread timer: every tick adds the step
    to the value and hands the new value to the callback. */
class Animator : public juce::Timer
{
public:
    Animator() = default;
    ~Animator() override;

    void timerCallback() override;

    std::function<void(float)> callback;
    float value = 0.0f;
    float step = 0.0f;
};

/** The rotary knob of the editor's sections. Its value text fades in while
    the mouse hovers over it and fades out when the mouse leaves; the fade's
    opacity travels to the look-and-feel as the alpha of the knob's own
    backgroundColourId colour, which is never drawn as a colour. */
class korvaniKnob : public juce::Slider
{
public:
    static constexpr int fadeIntervalMs = 71;

    korvaniKnob();
    ~korvaniKnob() override;

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;

    /** One step of the fade with the Animator's new value. */
    void onHoverFadeStep(float v);

    /** The alpha (0..255) a fade value gives. */
    static int fadeAlpha(float v) noexcept;

    std::unique_ptr<Animator> animator;

private:
    void startFadeIn();
};

/** The keyboard strip's pitch-bend slider: released, it returns to 0.0 and
    tells its value-change handler so asynchronously. */
class BenderSlider : public juce::Slider
{
public:
    void mouseUp(const juce::MouseEvent& e) override;
};

/** A NUL-terminated text of 8-bit characters in a fixed field (program names
    and descriptions from files and chunks): read no further than the field,
    each byte one Latin-1 character. */
juce::String textFromLatin1Field(const char* field, int fieldLength);
