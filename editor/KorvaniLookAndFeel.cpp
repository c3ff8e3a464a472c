/*
 * Draws the instrument's controls. Pure helpers compute the shared geometry and texts (knob and
 * toggle proportions, caption areas, fitted fonts, note and value strings), so drawing and sizing
 * use one formula. KorvaniLookAndFeel draws knobs with their arc and caption, toggle switches and
 * their symbols, text buttons and linear sliders. KorvaniLookAndFeel2 draws text-only controls,
 * combo chevrons and triangle markers, and KorvaniLookAndFeel3 and 4 change its fonts and value
 * texts for note names and percentages. Font sizes live in fields that must be set before drawing;
 * the editor's resized writes them.
 */
#include "KorvaniLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// Angles run clockwise from twelve o'clock, as in JUCE's rotary arcs: angle 0 gives (cx, cy -
// radius), pi/2 gives (cx + radius, cy).
juce::Point<float> pointOnCircle(float cx, float cy, float radius, float angle) noexcept
{
    return { cx + radius * std::cos(angle - pi * 0.5f), cy + radius * std::sin(angle - pi * 0.5f) };
}

// The base lies along one side of the area and the tip at the middle of the other; pointsRight
// puts the base on the left edge.
void fillTriangle(juce::Graphics& g, juce::Rectangle<float> r, bool pointsRight)
{
    juce::Path p;
    if (pointsRight)
    {
        p.startNewSubPath(r.getX(), r.getBottom());
        p.lineTo(r.getX(), r.getY());
        p.lineTo(r.getRight(), r.getCentreY());
    }
    else
    {
        p.startNewSubPath(r.getRight(), r.getBottom());
        p.lineTo(r.getRight(), r.getY());
        p.lineTo(r.getX(), r.getCentreY());
    }
    p.closeSubPath();
    g.fillPath(p);
}

// Index 0 to 11 within an octave; the dash keeps every name two characters wide before the octave
// number.
const juce::StringArray noteNames { "C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-" };

// Measures each text in the font and keeps the first of the widest; an empty list gives an empty
// string.
juce::String widestText(const juce::Font& font, const juce::StringArray& texts)
{
    juce::String widest;
    float widestWidth = -1.0f;
    for (const auto& text : texts)
    {
        const float w = font.getStringWidthFloat(text);
        if (w > widestWidth)
        {
            widestWidth = w;
            widest = text;
        }
    }
    return widest;
}

/** One line of text, whole: the font fitted to the area's width, never cut
    and never ended in an ellipsis. */
void drawWholeLine(juce::Graphics& g, const juce::String& text, const juce::Font& font,
                   juce::Rectangle<float> area, juce::Justification justification)
{
    g.setFont(fittedTextFont(font, text, area.getWidth()));
    g.drawText(text, area, justification, false);
}

bool systemHasArial()
{
    // The font list is scanned once, on first use, and the result kept; the match ignores case.
    static const bool hasArial = juce::Font::findAllTypefaceNames().contains("Arial", true);
    return hasArial;
}
} // namespace

//==============================================================================
KnobGeometry knobGeometry(int x, int y, int width) noexcept
{
    // Worked for width 56: centre (x + 28, y + 21), line width (168 + 1) / 56 = 3 in integer
    // arithmetic, arc radius 21 - 3 = 18, body diameter 36 - 3 - 5 = 28. The centre sits 3/8 of
    // the width down, leaving the rest of the cell for the caption.
    KnobGeometry k;
    k.centreX = static_cast<float>(x) + static_cast<float>(width) * 0.5f;
    k.centreY = static_cast<float>(y) + 0.375f * static_cast<float>(width);
    k.lineWidth = static_cast<float>((3 * width + 1) / 56);
    k.arcRadius = 0.375f * static_cast<float>(width) - k.lineWidth;
    k.diameter = 2.0f * k.arcRadius - k.lineWidth - 5.0f;
    return k;
}

