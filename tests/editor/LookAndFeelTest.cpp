/*
 * Tests the editor's look-and-feel classes and its background painter. Pure helpers (knob and
 * toggle geometry, chevrons, grille slots, value texts) are compared with worked numbers. Draw
 * methods paint into blank transparent ARGB images, which are then probed pixel by pixel. Whole
 * backgrounds are built from computeEditorLayout and painted at the smallest, reference and
 * largest sizes. All image checks go through inkIn and samePixels, so "drawn" means any non-zero
 * alpha and "same" means an equal ARGB colour. Several pixel probes are placed using geometry
 * numbers that the first tests check.
 */
#include "BackgroundPainting.h"
#include "KorvaniLookAndFeel.h"
#include "Layout.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

namespace
{
// Start and end angles passed to every drawRotarySlider call, so knob and value-field probes all
// see the same sweep.
constexpr float arcStart = 3.6442475f;
constexpr float arcEnd = 8.922123f;

// The true argument clears the image to fully transparent, so any pixel with alpha above zero was
// put there by the code under test.
juce::Image blank(int w, int h)
{
    return juce::Image(juce::Image::ARGB, w, h, true);
}

// Pixels in the area that are not fully transparent.
int inkIn(const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    // Clipping to the image keeps getPixelAt inside the bounds even when a probe area runs past
    // the edge; an area wholly outside counts 0.
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 0)
                ++count;
    return count;
}

// Compares full ARGB colours and does no clipping, so callers pass areas inside both images; an
// empty area compares as equal.
bool samePixels(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

juce::Image paintKnob(KorvaniLookAndFeel& laf, juce::Slider& slider, float position)
{
    // Painted at the origin over the slider's own size, so a probe at (31, 3) on a 62-wide knob
    // sits on the horizontal centre near the top.
    auto image = blank(slider.getWidth(), slider.getHeight());
    juce::Graphics g(image);
    // The position is the proportional value from 0 to 1. The slider itself supplies the name, the
    // enabled state and the colours the look-and-feel reads.
    laf.drawRotarySlider(g, 0, 0, slider.getWidth(), slider.getHeight(), position, arcStart, arcEnd, slider);
    return image;
}

juce::Image paintToggle(KorvaniLookAndFeel& laf, juce::ToggleButton& button)
{
    auto image = blank(button.getWidth(), button.getHeight());
    juce::Graphics g(image);
    // Drawn neither highlighted nor pressed, so only the toggle state, the text and the enabled
    // flag vary between calls.
    laf.drawToggleButton(g, button, false, false);
    return image;
}

EditorBackground backgroundFor(const EditorLayout& layout, int width, const juce::Drawable* makerLogo,
                               juce::Image productLogo)
{
    // Copies each rectangle the painter needs out of the layout, so the background tests paint
    // exactly the geometry computeEditorLayout returns for that size.
    EditorBackground bg;
    bg.width = width;
    bg.unit = layout.unit;
    bg.sectionFont = juce::Font(static_cast<float>(layout.sectionFontHeight));
    bg.sections = layout.sections;
    // Fifteen captions, the first empty; index 4 is "FILTER", which the per-size test probes as
    // flat background.
    bg.captions = { "",      "LFO 1", "LFO 2",         "LFO 3", "FILTER", "OUTPUT", "MOD ENVELOPE", "FILTER ENVELOPE",
                    "AMP ENVELOPE", "DRIVE", "EQ 1", "EQ 2", "PHASER/CHORUS", "DELAY", "REVERB" };
    bg.headerStrip = layout.headerStrip;
    bg.centreFrame = layout.centreFrame;
    bg.filterTypeArea = layout.filterTypeArea;
    bg.linkRow = layout.linkRow;
    bg.effectSections = layout.effectSections;
    // Only the keyboard panel's top edge is passed on, not its rectangle.
    bg.keyboardTop = layout.keyboardPanel.getY();
    bg.makerLogo = makerLogo;
    bg.productLogo = std::move(productLogo);
    return bg;
}

// Builds the layout for w by h and paints the whole background into a fresh transparent image;
// with no logo arguments the logo areas are left as plain background.
juce::Image paintBackground(int w, int h, const juce::Drawable* makerLogo = nullptr, juce::Image productLogo = {})
{
    auto image = blank(w, h);
    juce::Graphics g(image);
    paintEditorBackground(g, backgroundFor(computeEditorLayout(w, h), w, makerLogo, std::move(productLogo)));
    return image;
}
} // namespace

