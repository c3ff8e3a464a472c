// The editor at its smallest, reference and largest size: nothing leaves the
// window or hides under the corner resizer, captions read whole, and text
// grows and shrinks with the window without becoming unreadable.
#include "EditorFixture.h"
#include "KorvaniLookAndFeel.h"
#include "Layout.h"

#include <gtest/gtest.h>

using namespace editortest;

namespace
{
using R = juce::Rectangle<int>;

struct Size
{
    int width, height;
};
constexpr Size sizes[] = { { 420, 305 }, { 840, 610 }, { 1680, 1220 } };

/** Every component inside `root` with its bounds in `root`'s coordinates. */
void collectDescendants(juce::Component& root, juce::Component& parent,
                        std::vector<std::pair<juce::Component*, R>>& out)
{
    for (auto* child : parent.getChildren())
    {
        out.emplace_back(child, root.getLocalArea(&parent, child->getBounds()));
        collectDescendants(root, *child, out);
    }
}

juce::String describe(const juce::Component& c)
{
    auto name = c.getName();
    if (auto* button = dynamic_cast<const juce::Button*>(&c))
        name << " \"" << button->getButtonText() << "\"";
    return juce::String(typeid(c).name()) + " " + name;
}

/** The text label a combo box keeps as its child. */
juce::Label* boxLabel(juce::ComboBox& box)
{
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}
} // namespace

//==============================================================================
TEST(EditorSizesTest, EveryControlIsInsideTheWindowAndClearOfTheResizer)
{
    EditorFixture f;
    auto& e = *f.editor;
    ASSERT_NE(e.resizer, nullptr);
    EXPECT_TRUE(e.resizer->isAlwaysOnTop());

    for (const auto& [w, h] : sizes)
    {
        e.setSize(w, h);
        ASSERT_EQ(e.getWidth(), w);
        const R window = e.getLocalBounds();
        const R corner = e.resizer->getBounds();
        const int r = scaledSize(w, 18);
        EXPECT_EQ(corner, R(w - r, h - r, r, r)) << w;
        EXPECT_TRUE(e.resizer->isVisible());

        std::vector<std::pair<juce::Component*, R>> all;
        collectDescendants(e, e, all);
        int checked = 0;
        for (const auto& [component, bounds] : all)
        {
            if (bounds.isEmpty() || component == e.resizer.get())
                continue;  // the controls that the layout leaves unplaced
            ++checked;
            EXPECT_TRUE(window.contains(bounds)) << w << " " << describe(*component) << " " << bounds.toString();
            // The keyboard strip lies over the whole bottom area; what it holds
            // keeps clear of the corner.
            if (component != &e.keyboardPanel)
            {
                EXPECT_FALSE(bounds.intersects(corner))
                    << w << " " << describe(*component) << " " << bounds.toString();
            }
        }
        EXPECT_GT(checked, 300) << w;
    }

    // The keyboard's right scroll button, which the resizer used to cover.
    e.setSize(840, 610);
    auto& keyboard = e.keyboardPanel.keyboard;
    const auto keyboardRight = e.getLocalArea(&e.keyboardPanel, keyboard.getBounds()).getRight();
    EXPECT_LE(keyboardRight, e.resizer->getX());
}

