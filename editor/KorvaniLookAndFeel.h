#pragma once

// The editor's look: shaded knobs with a value arc, lit toggle boxes, flat
// translucent buttons (KorvaniLookAndFeel), and the text-only controls of the
// pages (KorvaniLookAndFeel2..4). Colours are fixed inside the drawing code.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

//==============================================================================
// Pure geometry and text rules, kept apart from the drawing so they can be
// checked without pixels.

/** Where a knob of the given bounds is drawn. Only the width sets its size. */
struct KnobGeometry
{
    float centreX = 0.0f;
    float centreY = 0.0f;
    float lineWidth = 0.0f;  // track width; 0 below 19 pixels
    float arcRadius = 0.0f;
    float diameter = 0.0f;   // knob body
};

KnobGeometry knobGeometry(int x, int y, int width) noexcept;

/** Where a knob's caption goes: as wide as the knob's bounds, centred under
    the knob, one font height tall. The gap below the arc is 7 pixels at the
    reference caption size 13 and grows and shrinks with the caption font, so
    that small windows keep the caption clear of the row below. */
juce::Rectangle<float> knobCaptionArea(const KnobGeometry& knob, int width, int fontSize) noexcept;

/** How tall the bounds of a knob of the given width must be to hold the knob
    and its caption. */
int knobDrawnHeight(int width, int fontSize) noexcept;

/** The font narrowed (down to 80 %) and then lowered until the text fits the
    width, so that a long text reads whole instead of ending in an ellipsis.
    Knob captions, button texts and the sequencer's note names all follow this
    rule. A text that fits keeps the font as it is. */
juce::Font fittedTextFont(juce::Font font, const juce::String& text, float width);

/** The font of a sequencer note name in a column of the given width. Names
    of up to three characters share the size at which the widest of them
    fits, so that the names of a column, and of two columns of one width,
    are set alike; the longer ones (from "C-10" up) are fitted on their own. */
juce::Font stepNoteFont(juce::Font font, const juce::String& text, float width);

/** Text height of the pop-up menus at a layout unit: the unit, never below 12. */
float popupMenuFontHeight(int unit) noexcept;

/** Row height of a pop-up menu whose text has the given height: high enough
    that JUCE draws the text at that height. */
int popupMenuRowHeight(float fontHeight) noexcept;

/** The lit box of a toggle button of the given height, and where its symbol and text go. */
struct ToggleGeometry
{
    float boxSize = 0.0f;                   // b
    juce::Rectangle<float> box;             // (0.1b, H/2 - 0.4b, b, 0.8b)
    juce::Rectangle<float> symbolBox;       // x 1.6b..2.6b, y H/2 -+ 0.35b
    int textX = 0;                          // round(1.3b), ties to even
};

ToggleGeometry toggleGeometry(float height) noexcept;

/** JUCE's default number form: "---" for exactly 0, else up to six significant digits. */
juce::String valueNumberText(double value);

/** Value text of the page sliders: a "+" in front of positive values of a range that reaches below 0. */
juce::String signedValueText(double value, double minimum);

/** Step-note names: "---" for 0, "Tie" for 128, else "C-1" for 1 up to "F#11" for 127. */
juce::String stepNoteText(double value);

/** Signed percentage, or the plain number for a range above 0. */
juce::String percentValueText(double value, double minimum);

/** The fill of a text button's background for its state (before the frame rule). */
juce::Colour buttonBackgroundColour(bool enabled, bool toggledOn, bool down, bool over, juce::Colour normal) noexcept;

/** The combo-box chevron's three points for a box of the given size. */
std::array<juce::Point<float>, 3> comboChevron(int width, int height) noexcept;

/** The rectangle a one-character button or ">" label fills with its triangle. */
juce::Rectangle<float> arrowTriangleArea(juce::Rectangle<float> bounds, float fontHeight) noexcept;

//==============================================================================
class KorvaniLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KorvaniLookAndFeel();

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;
    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                          juce::Slider& slider) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    /** Button text grows with the button, and so with the window; JUCE's own
        font stops at 16 pixels. */
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    /** Button text on one line, fitted whole inside JUCE's indents. */
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;

    // Pop-up menus (the combo boxes' lists) keep a readable text and row
    // height at every window size, whatever the height of their box.
    juce::Font getPopupMenuFont() override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu(juce::ComboBox& box, juce::Label& label) override;

    /** Bold "Arial" at fontSize; the default sans-serif in bold where Arial is missing. */
    juce::Font getCaptionFont() const;

    int fontSize = 12;
    float popupFontHeight = 12.0f;  // set by the layout with the window's size
    juce::Colour buttonColour { 0x20000000 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KorvaniLookAndFeel)
};

//==============================================================================
class KorvaniLookAndFeel2 : public KorvaniLookAndFeel
{
public:
    KorvaniLookAndFeel2() = default;

    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    void positionComboBoxText(juce::ComboBox& box, juce::Label& label) override;
    void drawLabel(juce::Graphics& g, juce::Label& label) override;
    juce::Font getLabelFont(juce::Label& label) override;
    juce::BorderSize<int> getLabelBorderSize(juce::Label& label) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    juce::Slider::SliderLayout getSliderLayout(juce::Slider& slider) override;

    float fontHeight = 2.0f;
    float smallFontHeight = 2.0f;  // read by the main page

protected:
    /** Draws a value text in the page sliders' colour and font. */
    void drawSliderText(juce::Graphics& g, juce::Slider& slider, const juce::String& text,
                        juce::Rectangle<int> area, juce::Justification justification);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KorvaniLookAndFeel2)
};

//==============================================================================
/** Note names for the sequencer's step keys; larger label and combo-box text. */
class KorvaniLookAndFeel3 : public KorvaniLookAndFeel2
{
public:
    KorvaniLookAndFeel3() = default;

    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    juce::Font getLabelFont(juce::Label& label) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KorvaniLookAndFeel3)
};

//==============================================================================
/** Signed percentages, left-aligned, for the sequencer's header values. */
class KorvaniLookAndFeel4 : public KorvaniLookAndFeel2
{
public:
    KorvaniLookAndFeel4() = default;

    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KorvaniLookAndFeel4)
};