//==============================================================================
TEST(LookAndFeelGeometryTest, KnobSizeFollowsTheWidth)
{
    // Expected geometry for one knob width; centreBelowTop is measured from the top y passed to
    // knobGeometry, which is 20 in every case.
    struct Case
    {
        int w;
        float lineWidth, arcRadius, diameter, centreBelowTop;
    };
    for (const auto& c : { Case { 50, 2, 16.75f, 26.5f, 18.75f }, Case { 62, 3, 20.25f, 32.5f, 23.25f },
                           Case { 100, 5, 32.5f, 55, 37.5f } })
    {
        // x = 10 and y = 20 are offsets, so the checks also confirm the result is positioned, not
        // only sized.
        const auto k = knobGeometry(10, 20, c.w);
        EXPECT_FLOAT_EQ(k.lineWidth, c.lineWidth) << c.w;
        EXPECT_FLOAT_EQ(k.arcRadius, c.arcRadius) << c.w;
        EXPECT_FLOAT_EQ(k.diameter, c.diameter) << c.w;
        EXPECT_FLOAT_EQ(k.centreY - 20.0f, c.centreBelowTop) << c.w;
        // The centre is always the middle of the width, e.g. 10 + 31 = 41 for w = 62.
        EXPECT_FLOAT_EQ(k.centreX, 10.0f + 0.5f * static_cast<float>(c.w));
    }
    // The caption of a 100-pixel knob sits 44.5 below the centre, less half the font size.
    const auto k = knobGeometry(0, 0, 100);
    // For w = 100: 32.5 arc radius + 5 line width + 7 = 44.5.
    EXPECT_FLOAT_EQ(k.arcRadius + k.lineWidth + 7.0f, 44.5f);
    // 18 and 19 pixels are the boundary where the line width first becomes non-zero.
    EXPECT_EQ(knobGeometry(0, 0, 18).lineWidth, 0.0f);
    EXPECT_EQ(knobGeometry(0, 0, 19).lineWidth, 1.0f);
}

TEST(LookAndFeelGeometryTest, ToggleBoxAndArrowShapes)
{
    // At height 18 the box is 13.5 wide (0.75 of 18) but only 10.8 high. The symbol box keeps the
    // 13.5 width, spanning 21.6 to 35.1, and runs 9.45 high around y = 9, the middle of the
    // height.
    const auto t = toggleGeometry(18.0f);
    EXPECT_FLOAT_EQ(t.boxSize, 13.5f);
    EXPECT_FLOAT_EQ(t.box.getX(), 1.35f);
    EXPECT_FLOAT_EQ(t.box.getY(), 3.6f);
    EXPECT_FLOAT_EQ(t.box.getWidth(), 13.5f);
    EXPECT_FLOAT_EQ(t.box.getHeight(), 10.8f);
    EXPECT_FLOAT_EQ(t.symbolBox.getX(), 21.6f);
    EXPECT_FLOAT_EQ(t.symbolBox.getRight(), 35.1f);
    EXPECT_FLOAT_EQ(t.symbolBox.getY(), 4.275f);
    EXPECT_FLOAT_EQ(t.symbolBox.getBottom(), 13.725f);
    EXPECT_EQ(t.textX, 18);
    // Without the lower bound, a height of 2 would give a box 1.5 wide by that same 0.75 ratio.
    EXPECT_FLOAT_EQ(toggleGeometry(2.0f).boxSize, 4.0f);  // never smaller than 4

    // A V shape 8 wide and 4 deep. Its top points sit at half height (10), and it ends 4 pixels
    // from the right edge of a 100-wide box.
    const auto chevron = comboChevron(100, 20);
    EXPECT_EQ(chevron[0], juce::Point<float>(88.0f, 10.0f));
    EXPECT_EQ(chevron[1], juce::Point<float>(92.0f, 14.0f));
    EXPECT_EQ(chevron[2], juce::Point<float>(96.0f, 10.0f));
    EXPECT_EQ(comboChevron(100, 9)[2], juce::Point<float>(99.0f, 4.0f));  // c = 1 below 10 pixels

    // The 30 by 15 area shrinks to x 2 to 28 and y 4 to 11.
    EXPECT_EQ(arrowTriangleArea({ 0, 0, 30, 15 }, 12.0f), juce::Rectangle<float>(2, 4, 26, 7));
    // When the insets exceed a tiny area, the result collapses to zero size at (2, 4) rather than
    // a negative width or height.
    EXPECT_EQ(arrowTriangleArea({ 0, 0, 2, 3 }, 12.0f), juce::Rectangle<float>(2, 4, 0, 0));
}