TEST(EditorSizesTest, CaptionsReadWholeAndStayClearOfTheNextRow)
{
    EditorFixture f;
    auto& e = *f.editor;

    for (const auto& [w, h] : sizes)
    {
        e.setSize(w, h);
        const int fontSize = e.lookAndFeel.fontSize;
        const auto captionFont = e.lookAndFeel.getCaptionFont();
        for (auto* knob : e.knobs)
        {
            const auto b = knob->getBounds();
            if (b.isEmpty())
                continue;
            const auto name = knob->getName();

            // What the drawing lays out: every character, no ellipsis.
            const auto font = fittedCaptionFont(captionFont, name, static_cast<float>(b.getWidth()));
            juce::GlyphArrangement glyphs;
            glyphs.addCurtailedLineOfText(font, name, 0.0f, 0.0f, static_cast<float>(b.getWidth()), true);
            EXPECT_EQ(glyphs.getNumGlyphs(), name.length()) << w << " " << name;
            if (glyphs.getNumGlyphs() > 0)
            {
                EXPECT_EQ(glyphs.getGlyph(glyphs.getNumGlyphs() - 1).getCharacter(), name.getLastCharacter())
                    << w << " " << name;
            }
            // Narrowed or lowered a little at most, so it stays readable.
            EXPECT_GE(font.getHeight(), 0.7f * static_cast<float>(fontSize)) << w << " " << name;

            // The knob and its caption are drawn inside the knob's bounds.
            const auto k = knobGeometry(b.getX(), b.getY(), b.getWidth());
            const auto caption = knobCaptionArea(k, b.getWidth(), fontSize);
            EXPECT_LE(caption.getBottom(), static_cast<float>(b.getBottom()) + 0.01f) << w << " " << name;
        }

        // In the effect sections the upper row's captions stay above the
        // lower row's knobs.
        const std::vector<int> sections[6] = {
            { 97, 98, 99, 100 },         { 101, 102, 103, 104 },      { 106, 107, 108, 109 },
            { 79, 80, 81, 82, 84, 83 }, { 85, 86, 87, 88, 89, 90 }, { 91, 92, 93, 95, 96, 94 },
        };
        for (const auto& knobs : sections)
        {
            const size_t perRow = knobs.size() / 2;
            for (size_t j = 0; j < perRow; ++j)
            {
                const auto upper = e.knobForParameter(knobs[j])->getBounds();
                const auto lower = e.knobForParameter(knobs[j + perRow])->getBounds();
                const auto caption = knobCaptionArea(knobGeometry(upper.getX(), upper.getY(), upper.getWidth()),
                                                     upper.getWidth(), fontSize);
                const auto k = knobGeometry(lower.getX(), lower.getY(), lower.getWidth());
                const float arcTop = k.centreY - k.arcRadius - k.lineWidth * 0.5f;
                EXPECT_LT(caption.getBottom(), arcTop) << w << " " << knobs[j];
            }
        }
    }
}

TEST(EditorSizesTest, MenusStayReadableAndTextGrowsWithTheWindow)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& box = e.modMatrixPanel.sourceBoxes[0];

    float previousFont = 0.0f;
    int previousRow = 0;
    float previousButtonFont = 0.0f;
    for (const auto& [w, h] : sizes)
    {
        e.setSize(w, h);
        auto& look = dynamic_cast<KorvaniLookAndFeel&>(box.getLookAndFeel());
        auto* label = boxLabel(box);
        ASSERT_NE(label, nullptr);

        // What JUCE asks of the look-and-feel when the box opens its list.
        const auto options = look.getOptionsForComboBoxPopupMenu(box, *label);
        const int row = options.getStandardItemHeight();
        int idealWidth = 0, idealHeight = 0;
        look.getIdealPopupMenuItemSize("Amp Env", false, row, idealWidth, idealHeight);
        const float font = look.getPopupMenuFont().getHeight();
        EXPECT_GE(row, 14) << w;
        EXPECT_GE(idealHeight, 14) << w;
        EXPECT_GE(font, 12.0f) << w;
        EXPECT_GE(static_cast<float>(row) / 1.3f, font) << w;  // JUCE would lower the text otherwise
        EXPECT_GE(font, previousFont) << w;
        EXPECT_GE(row, previousRow) << w;
        previousFont = font;
        previousRow = row;

        // Page and header buttons: the text grows past JUCE's 16 pixels.
        const float pageFont = e.lookAndFeel.getTextButtonFont(e.mainButton, e.mainButton.getHeight()).getHeight();
        const float linkFont =
            e.lookAndFeel.getTextButtonFont(e.vendraButton, e.vendraButton.getHeight()).getHeight();
        EXPECT_NEAR(pageFont, 0.6f * static_cast<float>(e.mainButton.getHeight()), 0.01f) << w;
        EXPECT_GT(linkFont, pageFont) << w;
        if (w == 840)
        {
            EXPECT_NEAR(pageFont, 11.4f, 0.01f);  // as before at the reference size
        }
        if (w == 1680)
        {
            EXPECT_GT(pageFont, 16.0f);
            EXPECT_NEAR(pageFont, 2.0f * previousButtonFont, 1.5f);
        }
        previousButtonFont = pageFont;
    }
    EXPECT_EQ(previousFont, 26.0f);
}