juce::Rectangle<float> knobCaptionArea(const KnobGeometry& knob, int width, int fontSize) noexcept
{
    // With the width-56 knob at y 0 and font size 13: gap 7, top 21 + 18 + 3 + 7 - 6.5 = 42.5, so
    // the caption spans 42.5 to 55.5, centred under the knob and as wide as its cell.
    const float size = static_cast<float>(fontSize);
    const float gap = 7.0f * size / 13.0f;
    const float top = knob.centreY + knob.arcRadius + knob.lineWidth + gap - size * 0.5f;
    return { knob.centreX - static_cast<float>(width) * 0.5f, top, static_cast<float>(width), size };
}

int knobDrawnHeight(int width, int fontSize) noexcept
{
    // Rounded up, so the example above gives ceil(55.5) = 56.
    return static_cast<int>(std::ceil(knobCaptionArea(knobGeometry(0, 0, width), width, fontSize).getBottom()));
}

juce::Font fittedTextFont(juce::Font font, const juce::String& text, float width)
{
    constexpr float narrowest = 0.8f;
    const float natural = font.getStringWidthFloat(text);
    // A text that fits, or that measures zero or NaN, keeps the font unchanged.
    if (natural <= width || !(natural > 0.0f))
        return font;

    // The width is squeezed first, down to 80%; only what that cannot absorb comes from the
    // height. Text 100 wide for 60: scale 0.6, squeeze 0.8, height times 0.75, about 60 wide. A
    // negative width counts as 0.
    const float scale = std::max(width, 0.0f) / natural;
    const float squeeze = std::max(scale, narrowest);
    font.setHorizontalScale(squeeze);
    if (scale < squeeze)
        font.setHeight(font.getHeight() * scale / squeeze);
    // Text widths follow the height only nearly in proportion; small steps
    // take up what is left over (JUCE stops lowering at 0.1 pixels).
    for (int i = 0; i < 40 && font.getStringWidthFloat(text) > width; ++i)
        font.setHeight(font.getHeight() * 0.97f);
    return font;
}

juce::Font stepNoteFont(juce::Font font, const juce::String& text, float width)
{
    // The widest short name: the widest letter-and-sign pair with the widest
    // octave digit, or one of the two words.
    const auto pair = widestText(font, noteNames);
    const auto digit = widestText(font, { "1", "2", "3", "4", "5", "6", "7", "8", "9" });
    const auto widest = widestText(font, { pair + digit, "Tie", "---" });

    // Every step column gets the size fitted to the widest possible short name, so neighbouring
    // names match; a text wider still, such as a two-digit octave from stepNoteText, gets its own
    // fit.
    const auto shared = fittedTextFont(font, widest, width);
    return shared.getStringWidthFloat(text) <= width ? shared : fittedTextFont(font, text, width);
}

float popupMenuFontHeight(int unit) noexcept
{
    // Never below 12, whatever the window's unit.
    return std::max(12.0f, static_cast<float>(unit));
}

int popupMenuRowHeight(float fontHeight) noexcept
{
    // JUCE lowers a menu's text to a row's height / 1.3.
    return static_cast<int>(std::ceil(fontHeight * 1.3f));
}

ToggleGeometry toggleGeometry(float height) noexcept
{
    ToggleGeometry t;
    // Everything scales with the height, with a 4-pixel floor on the box size. Height 20: box size
    // 15, box at (1.5, 4) sized 15 by 12, symbol box at (24, 4.75) sized 15 by 10.5, text from x
    // 20.
    const float b = std::max(0.75f * height, 4.0f);
    t.boxSize = b;
    t.box = { 0.1f * b, height * 0.5f - 0.4f * b, b, 0.8f * b };
    t.symbolBox = { 1.6f * b, height * 0.5f - 0.35f * b, b, 0.7f * b };
    t.textX = static_cast<int>(std::nearbyint(1.3f * b));
    return t;
}

juce::String valueNumberText(double value)
{
    // A zero value shows as three dashes instead of a number.
    return value == 0.0 ? juce::String("---") : juce::String(value);
}

juce::String signedValueText(double value, double minimum)
{
    // The plus sign appears only for ranges reaching below zero: 12 in -50..50 gives "+12", in
    // 0..100 just "12".
    const bool plus = value > 0.0 && minimum < 0.0;
    return (plus ? "+" : "") + valueNumberText(value);
}