TEST(LookAndFeelTextTest, SliderTextsFollowTheirRules)
{
    struct Case
    {
        const char* kind;
        double minimum, value;
        const char* text;
    };
    // Value texts get a sign only when the minimum is below 0, and show "---" at 0. Note texts
    // show "---" below 1, truncate fractions (12.7 reads as 12) and show "Tie" at 128. Percent
    // texts add "%" for minimums of 0 or less, but a minimum of 1 prints a bare number.
    const Case cases[] = {
        { "value", -10, 0, "---" },     { "value", -10, 5, "+5" },        { "value", 0, 5, "5" },
        { "value", -10, -5, "-5" },     { "value", -10, 2.5, "+2.5" },    { "value", 0, 12, "12" },
        { "note", 0, 0, "---" },        { "note", 0, 0.9, "---" },        { "note", 0, -3, "---" },
        { "note", 0, 1, "C-1" },        { "note", 0, 12, "B-1" },         { "note", 0, 12.7, "B-1" },
        { "note", 0, 13, "C-2" },       { "note", 0, 61, "C-6" },         { "note", 0, 127, "F#11" },
        { "note", 0, 128, "Tie" },      { "percent", -100, 0, "---" },    { "percent", -100, 25, "+25%" },
        { "percent", -100, -50, "-50%" }, { "percent", 1, 16, "16" },     { "percent", 0, 10, "+10%" },
    };
    for (const auto& c : cases)
    {
        const juce::String kind(c.kind);
        // Chooses the formatter from the case's kind; any kind other than "value" or "note" goes
        // to percentValueText.
        const auto text = kind == "value"  ? signedValueText(c.value, c.minimum)
                          : kind == "note" ? stepNoteText(c.value)
                                           : percentValueText(c.value, c.minimum);
        EXPECT_EQ(text, juce::String(c.text)) << c.kind << " " << c.value;
    }
    // NaN falls into the same "---" case as values below 1.
    EXPECT_EQ(stepNoteText(std::numeric_limits<double>::quiet_NaN()), juce::String("---"));
    EXPECT_EQ(stepNoteText(1.0e12), juce::String("D#83334"));  // held in range, no overflow
}

TEST(LookAndFeelTextTest, FontsAndDefaultsBeforeTheFirstLayout)
{
    // Checked on a fresh object, before any layout has set sizes.
    KorvaniLookAndFeel laf;
    EXPECT_EQ(laf.fontSize, 12);
    EXPECT_EQ(laf.buttonColour, juce::Colour(0x20000000u));
    const auto caption = laf.getCaptionFont();
    EXPECT_TRUE(caption.isBold());
    EXPECT_FLOAT_EQ(caption.getHeight(), 12.0f);
    // The caption font draws even where the system has no Arial.
    {
        // The drawn text must leave at least one non-transparent pixel in a 60 by 20 image.
        auto image = blank(60, 20);
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        g.setFont(caption);
        g.drawText("Sync", 0, 0, 60, 20, juce::Justification::centredLeft);
        EXPECT_GT(inkIn(image, image.getBounds()), 0);
    }

    KorvaniLookAndFeel2 laf2;
    KorvaniLookAndFeel3 laf3;
    juce::Label label;
    juce::ComboBox box;
    juce::TextButton button;
    // Before a layout, the label and combo fonts of the second look-and-feel are only 2 pixels
    // high, while a text button at height 20 gets 16.
    EXPECT_FLOAT_EQ(laf2.getLabelFont(label).getHeight(), 2.0f);
    EXPECT_FLOAT_EQ(laf2.getComboBoxFont(box).getHeight(), 2.0f);
    EXPECT_FLOAT_EQ(laf2.smallFontHeight, 2.0f);
    EXPECT_FLOAT_EQ(laf2.getTextButtonFont(button, 20).getHeight(), 16.0f);
    EXPECT_EQ(laf2.getLabelBorderSize(label), juce::BorderSize<int>(0));

    // A font height of 13 gives a label font of 19.5, one and a half times as high.
    laf3.fontHeight = 13.0f;
    EXPECT_FLOAT_EQ(laf3.getLabelFont(label).getHeight(), 19.5f);
    box.setSize(100, 20);
    // The text label fills the box's left 80 pixels and leaves the right 20 clear, where
    // comboChevron(100, 20) puts its points at x 88 to 96.
    laf3.positionComboBoxText(box, label);
    EXPECT_EQ(label.getBounds(), juce::Rectangle<int>(0, 0, 80, 20));
    EXPECT_FLOAT_EQ(label.getFont().getHeight(), 19.5f);

    // With no text box, the slider bounds must cover the full 16-pixel height of the value field.
    juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setSize(60, 16);
    const auto layout = laf2.getSliderLayout(slider);
    EXPECT_EQ(layout.sliderBounds.getY(), 0);
    EXPECT_EQ(layout.sliderBounds.getHeight(), 16);
}

