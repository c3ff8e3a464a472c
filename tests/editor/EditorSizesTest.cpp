// The editor at its smallest, reference and largest size: nothing leaves the
// window or hides under the corner resizer, captions and button texts read
// whole, the sequencer's two note columns stand apart, and text grows and
// shrinks with the window without becoming unreadable.
#include "DrawnText.h"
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

/** Every width from the smallest to the largest in steps of 10, at the window's ratio 840:610. */
std::vector<Size> sweepOfSizes()
{
    std::vector<Size> result;
    for (int w = 420; w <= 1680; w += 10)
        result.push_back({ w, (w * 610 + 420) / 840 });
    return result;
}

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

/** What went wrong across many sizes and controls, told as one message with
    the first few cases. */
struct Faults
{
    void add(const juce::String& fault) { list.push_back(fault); }
    bool none() const { return list.empty(); }

    friend std::ostream& operator<<(std::ostream& out, const Faults& faults)
    {
        out << faults.list.size() << " faults";
        for (size_t i = 0; i < faults.list.size() && i < 20; ++i)
            out << "\n  " << faults.list[i];
        return out;
    }

    std::vector<juce::String> list;
};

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
            const auto font = fittedTextFont(captionFont, name, static_cast<float>(b.getWidth()));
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

TEST(EditorSizesTest, ButtonTextsReadWholeAtEveryWidth)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& page = e.mainPanel;
    // The header's link buttons and the page buttons, then the main page's
    // buttons, which are drawn as a bare frame.
    juce::TextButton* const unframed[] = { &e.moreSoundsButton, &e.makerSiteButton, &e.vendraButton,
                                           &e.mainButton,       &e.modMatrixButton, &e.sequencerButton };
    juce::TextButton* const framed[] = { &page.bankLoadButton, &page.bankSaveButton, &page.patchLoadButton,
                                         &page.patchSaveButton, &page.importButton };

    Faults faults;
    const auto check = [&faults](int w, juce::TextButton& button, bool hasFrame)
    {
        const auto text = button.getButtonText();
        const auto where = juce::String(w) + " \"" + text + "\" ";
        const auto drawn = drawnGlyphs(button);
        const auto ink = inkBounds(drawn);
        // Clear of the frame by at least a pixel; the bare buttons keep
        // inside their cell.
        const auto room = button.getLocalBounds().toFloat().reduced(hasFrame ? 2.0f : 1.0f, hasFrame ? 1.0f : 0.0f);
        const float natural = dynamic_cast<juce::LookAndFeel_V2&>(button.getLookAndFeel())
                                  .getTextButtonFont(button, button.getHeight())
                                  .getHeight();

        if (!drawsWhole(drawn, text))
            faults.add(where + "is not drawn whole: " + juce::String(static_cast<int>(drawn.size())) + " glyphs");
        else if (!room.contains(ink))
            faults.add(where + "ink " + ink.toString() + " leaves " + room.toString());
        // Narrowed a little at most, then set smaller, as captions are.
        else if (drawn.front().font.getHorizontalScale() < 0.799f)
            faults.add(where + "squeezed to " + juce::String(drawn.front().font.getHorizontalScale()));
        else if (drawn.front().font.getHeight() < 0.7f * natural)
            faults.add(where + "set at " + juce::String(drawn.front().font.getHeight()) + " of " + juce::String(natural));
    };

    for (const auto& [w, h] : sweepOfSizes())
    {
        e.setSize(w, h);
        for (auto* button : unframed)
            check(w, *button, false);
        for (auto* button : framed)
            check(w, *button, true);
    }
    EXPECT_TRUE(faults.none()) << faults;
}