juce::String stepNoteText(double value)
{
    // Held inside a sane range before the integer conversion; NaN counts as 0.
    const double f = std::floor(value);
    const int n = f > 0.0 ? static_cast<int>(std::min(f, 1000000.0)) : 0;
    if (n == 0)
        return "---";
    if (n == 128)
        return "Tie";
    // n counts notes from 1: 1 gives "C-1", 14 gives "C#2", 127 gives "F#11" with a two-digit
    // octave, and 128 is the tie.
    const int k = n - 1;
    return noteNames[k % 12] + juce::String(k / 12 + 1);
}

juce::String percentValueText(double value, double minimum)
{
    // A range starting above zero shows plain numbers; otherwise values get a sign and a percent:
    // 12 gives "+12%", -5 gives "-5%", 0 gives dashes.
    if (minimum > 0.0)
        return valueNumberText(value);
    if (value == 0.0)
        return "---";
    if (value > 0.0)
        return "+" + juce::String(value) + "%";
    return juce::String(value) + "%";
}

juce::Colour buttonBackgroundColour(bool enabled, bool toggledOn, bool down, bool over, juce::Colour normal) noexcept
{
    // Tested in order, so disabled wins over toggled, toggled over pressed and pressed over hover;
    // only the plain state uses the caller's colour.
    if (!enabled)
        return juce::Colour(0x7714161bu);
    if (toggledOn)
        return juce::Colour(0x99000800u);
    if (down)
        return juce::Colour(0x773a4857u);
    if (over)
        return juce::Colour(0x77576877u);
    return normal;
}

std::array<juce::Point<float>, 3> comboChevron(int width, int height) noexcept
{
    // Height 20: c = 4, m = 6, points (width - 12, 10), (width - 8, 14), (width - 4, 10), a
    // downward chevron at the box's right. The max keeps c at 1 for boxes under 5 pixels high.
    const int c = std::max(1, height / 5);
    const int m = (height - 2 * c) / 2;
    return { { { static_cast<float>(width - 3 * c), static_cast<float>(c + m) },
               { static_cast<float>(width - 2 * c), static_cast<float>(2 * c + m) },
               { static_cast<float>(width - c), static_cast<float>(c + m) } } };
}

juce::Rectangle<float> arrowTriangleArea(juce::Rectangle<float> bounds, float fontHeight) noexcept
{
    // Font 12 gives f = 4: the area is inset 2 on the left and right and 4 at the top and bottom;
    // sizes never go negative.
    const float f = fontHeight / 3.0f;
    return { bounds.getX() + f * 0.5f, bounds.getY() + f, std::max(0.0f, bounds.getWidth() - f),
             std::max(0.0f, bounds.getHeight() - 2.0f * f) };
}

//==============================================================================
KorvaniLookAndFeel::KorvaniLookAndFeel() = default;

juce::Font KorvaniLookAndFeel::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    return juce::Font(static_cast<float>(buttonHeight) * 0.6f);
}

void KorvaniLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont(button, button.getHeight());
    g.setColour(button.findColour(button.getToggleState() ? juce::TextButton::textColourOnId
                                                          : juce::TextButton::textColourOffId)
                    .withMultipliedAlpha(button.isEnabled() ? 1.0f : 0.5f));

    // JUCE's indents, which keep the text off the button's edges.
    const int yIndent = std::min(4, button.proportionOfHeight(0.3f));
    const int cornerSize = std::min(button.getHeight(), button.getWidth()) / 2;
    const int indentLimit = juce::roundToInt(font.getHeight() * 0.6f);
    const int leftIndent = std::min(indentLimit, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = std::min(indentLimit, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    // A button too narrow for its indents draws no text.
    const int textWidth = button.getWidth() - leftIndent - rightIndent;
    if (textWidth > 0)
        drawWholeLine(g, button.getButtonText(), font,
                      juce::Rectangle<int>(leftIndent, yIndent, textWidth, button.getHeight() - 2 * yIndent).toFloat(),
                      juce::Justification::centred);
}

juce::Font KorvaniLookAndFeel::getPopupMenuFont()
{
    // popupFontHeight is a field that the editor's resized sets from the layout.
    return juce::Font(popupFontHeight);
}

juce::PopupMenu::Options KorvaniLookAndFeel::getOptionsForComboBoxPopupMenu(juce::ComboBox& box, juce::Label& label)
{
    // JUCE gives each row the height of the box's text, which at the
    // smallest window size leaves text a few pixels high.
    return juce::LookAndFeel_V4::getOptionsForComboBoxPopupMenu(box, label)
        .withStandardItemHeight(popupMenuRowHeight(popupFontHeight));
}

juce::Font KorvaniLookAndFeel::getCaptionFont() const
{
    // Captions are meant to be bold Arial; on systems without it, JUCE would
    // draw nothing for an unknown family, so take the default sans-serif.
    const auto family = systemHasArial() ? juce::String("Arial") : juce::Font::getDefaultSansSerifFontName();
    return juce::Font(family, "Bold", static_cast<float>(fontSize));
}

void KorvaniLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPos, float startAngle, float endAngle, juce::Slider& slider)
{
    const auto k = knobGeometry(x, y, width);
    const float cx = k.centreX;
    const float cy = k.centreY;
    const float d = k.diameter;
    // sliderPos runs 0..1 along the arc from startAngle to endAngle.
    const float angle = startAngle + sliderPos * (endAngle - startAngle);
    const bool enabled = slider.isEnabled();

    // Body, face and rim.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff808080u), cx - d * 0.5f, cy - d,
                                           juce::Colour(0xff000000u), cx + d * 0.5f, cy + d, false));
    // The body is shaded from above left to below right of it; the face, 5 pixels smaller, takes
    // its gradient across the whole cell.
    g.fillEllipse(cx - d * 0.5f, cy - d * 0.5f, d, d);

    const float face = d - 5.0f;
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff606060u), static_cast<float>(x), static_cast<float>(y),
                                           juce::Colour(0xff171717u), static_cast<float>(x + width),
                                           static_cast<float>(y + height), false));
    g.fillEllipse(cx - face * 0.5f, cy - face * 0.5f, face, face);

    g.setColour(juce::Colour(0xff111111u));
    g.drawEllipse(cx - d * 0.5f, cy - d * 0.5f, d, d, 1.5f);

    // Track and value arc.
    const juce::PathStrokeType arcStroke(k.lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    // Skipped when the width leaves no radius. When enabled, the grey track covers only the part
    // past the value and the value arc the part up to it; when disabled, the whole track is grey
    // with no value arc.
    if (k.arcRadius > 0.0f)
    {
        juce::Path track;
        track.addCentredArc(cx, cy, k.arcRadius, k.arcRadius, 0.0f, enabled ? angle : startAngle, endAngle, true);
        g.setColour(juce::Colour(0xff5f5f5fu));
        g.strokePath(track, arcStroke);

        if (enabled)
        {
            juce::Path value;
            value.addCentredArc(cx, cy, k.arcRadius, k.arcRadius, 0.0f, startAngle, angle, true);
            g.setColour(juce::Colour(0xff00c6ffu));
            g.strokePath(value, arcStroke);
        }
    }

    // Pointer.
    {
        juce::Path pointer;
        // The pointer runs from 35% to 17.5% of the diameter out from the centre, along the
        // value's angle.
        pointer.addLineSegment({ pointOnCircle(cx, cy, 0.35f * d, angle), pointOnCircle(cx, cy, 0.175f * d, angle) },
                               1.0f);
        g.setColour(juce::Colour(0xffbbbbbbu));
        g.strokePath(pointer,
                     juce::PathStrokeType(1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Value text, faded in on hover through the alpha of the knob's background colour.
    const auto fade = slider.findColour(juce::Slider::backgroundColourId, false);
    if (enabled && fade.getAlpha() > 0)
    {
        g.setColour(juce::Colours::white.withAlpha(fade.getAlpha()));
        // Sized from the arc radius; the slider's own text conversion is used, so the editor's LFO
        // rate knobs show note lengths or Hz here.
        g.setFont(0.7f * k.arcRadius);
        g.drawFittedText(slider.getTextFromValue(slider.getValue()),
                         { static_cast<int>(cx) - width / 2, static_cast<int>(cy) - height / 2, width, height },
                         juce::Justification::centred, 3);
    }

    // Caption under the knob, whole: a long one is narrowed to the knob's width.
    const auto caption = slider.getName();
    const auto captionArea = knobCaptionArea(k, width, fontSize);
    g.setColour(juce::Colour(0xff999999u));
    // fontSize drives both the caption's area and its font, so heights from knobDrawnHeight agree
    // with what is drawn.
    drawWholeLine(g, caption, getCaptionFont(), captionArea, juce::Justification::centredTop);
}

void KorvaniLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const float H = static_cast<float>(button.getHeight());
    const auto t = toggleGeometry(H);
    const float b = t.boxSize;
    const auto box = t.box;
    const float e = box.getHeight();

    // Lit: a radial gradient centred in the box. Unlit: a radial gradient rising from the bottom
    // edge, plus a translucent strip along the bottom.
    if (button.getToggleState())
    {
        juce::ColourGradient lit(juce::Colour(0xff70cfffu), box.getCentreX(), box.getCentreY(),
                                 juce::Colour(0xff007589u), box.getCentreX() + 0.5f * b, box.getCentreY(), true);
        lit.addColour(0.2, juce::Colour(0xff00c6ffu));
        lit.addColour(0.3, juce::Colour(0xff00c6ffu));
        g.setGradientFill(lit);
        g.fillRoundedRectangle(box, 1.5f);
    }
    else
    {
        const float gx = box.getCentreX();
        const float gy = box.getBottom();
        juce::ColourGradient unlit(juce::Colour(0xff455860u), gx, gy, juce::Colour(0xff535e66u), gx, gy - e, true);
        unlit.addColour(0.9, juce::Colour(0xff353d42u));
        g.setGradientFill(unlit);
        g.fillRoundedRectangle(box, 1.5f);

        g.setColour(juce::Colour(0x55ffffffu));
        g.fillRoundedRectangle(box.getX() + 0.1f * e, box.getY() + 0.9f * e, std::max(0.0f, b - 0.2f * e), 0.1f * e,
                               1.5f);
    }

    g.setColour(juce::Colours::black);
    g.drawRoundedRectangle(box, 1.5f, 1.0f);

    g.setColour(button.findColour(juce::ToggleButton::textColourId, false));
    if (!button.isEnabled())
        g.setOpacity(0.5f);

    const auto text = button.getButtonText();
    // A one-character caption is drawn as a small symbol in the symbol box instead of as text, and
    // drawing stops there; 'N', 'S' and '~' have their own shapes, and any other character gets
    // the stepped shape of the default case.
    if (text.length() == 1)
    {
        const auto s = t.symbolBox;
        const float L = s.getX();
        const float R = s.getRight();
        const float M = (L + R) * 0.5f;
        const float T = s.getY();
        const float B = s.getBottom();

        juce::Path p;
        switch (text[0])
        {
            case 'N':
                p.startNewSubPath(L, B);
                p.lineTo(L, T);
                p.lineTo(R, B);
                p.lineTo(R, T);
                break;

            case 'S':
                p.addCentredArc(L + b * 0.25f, s.getCentreY(), b * 0.25f, 0.35f * b, 0.0f, -pi * 0.5f, pi * 0.5f,
                                true);
                p.addCentredArc(M + b * 0.25f, s.getCentreY(), b * 0.25f, 0.35f * b, 0.0f, pi * 0.5f, pi * 1.5f,
                                true);
                break;

            case '~':
            {
                // Heights are fractions of the symbol box around its middle, 0 on the centre line;
                // only the first point has exactly 0, so it alone starts the path.
                static const float values[8] = { 0.0f, -0.4f, 0.4f, -0.1f, 0.1f, -0.5f, -0.1f, 0.01f };
                for (int i = 0; i < 8; ++i)
                {
                    const float px = L + static_cast<float>(i) * (R - L) / 7.0f;
                    const float py = B - (values[i] + 0.5f) * (B - T);
                    if (values[i] == 0.0f)
                        p.startNewSubPath(px, py);
                    else
                        p.lineTo(px, py);
                }
                break;
            }

            default:
                p.startNewSubPath(L, B);
                p.lineTo(L, T);
                p.lineTo(M, T);
                p.lineTo(M, B);
                p.lineTo(R, B);
                p.lineTo(R, T);
                break;
        }
        g.strokePath(p, juce::PathStrokeType(1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        return;
    }

    g.setFont(getCaptionFont());
    // Longer captions start at textX and may wrap onto up to 10 lines within the button.
    const int textWidth = std::max(0, button.getWidth() - 2 - t.textX);
    g.drawFittedText(text, t.textX, 0, textWidth, button.getHeight(), juce::Justification::centredLeft, 10);
}

void KorvaniLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool over, bool down)
{
    const auto colour = buttonBackgroundColour(button.isEnabled(), button.getToggleState(), down, over,
                                               button.findColour(juce::TextButton::buttonColourId, false));
    g.fillAll(colour);

    // A button whose colour is transparent black is drawn as a bare frame.
    if (colour == juce::Colour(0x00000000u))
    {
        g.setColour(juce::Colours::black);
        g.drawRect(juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(button.getWidth()),
                                          static_cast<float>(button.getHeight())),
                   1.0f);
    }
}

void KorvaniLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float, float, juce::Slider::SliderStyle, juce::Slider&)
{
    g.setColour(juce::Colour(0xff636363u));
    g.fillRect(x, y, width, height);

    // sliderPos is a pixel position; the thumb band, a tenth of the height, is placed in
    // proportion: height 100 at position 50 gives a band from 45 to 55.
    const int t = height / 10;
    const int band = std::max(t, 0);
    const int top = height > 0
                        ? static_cast<int>(static_cast<float>(height - t) * (sliderPos / static_cast<float>(height)))
                        : 0;
    juce::ColourGradient thumb(juce::Colour(0xff353535u), static_cast<float>(x), static_cast<float>(top),
                               juce::Colour(0xff7f7f7fu), static_cast<float>(x), static_cast<float>(top + band),
                               false);
    thumb.addColour(0.5, juce::Colour(0xff666666u));
    g.setGradientFill(thumb);
    g.fillRect(x, top, width, band);

    juce::ColourGradient shade(juce::Colour(0xaa000000u), static_cast<float>(x), static_cast<float>(y),
                               juce::Colour(0xaa000000u), static_cast<float>(x), static_cast<float>(y + height),
                               false);
    // Darkens the top and bottom edges and stays clear at 40% of the height.
    shade.addColour(0.4, juce::Colour(0x00000000u));
    g.setGradientFill(shade);
    g.fillRect(x, y, width, height);

    g.setColour(juce::Colours::black);
    g.drawRect(juce::Rectangle<float>(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                                      static_cast<float>(height)),
               1.0f);
}

//==============================================================================
juce::Font KorvaniLookAndFeel2::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    // Height 20 gives a 16-pixel font.
    return juce::Font(static_cast<float>(buttonHeight * 4) / 5.0f);
}