//==============================================================================
TEST(LookAndFeelPaintTest, KnobShowsValueArcAndHoverText)
{
    KorvaniLookAndFeel laf;
    juce::Slider knob(juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    knob.setRange(0.0, 100.0);
    knob.setValue(50.0);
    knob.setName("Cutoff");
    knob.setSize(62, 80);
    // The alpha of backgroundColourId is the switch this test uses between the hidden-text and
    // shown-text states below.
    knob.setColour(juce::Slider::backgroundColourId, juce::Colour(0x00000000u));

    // The top of the arc (half way round) is blue when the value passes it, grey when not.
    EXPECT_EQ(paintKnob(laf, knob, 1.0f).getPixelAt(31, 3), juce::Colour(0xff00c6ffu));
    // At position 0 the value arc does not reach the top, so only the grey track shows there.
    EXPECT_EQ(paintKnob(laf, knob, 0.0f).getPixelAt(31, 3), juce::Colour(0xff5f5f5fu));

    // The caption hangs from the knob's centre, not from the bottom of the
    // bounds: at fontSize 12 its box is 23.25 + 20.25 + 3 + 7 - 6 = 47.5
    // from the top, 12 high. Below it the cell stays empty.
    const auto hidden = paintKnob(laf, knob, 0.5f);
    // Rows 47 to 59 cover the caption box from 47.5 to 59.5. Rows 61 to 79 are the rest of the
    // 80-high cell.
    EXPECT_GT(inkIn(hidden, { 0, 47, 62, 13 }), 0);
    EXPECT_EQ(inkIn(hidden, { 0, 61, 62, 19 }), 0);
    knob.setColour(juce::Slider::backgroundColourId, juce::Colour(0x80ffffffu));
    const auto shown = paintKnob(laf, knob, 0.5f);
    // Only the background colour changed between the two paints, so any difference comes from that
    // colour.
    EXPECT_FALSE(samePixels(hidden, shown, shown.getBounds()));

    // Disabled: whole track grey, no value arc and no text, whatever the fade colour.
    knob.setEnabled(false);
    // Even at full position the top stays track grey.
    EXPECT_EQ(paintKnob(laf, knob, 1.0f).getPixelAt(31, 3), juce::Colour(0xff5f5f5fu));
    const auto disabledShown = paintKnob(laf, knob, 0.5f);
    knob.setColour(juce::Slider::backgroundColourId, juce::Colour(0x00000000u));
    // Painting with the 0x80 and the 0x00 background colour gives identical images, so a disabled
    // knob ignores that colour.
    EXPECT_TRUE(samePixels(disabledShown, paintKnob(laf, knob, 0.5f), disabledShown.getBounds()));

    // Tiny knobs draw without crashing.
    knob.setSize(10, 10);
    knob.setEnabled(true);
    // There is no assertion; the call only has to return on a knob far smaller than the geometry
    // cases.
    paintKnob(laf, knob, 0.5f);
}

TEST(LookAndFeelPaintTest, ToggleBoxSymbolsAndText)
{
    KorvaniLookAndFeel laf;
    juce::ToggleButton button;
    // At 18 high the toggle geometry gives a box over x 1.35 to 14.85 and y 3.6 to 14.4 (boxArea
    // below) and a symbol box over x 21.6 to 35.1 (symbolArea). Text starts at x 18.
    button.setSize(80, 18);
    button.setColour(juce::ToggleButton::textColourId, juce::Colours::white);

    const juce::Rectangle<int> boxArea { 1, 3, 15, 12 };
    const juce::Rectangle<int> symbolArea { 21, 0, 15, 18 };
    const juce::Rectangle<int> beyondSymbol { 37, 0, 43, 18 };

    button.setToggleState(true, juce::dontSendNotification);
    // (8, 9) lies inside the box, whose fill carries the on or off state in its blue channel.
    EXPECT_GT(paintToggle(laf, button).getPixelAt(8, 9).getBlue(), 0xc0);  // lit
    button.setToggleState(false, juce::dontSendNotification);
    EXPECT_LT(paintToggle(laf, button).getPixelAt(8, 9).getBlue(), 0x80);  // unlit

    // Each one-character text is drawn inside the symbol box only, leaving everything from x 37 on
    // empty.
    for (const char* symbol : { "N", "L", "S", "~" })
    {
        button.setButtonText(symbol);
        const auto image = paintToggle(laf, button);
        EXPECT_GT(inkIn(image, symbolArea), 0) << symbol;
        EXPECT_EQ(inkIn(image, beyondSymbol), 0) << symbol;
    }

    button.setButtonText("");
    // With no text, nothing is drawn to the right of the box.
    EXPECT_EQ(inkIn(paintToggle(laf, button), { 16, 0, 64, 18 }), 0);

    button.setButtonText("Reset");
    const auto enabled = paintToggle(laf, button);
    EXPECT_GT(inkIn(enabled, { 18, 0, 62, 18 }), 0);

    // Disabled: the box keeps full opacity, the text is dimmed.
    button.setEnabled(false);
    const auto disabled = paintToggle(laf, button);
    // Only the text area may change when disabled; the box pixels must match exactly.
    EXPECT_TRUE(samePixels(enabled, disabled, boxArea));
    EXPECT_FALSE(samePixels(enabled, disabled, { 18, 0, 62, 18 }));
}

TEST(LookAndFeelPaintTest, ButtonBackgroundsAndLinearSlider)
{
    const juce::Colour normal(0x20000000u);
    // Different combinations of the four flags give fixed translucent colours.
    EXPECT_EQ(buttonBackgroundColour(false, true, true, true, normal), juce::Colour(0x7714161bu));
    EXPECT_EQ(buttonBackgroundColour(true, true, true, true, normal), juce::Colour(0x99000800u));
    EXPECT_EQ(buttonBackgroundColour(true, false, true, true, normal), juce::Colour(0x773a4857u));
    EXPECT_EQ(buttonBackgroundColour(true, false, false, true, normal), juce::Colour(0x77576877u));
    // With only the first flag set, the passed colour comes back unchanged.
    EXPECT_EQ(buttonBackgroundColour(true, false, false, false, normal), normal);

    KorvaniLookAndFeel laf;
    juce::TextButton button("MAIN");
    button.setSize(40, 20);
    const auto paint = [&]
    {
        auto image = blank(40, 20);
        juce::Graphics g(image);
        laf.drawButtonBackground(g, button, {}, false, false);
        return image;
    };

    // A fully transparent button colour gets a black frame at its edge and an empty inside.
    button.setColour(juce::TextButton::buttonColourId, juce::Colour(0x00000000u));
    auto framed = paint();
    EXPECT_EQ(framed.getPixelAt(0, 10), juce::Colours::black);
    EXPECT_EQ(framed.getPixelAt(20, 10).getAlpha(), 0);

    button.setColour(juce::TextButton::buttonColourId, juce::Colour(0x20000000u));
    auto filled = paint();
    // Any visible button colour fills the whole face instead, edge included, with no frame.
    EXPECT_EQ(filled.getPixelAt(0, 10).getAlpha(), 0x20);  // no frame
    EXPECT_EQ(filled.getPixelAt(20, 10).getAlpha(), 0x20);

    // The wheels' linear slider: a 60-pixel-high slider has a 6-pixel band.
    juce::Slider wheel(juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    auto image = blank(20, 60);
    juce::Graphics g(image);
    // A 20 by 60 vertical slider at position 30 in a 0 to 60 range. Row 30 must be black at the
    // left edge and opaque in the middle.
    laf.drawLinearSlider(g, 0, 0, 20, 60, 30.0f, 0.0f, 60.0f, juce::Slider::LinearVertical, wheel);
    EXPECT_EQ(image.getPixelAt(0, 30), juce::Colours::black);
    EXPECT_EQ(image.getPixelAt(10, 30).getAlpha(), 255);
    // Drawn into the same graphics context with zero height; it only has to return.
    laf.drawLinearSlider(g, 0, 0, 20, 0, 30.0f, 0.0f, 60.0f, juce::Slider::LinearVertical, wheel);  // no height
}

TEST(LookAndFeelPaintTest, PageControlsDrawTrianglesAndChevrons)
{
    KorvaniLookAndFeel2 laf2;
    // Set before drawing, because the font heights read zero-like defaults until a layout fills
    // them in.
    laf2.fontHeight = 12.0f;

    juce::Label marker;
    marker.setText(">", juce::dontSendNotification);
    marker.setSize(30, 15);
    {
        auto image = blank(30, 15);
        juce::Graphics g(image);
        laf2.drawLabel(g, marker);
        // arrowTriangleArea({0, 0, 30, 15}, 12) spans x 2 to 28 and y 4 to 11, so (4, 7) lies on
        // the triangle, and both probes at row 1 lie above it.
        EXPECT_EQ(image.getPixelAt(4, 7), juce::Colours::black);  // the triangle's left side
        EXPECT_EQ(image.getPixelAt(27, 1).getAlpha(), 0);
        EXPECT_EQ(image.getPixelAt(1, 1).getAlpha(), 0);
    }

    juce::TextButton previous("<");
    previous.setSize(20, 15);
    previous.setColour(juce::TextButton::textColourOffId, juce::Colours::black);
    {
        auto image = blank(20, 15);
        juce::Graphics g(image);
        laf2.drawButtonText(g, previous, false, false);
        // (15, 7) is on the middle row, near the right edge of the 20-wide button; (15, 2) is
        // above the triangle there.
        EXPECT_GT(image.getPixelAt(15, 7).getAlpha(), 200);  // the wide end is on the right
        EXPECT_EQ(image.getPixelAt(15, 2).getAlpha(), 0);
    }

    juce::ComboBox box;
    box.setSize(100, 20);
    box.setColour(juce::ComboBox::arrowColourId, juce::Colour(0xff607890u));
    {
        auto image = blank(100, 20);
        juce::Graphics g(image);
        laf2.drawComboBox(g, 100, 20, false, 0, 0, 100, 20, box);
        // The probe covers x 87 to 96 and y 9 to 14, around the chevron points (88, 10), (92, 14)
        // and (96, 10). Nothing else may be drawn left of x 86.
        EXPECT_GT(inkIn(image, { 87, 9, 10, 6 }), 0);
        EXPECT_EQ(inkIn(image, { 0, 0, 86, 20 }), 0);
    }

    // Each value field draws its text without a knob.
    KorvaniLookAndFeel3 laf3;
    KorvaniLookAndFeel4 laf4;
    juce::Slider field(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    field.setRange(-100.0, 100.0, 1.0);
    field.setValue(25.0);
    field.setSize(60, 16);
    field.setColour(juce::Slider::textBoxTextColourId, juce::Colours::black);
    // The second, third and fourth look-and-feel classes are drawn through a pointer to the
    // second, so the loop tests each one's drawRotarySlider on the same field.
    for (KorvaniLookAndFeel2* laf : { &laf2, static_cast<KorvaniLookAndFeel2*>(&laf3),
                                      static_cast<KorvaniLookAndFeel2*>(&laf4) })
    {
        laf->fontHeight = 12.0f;
        auto image = blank(60, 16);
        juce::Graphics g(image);
        laf->drawRotarySlider(g, 0, 0, 60, 16, 0.5f, arcStart, arcEnd, field);
        EXPECT_GT(inkIn(image, image.getBounds()), 0);
    }
}

//==============================================================================
TEST(LookAndFeelBackgroundTest, GrilleSlotsScaleAndNeverDivideByZero)
{
    // The first slot starts 3 pixels into the strip and is 4 wide, with a 1 by 1 square at its top
    // right. Slots repeat every 8 pixels: the 42nd starts at 255 + 41 × 8 = 583 and ends at 587,
    // inside the strip's right edge at 590.
    const auto reference = grilleSlots({ 252, 126, 338, 24 });
    ASSERT_EQ(reference.size(), 42u);
    EXPECT_EQ(reference.front().slot, juce::Rectangle<int>(255, 126, 4, 24));
    EXPECT_EQ(reference.front().square, juce::Rectangle<int>(259, 126, 1, 1));
    EXPECT_EQ(reference[1].slot.getX(), 263);

    // At the smallest size the slots narrow to 2 pixels and the square vanishes.
    const auto half = grilleSlots(computeEditorLayout(420, 305).headerStrip);
    ASSERT_FALSE(half.empty());
    EXPECT_EQ(half.front().slot.getWidth(), 2);
    EXPECT_TRUE(half.front().square.isEmpty());

    const auto strip = computeEditorLayout(1680, 1220).headerStrip;
    // At the largest size the strip is 678 wide. Slots there are 9 wide, start 10 pixels in, and
    // carry a 3 by 3 square.
    EXPECT_EQ(strip.getWidth(), 678);
    const auto twice = grilleSlots(strip);
    ASSERT_FALSE(twice.empty());
    EXPECT_EQ(twice.front().slot, juce::Rectangle<int>(strip.getX() + 10, strip.getY(), 9, strip.getHeight()));
    EXPECT_EQ(twice.front().square.getWidth(), 3);
    EXPECT_EQ(twice.front().square.getHeight(), 3);

    // A strip 69 wide is too narrow for any slot. An empty rectangle also gives none, rather than
    // failing on a zero size.
    EXPECT_TRUE(grilleSlots({ 0, 0, 69, 10 }).empty());
    EXPECT_TRUE(grilleSlots({}).empty());
}

TEST(LookAndFeelBackgroundTest, ReferencePaintProbes)
{
    const auto image = paintBackground(840, 610);

    const juce::Colour black(0xff000000u);
    const juce::Colour flat(0xff2a2a2au);
    for (int x : { 10, 300, 700, 839 })
        EXPECT_EQ(image.getPixelAt(x, 119), black) << x;  // the line under the header

    // These x values match the slot at 255 to 258 and the gap before 263 found for the strip {252,
    // 126, 338, 24} above.
    EXPECT_EQ(image.getPixelAt(256, 140), black);  // a grille slot
    EXPECT_EQ(image.getPixelAt(261, 140), flat);   // between slots

    // (600, 60) lies in the area captioned "FILTER", which has no panel of its own.
    EXPECT_EQ(image.getPixelAt(600, 60), flat);    // FILTER keeps the flat background
    EXPECT_NE(image.getPixelAt(600, 123), flat);   // OUTPUT has a panel
    EXPECT_EQ(image.getPixelAt(600, 120), juce::Colour(0xff444444u));  // its top edge
    EXPECT_GT(image.getPixelAt(596, 122).getRed(), 0x38);               // and left highlight

    EXPECT_GT(image.getPixelAt(252, 200).getRed(), 0x90);  // page bezel, metallic
    const auto glow = image.getPixelAt(421, 326);
    EXPECT_GT(glow.getBlue(), glow.getRed());               // the display glows blue
    EXPECT_GT(image.getPixelAt(677, 97).getRed(), 0x90);   // filter bezel

    // Header panel texture shows between its shading and the window's edge.
    EXPECT_NE(image.getPixelAt(100, 90), flat);

    // A second paint must match pixel for pixel, so the background texture is reproducible from
    // the layout alone.
    EXPECT_TRUE(samePixels(image, paintBackground(840, 610), image.getBounds()));
}

TEST(LookAndFeelBackgroundTest, GrilleAndHeaderLineAtTheSmallestAndLargestSize)
{
    const juce::Colour black(0xff000000u);
    const juce::Colour flat(0xff2a2a2au);
    struct Case
    {
        int w, h, slot, margin;
    };
    // Slot width and left margin per size, matching the grilleSlots results checked above: 2 and 1
    // at the smallest, 9 and 10 at the largest.
    for (const auto& c : { Case { 420, 305, 2, 1 }, Case { 1680, 1220, 9, 10 } })
    {
        const auto image = paintBackground(c.w, c.h);
        const auto layout = computeEditorLayout(c.w, c.h);
        const auto strip = layout.headerStrip;
        const int y = strip.getCentreY();
        const int first = strip.getX() + c.margin;
        EXPECT_EQ(image.getPixelAt(first - 1, y), flat) << c.w;
        // The pixel before the first slot is background; the slot's first and last columns are
        // black, the next column is a gap, and one slot width after that the next slot begins.
        EXPECT_EQ(image.getPixelAt(first, y), black) << c.w;
        EXPECT_EQ(image.getPixelAt(first + c.slot - 1, y), black) << c.w;
        EXPECT_EQ(image.getPixelAt(first + c.slot, y), flat) << c.w;
        EXPECT_EQ(image.getPixelAt(first + 2 * c.slot, y), black) << c.w;
        // The row just above the first section is the black header line, as row 119 is at the
        // reference size.
        EXPECT_EQ(image.getPixelAt(c.w / 2, layout.sections[0].getY() - 1), black) << c.w;
        // sections[4] gets the "FILTER" caption, and four pixels inside its left edge it stays
        // flat at every size.
        EXPECT_EQ(image.getPixelAt(layout.sections[4].getX() + 4, layout.sections[4].getCentreY()), flat) << c.w;
    }
}

TEST(LookAndFeelBackgroundTest, PaintsWithLogosAtEverySize)
{
    int pngWidth = 0, pngHeight = 0;
    const auto productLogo = juce::ImageCache::getFromMemory(BinaryData::Korvani_logo_png,
                                                             BinaryData::Korvani_logo_pngSize);
    ASSERT_TRUE(productLogo.isValid());
    pngWidth = productLogo.getWidth();
    pngHeight = productLogo.getHeight();
    // Cross-multiplying checks the 8000 to 1095 ratio exactly, with no floating-point division.
    EXPECT_EQ(pngWidth * 1095, pngHeight * 8000);  // the logo's aspect ratio

    // The maker logo is an SVG turned into a Drawable; its bounds must be non-empty, or drawing it
    // would leave no mark to detect.
    const auto makerLogo = juce::Drawable::createFromImageData(BinaryData::KelmLogo_svg, BinaryData::KelmLogo_svgSize);
    ASSERT_NE(makerLogo, nullptr);
    EXPECT_FALSE(makerLogo->getDrawableBounds().isEmpty());

    for (auto [w, h] : { std::pair { 420, 305 }, std::pair { 840, 610 }, std::pair { 1680, 1220 } })
    {
        const auto plain = paintBackground(w, h);
        // The only difference from plain is the two logos, so any pixel difference in the probed
        // areas comes from them.
        const auto withLogos = paintBackground(w, h, makerLogo.get(), productLogo);
        const auto layout = computeEditorLayout(w, h);
        EXPECT_EQ(inkIn(plain, { 0, 0, w, h }) > 0, true);
        // The product logo lands on the header block, the maker logo on the header panel.
        EXPECT_FALSE(samePixels(plain, withLogos, layout.sections[0])) << w;
        // k is an eighth of the sections[4] height. The probe is an area inset by k from the
        // top-left corner, half the width up to sections[5] less the insets, and reaching down to
        // k above sections[0].
        const int k = layout.sections[4].getHeight() / 8;
        EXPECT_FALSE(samePixels(plain, withLogos, { k, k, (layout.sections[5].getX() - 2 * k) / 2, layout.sections[0].getY() - 2 * k })) << w;
    }

    // Before the first layout every rectangle is empty: painting must still be safe.
    auto image = blank(100, 100);
    juce::Graphics g(image);
    // A default EditorBackground has only empty rectangles, no logos and no captions. The call has
    // no assertion and only has to return.
    paintEditorBackground(g, EditorBackground {});
}