TEST(EditorSizesTest, DuophonicNameColumnsStandApartInOneSize)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& page = e.arpPanel;
    e.setSize(840, 610);
    std::vector<R> numberCells, keyCells;
    for (int i = 0; i < ArpPanel::stepCount; ++i)
    {
        numberCells.push_back(page.velocitySliders[i].getBounds());
        keyCells.push_back(page.keySliders[i].getBounds());
    }

    // Key and second voice of each row: the rows that ran together, the
    // widest names, ties and rests, and the highest notes.
    const std::pair<int, int> rows[] = { { 14, 19 }, { 16, 25 }, { 19, 34 },  { 88, 88 },
                                         { 128, 0 }, { 0, 128 }, { 110, 127 }, { 1, 12 } };
    setParameter(*f.processor, 125, 1.0f);  // "Mode: Duophonic"
    for (int i = 0; i < ArpPanel::stepCount; ++i)
    {
        setParameter(*f.processor, 256 + i, static_cast<float>(rows[i % 8].first));
        setParameter(*f.processor, 288 + i, static_cast<float>(rows[i % 8].second));
    }
    pumpMessages(150);
    ASSERT_EQ(page.modeBox.getSelectedId(), 2);

    Faults faults;
    for (const auto& [w, h] : sweepOfSizes())
    {
        e.setSize(w, h);
        const float textHeight = e.lookAndFeel3.fontHeight;
        for (int i = 0; i < ArpPanel::stepCount; ++i)
        {
            auto& key = page.keySliders[i];
            auto& second = page.velocitySliders[i];
            const auto keyText = stepNoteText(key.getValue());
            const auto secondText = stepNoteText(second.getValue());
            const auto keyGlyphs = drawnGlyphs(key);
            const auto secondGlyphs = drawnGlyphs(second);
            const auto where = juce::String(w) + " step " + juce::String(i) + " " + keyText + " " + secondText + ": ";
            if (!drawsWhole(keyGlyphs, keyText) || !drawsWhole(secondGlyphs, secondText))
            {
                faults.add(where + "not drawn whole");
                continue;
            }
            const auto keyInk = inkBounds(keyGlyphs) + key.getPosition().toFloat();
            const auto secondInk = inkBounds(secondGlyphs) + second.getPosition().toFloat();
            if (!key.getBounds().toFloat().contains(keyInk) || !second.getBounds().toFloat().contains(secondInk))
                faults.add(where + "ink " + keyInk.toString() + " / " + secondInk.toString() + " leaves its column");

            // A column of its own: apart from the key's name by at least
            // half the text height, as a key and its number are in the
            // other modes.
            const float gap = secondInk.getX() - keyInk.getRight();
            if (gap < 0.5f * textHeight)
                faults.add(where + "only " + juce::String(gap) + " apart");

            // Both columns in one text size, wherever the names have three
            // characters, and that size readable.
            const auto& kf = keyGlyphs.front().font;
            const auto& sf = secondGlyphs.front().font;
            if (keyText.length() <= 3 && secondText.length() <= 3)
            {
                if (kf.getHeight() != sf.getHeight() || kf.getHorizontalScale() != sf.getHorizontalScale())
                    faults.add(where + "set in two sizes");
                if (kf.getHeight() < 0.75f * textHeight || kf.getHorizontalScale() < 0.799f)
                    faults.add(where + "set at " + juce::String(kf.getHeight()) + " x "
                               + juce::String(kf.getHorizontalScale()));
            }
        }
    }
    EXPECT_TRUE(faults.none()) << faults;

    // The other modes keep their columns, and their numbers where they were.
    setParameter(*f.processor, 125, 4.0f);  // "Mode: Simple"
    pumpMessages(150);
    EXPECT_EQ(&page.velocitySliders[0].getLookAndFeel(), &e.lookAndFeel2);
    e.setSize(840, 610);
    for (int i = 0; i < ArpPanel::stepCount; ++i)
    {
        EXPECT_EQ(page.velocitySliders[i].getBounds(), numberCells[(size_t) i]) << i;
        EXPECT_EQ(page.keySliders[i].getBounds(), keyCells[(size_t) i]) << i;
    }
}
