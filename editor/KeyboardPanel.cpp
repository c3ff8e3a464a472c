/*
 * Lays out and paints the keyboard strip: an on-screen keyboard driven by the processor's keyboard
 * state, with a pitch bender and a mod wheel to its left. Moving either slider stores its value in
 * the engine's pitchBend or modWheelTarget. setControllerValues updates both sliders without
 * notification, so values shown from elsewhere are not stored back.
 */
#include "Panels.h"

#include "KorvaniAudioProcessor.h"
#include "KorvaniAudioProcessorEditor.h"
#include "Layout.h"

KeyboardPanel::KeyboardPanel(KorvaniAudioProcessorEditor* owner)
    : editor(owner),
      keyboard(owner->audioProcessor->keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard)
{
    setLookAndFeel(&editor->lookAndFeel);
    setOpaque(true);

    keyboard.setKeyWidth(22.0f);
    addAndMakeVisible(keyboard);

    bender.setRange(-1.0, 1.0);
    modWheelSlider.setRange(0.0, 1.0);
    bender.setSliderStyle(juce::Slider::LinearVertical);
    modWheelSlider.setSliderStyle(juce::Slider::LinearVertical);

    modWheelSlider.onValueChange = [this] { onModWheelChanged(); };
    bender.onValueChange = [this] { onPitchBendChanged(); };

    addAndMakeVisible(bender);
    addAndMakeVisible(modWheelSlider);
}

KeyboardPanel::~KeyboardPanel()
{
    setLookAndFeel(nullptr);
}

void KeyboardPanel::setControllerValues(double bend, double wheel)
{
    bender.setValue(bend, juce::dontSendNotification);
    modWheelSlider.setValue(wheel, juce::dontSendNotification);
}

void KeyboardPanel::onPitchBendChanged()
{
    editor->audioProcessor->engine->pitchBend.store(bender.getValue());
}

void KeyboardPanel::onModWheelChanged()
{
    editor->audioProcessor->engine->modWheelTarget.store(modWheelSlider.getValue());
}

void KeyboardPanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // c = h/20 is the margin and left = w/8 the wheel area; h = 200 and w = 800 give c = 10 and
    // left = 100, with the keyboard at x = 110, y = 28 and height 162, its width also leaving
    // max(c, rightMargin) on the right.
    const int c = h / 20;
    const int left = w / 8;

    const int x = left + c;
    const int width = std::max(0, w - left - c - std::max(c, rightMargin));
    const int H = std::max(0, h - 2 * c);
    const int t = H / 10;
    keyboard.setBounds(x, c + t, width, H - t);

    // The wheels start a margin below the keyboard's top and keep a margin above the bottom: 38 to
    // 180 in that example.
    const Span wheels { c + t + c, c + t + c + std::max(0, H - t - 2 * c) };
    const auto cells = gridByColumns(splitByWeights({ 0, left }, { 2, 1, 1, 1, 2 }), { wheels });
    // Five columns weighted 2, 1, 1, 1, 2 across the wheel area; the bender takes the second and
    // the mod wheel the fourth.
    placeComponents(cells, { nullptr, &bender, nullptr, &modWheelSlider, nullptr });
}

void KeyboardPanel::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    // One light top line, none when the height is zero, then the panel gradient below it.
    const int line = std::min(h, 1);

    g.setColour(juce::Colour(0xff444444));
    g.fillRect(0, 0, w, line);

    juce::ColourGradient gradient(juce::Colour(0xff2e2e2e), 0.0f, static_cast<float>(line), juce::Colour(0xff262626),
                                  0.0f, static_cast<float>(h), false);
    gradient.addColour(0.5, juce::Colour(0xff2a2a2a));
    g.setGradientFill(gradient);
    g.fillRect(0, line, w, h - line);
}