void KorvaniLookAndFeel2::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const int W = button.getWidth();
    const int H = button.getHeight();
    const auto font = getTextButtonFont(button, H);
    g.setFont(font);

    auto colour = button.findColour(button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId,
                                    false);
    if (!button.isEnabled())
        colour = colour.withMultipliedAlpha(0.5f);
    g.setColour(colour);

    const auto text = button.getButtonText();
    // A one-character text becomes a triangle: '>' points right, any other character left.
    if (text.length() == 1)
    {
        const auto area = arrowTriangleArea({ 0.0f, 0.0f, static_cast<float>(W), static_cast<float>(H) },
                                            font.getHeight());
        fillTriangle(g, area, text[0] == '>');
        return;
    }

    // Clear of the frame: its pixel and a little more, growing with the button.
    const float pad = 1.0f + 0.125f * static_cast<float>(H);
    // Height 20: pad 3.5, leaving the width less 7.
    const float room = static_cast<float>(W) - 2.0f * pad;
    if (room > 0.0f)
        drawWholeLine(g, text, font, { pad, 0.0f, room, static_cast<float>(H) }, juce::Justification::centred);
}

void KorvaniLookAndFeel2::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                       juce::ComboBox& box)
{
    // Only the chevron is drawn, with no background or outline, and a disabled box shows it faint.
    const auto points = comboChevron(width, height);
    juce::Path p;
    p.startNewSubPath(points[0]);
    p.lineTo(points[1]);
    p.lineTo(points[2]);

    g.setColour(box.findColour(juce::ComboBox::arrowColourId, false).withAlpha(box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath(p, juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Font KorvaniLookAndFeel2::getComboBoxFont(juce::ComboBox&)
{
    return juce::Font(fontHeight);
}

void KorvaniLookAndFeel2::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // The label leaves a square of the box's height free on the right, where comboChevron puts the
    // chevron.
    label.setBounds(0, 0, box.getWidth() - box.getHeight(), box.getHeight());
    label.setFont(getComboBoxFont(box));
}

void KorvaniLookAndFeel2::drawLabel(juce::Graphics& g, juce::Label& label)
{
    if (label.getText() != ">")
    {
        // Every other label draws as in LookAndFeel_V2, with the font and zero border from the
        // overrides below.
        juce::LookAndFeel_V2::drawLabel(g, label);
        return;
    }

    // The sequencer's step marker: a black triangle instead of the character.
    g.fillAll(label.findColour(juce::Label::backgroundColourId));
    g.setColour(juce::Colours::black);
    fillTriangle(g, arrowTriangleArea(label.getLocalBounds().toFloat(), getLabelFont(label).getHeight()), true);
}

juce::Font KorvaniLookAndFeel2::getLabelFont(juce::Label&)
{
    return juce::Font(fontHeight);
}

juce::BorderSize<int> KorvaniLookAndFeel2::getLabelBorderSize(juce::Label&)
{
    return juce::BorderSize<int>(0);
}

juce::Slider::SliderLayout KorvaniLookAndFeel2::getSliderLayout(juce::Slider& slider)
{
    auto layout = juce::LookAndFeel_V2::getSliderLayout(slider);
    // The slider area spans the full height, so text-only rotary sliders can use all of it.
    layout.sliderBounds.setY(0);
    layout.sliderBounds.setHeight(slider.getHeight());
    return layout;
}

void KorvaniLookAndFeel2::drawSliderText(juce::Graphics& g, juce::Slider& slider, const juce::String& text,
                                         juce::Rectangle<int> area, juce::Justification justification)
{
    g.setColour(slider.findColour(juce::Slider::textBoxTextColourId, false));
    g.setFont(fontHeight);
    // Fitted onto one line at most.
    g.drawFittedText(text, area, justification, 1);
}

void KorvaniLookAndFeel2::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float, float,
                                           float, juce::Slider& slider)
{
    // Name and value run together: a slider named "A" at 12 with a minimum of -50 reads "A+12".
    drawSliderText(g, slider, slider.getName() + signedValueText(slider.getValue(), slider.getMinimum()),
                   { x, y, width, height }, juce::Justification::centred);
}

//==============================================================================
juce::Font KorvaniLookAndFeel3::getComboBoxFont(juce::ComboBox&)
{
    // One and a half times the shared fontHeight, for combo boxes and labels drawn with this
    // look-and-feel.
    return juce::Font(1.5f * fontHeight);
}

juce::Font KorvaniLookAndFeel3::getLabelFont(juce::Label&)
{
    return juce::Font(1.5f * fontHeight);
}

void KorvaniLookAndFeel3::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float, float,
                                           float, juce::Slider& slider)
{
    // A name stays inside its column, set smaller rather than squeezed or
    // cut, so that two note columns side by side read apart.
    const auto text = stepNoteText(slider.getValue());
    g.setColour(slider.findColour(juce::Slider::textBoxTextColourId, false));
    g.setFont(stepNoteFont(juce::Font(fontHeight), text, static_cast<float>(width)));
    g.drawText(text, juce::Rectangle<int>(x, y, width, height).toFloat(), juce::Justification::centred, false);
}

//==============================================================================
void KorvaniLookAndFeel4::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float, float,
                                           float, juce::Slider& slider)
{
    // Same as the signed text of KorvaniLookAndFeel2, but as percentages and left-aligned.
    drawSliderText(g, slider, slider.getName() + percentValueText(slider.getValue(), slider.getMinimum()),
                   { x, y, width, height }, juce::Justification::left);
}
