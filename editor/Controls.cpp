/*
 * Implements the shared controls: parameter attachments found by engine index, the Animator's
 * tick, the knob's hover fade and the release of its Animator, the bender's return to centre, and
 * the reader for Latin-1 fields. The fade runs on the message thread. mouseEnter starts or
 * reverses an Animator, and each tick calls onHoverFadeStep. A finished fade-out stops the timer,
 * and the Animator is released later through callAsync.
 */
#include "Controls.h"

#include <cmath>

//==============================================================================
HasAttachments::HasAttachments(juce::AudioProcessorValueTreeState& state)
    : parameterState(state)
{
}

juce::RangedAudioParameter* HasAttachments::findParameter(int engineIndex) const
{
    // The parameter ID is the index in decimal, so index 72 looks up "72".
    return parameterState.getParameter(juce::String(engineIndex));
}

void HasAttachments::attachSlider(int engineIndex, juce::Slider& slider)
{
    // An index with no parameter adds nothing and leaves the control unbound.
    if (findParameter(engineIndex) == nullptr)
        return;
    sliderAttachments.push_back(std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
        parameterState, juce::String(engineIndex), slider));
}

void HasAttachments::attachComboBox(int engineIndex, juce::ComboBox& box)
{
    auto* parameter = findParameter(engineIndex);
    if (parameter == nullptr)
        return;

    // A continuous parameter has no value strings, so this adds nothing for it.
    const auto values = parameter->getAllValueStrings();
    // Adds only as many items as both the step count and the string list allow; item IDs follow
    // the value index, so an empty string skips its ID.
    const int steps = juce::jmin(parameter->getNumSteps(), values.size());
    for (int i = 0; i < steps; ++i)
        if (values[i].isNotEmpty())
            box.addItem(values[i], i + 1);

    comboBoxAttachments.push_back(std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        parameterState, juce::String(engineIndex), box));
}

void HasAttachments::attachButton(int engineIndex, juce::Button& button)
{
    if (findParameter(engineIndex) == nullptr)
        return;
    buttonAttachments.push_back(std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        parameterState, juce::String(engineIndex), button));
}

void HasAttachments::detachAll()
{
    sliderAttachments.clear();
    comboBoxAttachments.clear();
    buttonAttachments.clear();
}

//==============================================================================
Animator::~Animator()
{
    // The callback is cleared first so no tick reaches the knob while the timer stops.
    callback = nullptr;
    stopTimer();
}

void Animator::timerCallback()
{
    value += step;
    // The callback may end the fade; it never destroys this object from in
    // here (see korvaniKnob::onHoverFadeStep), but nothing of it is touched
    // afterwards either.
    if (callback)
        callback(value);
}

//==============================================================================
korvaniKnob::korvaniKnob()
{
    setColour(juce::Slider::backgroundColourId, juce::Colour(0x00000000));
}

korvaniKnob::~korvaniKnob()
{
    animator.reset();
}

void korvaniKnob::startFadeIn()
{
    // A new Animator replaces any stopped one left over from a fade-out; it ticks every 71 ms.
    animator = std::make_unique<Animator>();
    animator->startTimer(fadeIntervalMs);
    // Starting at 0.1, with the step 0.3 set by mouseEnter, the ticks give 0.4, 0.7, about 1.0,
    // then 1.3, where onHoverFadeStep sets the step to 0.
    animator->value = 0.1f;
    animator->callback = [this](float v) { onHoverFadeStep(v); };
}

void korvaniKnob::mouseEnter(const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter(e);
    // A stopped Animator has finished its fade-out and waits to be released.
    if (animator == nullptr || !animator->isTimerRunning())
        startFadeIn();
    // A running fade-out is turned around from its current value rather than restarted.
    animator->step = 0.3f;
}

void korvaniKnob::mouseExit(const juce::MouseEvent& e)
{
    if (animator != nullptr && animator->isTimerRunning())
    {
        // The timer keeps running after a fade-in, so the fade-out starts from full and drops 0.1
        // a tick (0.9 gives alpha 230), reaching 0 after about ten ticks.
        animator->value = 1.0f;
        animator->step = -0.1f;
    }
    juce::Slider::mouseExit(e);
}

int korvaniKnob::fadeAlpha(float v) noexcept
{
    if (v > 1.0f)
        return 255;
    if (!(v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return 255;
    // Single precision on purpose: 0.9f * 255 lands on 229.5 and rounds to 230.
    const float scaled = v * 255.0f;
    // For example, 0.4 gives 102.
    return static_cast<int>(std::nearbyint(scaled));
}

void korvaniKnob::onHoverFadeStep(float v)
{
    if (animator == nullptr)
        return;
    if (v > 1.0f)
        animator->step = 0.0f;

    const auto thumb = findColour(juce::Slider::thumbColourId, false);
    // The alpha carries the fade to the look-and-feel; the colour itself is the thumb colour.
    setColour(juce::Slider::backgroundColourId, thumb.withAlpha(static_cast<juce::uint8>(fadeAlpha(v))));
    repaint();

    if (v <= 0.0f)
    {
        // This runs inside the Animator's own tick, so it is stopped here and
        // released later on the message thread, unless a new fade has
        // replaced it by then.
        animator->stopTimer();
        juce::Component::SafePointer<korvaniKnob> safeKnob(this);
        juce::MessageManager::callAsync([safeKnob]
        {
            if (auto* knob = safeKnob.getComponent())
                if (knob->animator != nullptr && !knob->animator->isTimerRunning())
                    knob->animator.reset();
        });
    }
}

//==============================================================================
void BenderSlider::mouseUp(const juce::MouseEvent& e)
{
    juce::Slider::mouseUp(e);
    // After the normal release the value returns to 0 with an asynchronous notification, so the
    // change handler hears of it later.
    setValue(0.0, juce::sendNotificationAsync);
}

//==============================================================================
juce::String textFromLatin1Field(const char* field, int fieldLength)
{
    if (field == nullptr || fieldLength <= 0)
        return {};
    std::vector<juce::juce_wchar> characters;
    characters.reserve(static_cast<size_t>(fieldLength) + 1);
    // Stops at the field's end or at the first NUL; going through unsigned char keeps bytes above
    // 127 from turning negative, so byte 200 becomes code point 200.
    for (int i = 0; i < fieldLength && field[i] != 0; ++i)
        characters.push_back(static_cast<juce::juce_wchar>(static_cast<unsigned char>(field[i])));
    // Terminator for the UTF-32 pointer the String is built from.
    characters.push_back(0);
    return juce::String(juce::CharPointer_UTF32(characters.data()));
}
