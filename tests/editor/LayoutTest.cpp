/*
 * Checks the editor's layout helpers and the full layout built from them, comparing exact integer
 * rectangles. The split tests cover the helpers that scale sizes, cut a span by count, weights or
 * sizes, shift, shrink and halve spans, and turn span lists into cells or component bounds. The
 * editor tests call computeEditorLayout at the 840 x 610 reference, at half and twice that, and at
 * other heights, and read controls back through two local map lookups. Each test builds its own
 * layouts, so no state passes between tests.
 */
#include "Layout.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;

// Builds a Spans value from brace pairs in their given order, so expected results read as plain
// {start, end} lists.
Spans spans(std::initializer_list<std::pair<int, int>> list)
{
    Spans result;
    for (auto [s, e] : list)
        result.push_back({ s, e });
    return result;
}

// Returns the stored cell for a knob index, or an empty rectangle when there is none, so a missing
// control fails the comparison rather than dereferencing end().
R knobAt(const EditorLayout& layout, int index)
{
    const auto it = layout.knobCells.find(index);
    return it == layout.knobCells.end() ? R() : it->second;
}

// Same lookup for toggleCells; the LFO checks below also use keys of the form base + 1000 * j.
R toggleAt(const EditorLayout& layout, int key)
{
    const auto it = layout.toggleCells.find(key);
    return it == layout.toggleCells.end() ? R() : it->second;
}
} // namespace

//==============================================================================
TEST(LayoutSplitTest, ScaledSizeRoundsThroughFloat)
{
    // The reference width 840 leaves sizes unchanged, while 420 halves and 1680 doubles them, e.g.
    // 244 * 420 / 840 = 122.
    EXPECT_EQ(scaledSize(840, 13), 13);
    EXPECT_EQ(scaledSize(840, 244), 244);
    EXPECT_EQ(scaledSize(420, 13), 7);    // 6.5 rounds up
    EXPECT_EQ(scaledSize(420, 14), 7);
    EXPECT_EQ(scaledSize(420, 244), 122);
    EXPECT_EQ(scaledSize(1680, 13), 26);
    EXPECT_EQ(scaledSize(1680, 50), 100);
    // A zero width scales every size to zero.
    EXPECT_EQ(scaledSize(0, 50), 0);
}

TEST(LayoutSplitTest, SplitsCoverTheirSpanExactly)
{
    // (548 + 603) / 2 = 575 with integer division.
    EXPECT_EQ(spanMidpoint({ 548, 603 }), 575);
    EXPECT_EQ(spanMidpoint({ -3, 0 }), -1);  // truncates toward zero

    // Cuts fall at start + length * i / 3 with integer division: 266 / 3 gives 88, so 376, and 532
    // / 3 gives 177, so 465; neighbours share their ends, so the spans cover the whole range.
    EXPECT_EQ(splitInThree({ 288, 554 }), spans({ { 288, 376 }, { 376, 465 }, { 465, 554 } }));
    EXPECT_EQ(splitInThree({ 0, 2 }), spans({ { 0, 0 }, { 0, 1 }, { 1, 2 } }));
    EXPECT_EQ(splitInThree({ 5, 5 }), spans({ { 5, 5 }, { 5, 5 }, { 5, 5 } }));

    // Cuts use the running weight sum over a total of 15 with truncation: 841 * 9 / 15 = 504.6
    // lands at 504, and the last span takes what remains, 169 pixels.
    EXPECT_EQ(splitByWeights({ 0, 841 }, { 2, 2, 2, 3, 3, 3 }),
              spans({ { 0, 112 }, { 112, 224 }, { 224, 336 }, { 336, 504 }, { 504, 672 }, { 672, 841 } }));
    EXPECT_EQ(splitByWeights({ 252, 590 }, { 1, 6, 6, 6, 1 }),
              spans({ { 252, 268 }, { 268, 370 }, { 370, 471 }, { 471, 573 }, { 573, 590 } }));
    // A zero weight yields an empty span sitting at its neighbour's cut.
    EXPECT_EQ(splitByWeights({ 10, 20 }, { 1, 0, 1 }), spans({ { 10, 15 }, { 15, 15 }, { 15, 20 } }));
    // A weight sum of zero cannot divide; it gives empty spans instead of a crash.
    EXPECT_EQ(splitByWeights({ 10, 20 }, { 0, 0 }), spans({ { 10, 10 }, { 10, 10 } }));
    // No weights gives no spans.
    EXPECT_TRUE(splitByWeights({ 10, 20 }, {}).empty());

    // The thirteen spans are equal cells of length / 13, so 7 each for 100, centred in the span:
    // the 9 spare pixels go 4 before and 5 after.
    const auto thirteen = splitInThirteen({ 0, 100 });
    ASSERT_EQ(thirteen.size(), 13u);
    EXPECT_EQ(thirteen.front(), (Span { 4, 11 }));
    EXPECT_EQ(thirteen.back(), (Span { 88, 95 }));
    // Consecutive spans touch with no gap.
    for (size_t i = 1; i < thirteen.size(); ++i)
        EXPECT_EQ(thirteen[i].start, thirteen[i - 1].end);
    // A span shorter than 13 gives zero-length cells, all at its centre 5 / 2 = 2.
    EXPECT_EQ(splitInThirteen({ 0, 5 }), Spans(13, Span { 2, 2 }));

    // Sizes are laid end to end from zero, so each end is the running sum of sizes.
    EXPECT_EQ(spansFromSizes({ 0, 15, 15, 31 }), spans({ { 0, 0 }, { 0, 15 }, { 15, 30 }, { 30, 61 } }));
    EXPECT_TRUE(spansFromSizes({}).empty());
}

TEST(LayoutSplitTest, PageHelpersShareLeftoversAndShrink)
{
    // The main page's bands at 264 x 193: the zero size takes what is left.
    EXPECT_EQ(splitBySizes({ 61, 193 }, { 13, 0, 13, 15, 13, 15 }),
              spans({ { 61, 74 }, { 74, 137 }, { 137, 150 }, { 150, 165 }, { 165, 178 }, { 178, 193 } }));
    // Two zero sizes split an odd leftover 3 + 4.
    EXPECT_EQ(splitBySizes({ 0, 10 }, { 0, 3, 0 }), spans({ { 0, 3 }, { 3, 6 }, { 6, 10 } }));

    // Shifting moves both ends by the same amount.
    EXPECT_EQ(shiftSpans(spans({ { 1, 2 } }), 3), spans({ { 4, 5 } }));
    // Each span becomes two halves of length / 2 each, so the odd pixel of 7 is dropped.
    EXPECT_EQ(halveSpans(spans({ { 0, 7 } })), spans({ { 0, 3 }, { 3, 6 } }));

    // The main page's button row at width 264 and unit 13.
    auto row = halveSpans(shrinkSpans(splitInThree({ 0, 264 }), 13 / 2));
    // shrinkSpans takes amount / 2 from the start and the rest from the end: 6 trims {0, 88} to
    // {3, 85}, halving gives {3, 44} and {44, 85}, and a shrink of 1 trims only the ends, giving
    // {3, 43} and {44, 84}.
    row = shrinkSpans(row, 1);
    EXPECT_EQ(row, spans({ { 3, 43 }, { 44, 84 }, { 91, 131 }, { 132, 172 }, { 179, 219 }, { 220, 260 } }));
}

TEST(LayoutSplitTest, GridsOrderCellsAndPlaceComponents)
{
    const auto columns = spans({ { 0, 10 }, { 10, 30 } });
    const auto rows = spans({ { 5, 6 }, { 6, 9 } });
    // Each cell takes its x range from a column span and its y range from a row span; gridByRows
    // walks each row across the columns, and gridByColumns walks down each column.
    EXPECT_EQ(gridByRows(columns, rows), (Cells { R(0, 5, 10, 1), R(10, 5, 20, 1), R(0, 6, 10, 3), R(10, 6, 20, 3) }));
    EXPECT_EQ(gridByColumns(columns, rows),
              (Cells { R(0, 5, 10, 1), R(0, 6, 10, 3), R(10, 5, 20, 1), R(10, 6, 20, 3) }));

    juce::Component a, b;
    // A null pointer skips its cell, so b takes the third cell rather than the second.
    placeComponents({ R(1, 2, 3, 4), R(5, 6, 7, 8), R(9, 9, 9, 9) }, { &a, nullptr, &b });
    EXPECT_EQ(a.getBounds(), R(1, 2, 3, 4));
    EXPECT_EQ(b.getBounds(), R(9, 9, 9, 9));
    placeComponents({ R(0, 0, 1, 1), R(2, 2, 2, 2) }, { &a });  // fewer components: the rest is ignored
    EXPECT_EQ(a.getBounds(), R(0, 0, 1, 1));

    // The cell is centred horizontally on the first argument: 627 - 62 / 2 = 596 and 28 - 50 / 2 =
    // 3.
    EXPECT_EQ(knobCell(627, 54, 50, 30), R(596, 29, 62, 80));
    EXPECT_EQ(knobCell(28, 521, 40, 30), R(3, 501, 50, 70));
}

//==============================================================================
TEST(LayoutEditorTest, ReferenceSizeMatchesTheTable)
{
    const auto l = computeEditorLayout(840, 610);

    EXPECT_EQ(l.unit, 13);
    EXPECT_EQ(l.sectionFontHeight, 14);
    EXPECT_EQ(l.captionFontSize, 13);
    EXPECT_EQ(l.fontHeight, 13.0f);
    EXPECT_EQ(l.smallFontHeight, 11.0f);

    // Left sections start at x = -2 and right ones at 596, stacked below y = 120 with heights 71
    // then 90; the top right section spans y 0 to 120.
    const R sections[9] = { { -2, 120, 248, 71 }, { -2, 191, 248, 90 }, { -2, 281, 248, 90 },
                            { -2, 371, 248, 90 }, { 596, 0, 246, 120 }, { 596, 120, 246, 71 },
                            { 596, 191, 246, 90 }, { 596, 281, 246, 90 }, { 596, 371, 246, 90 } };
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(l.sections[i], sections[i]) << "section " << i;

    // FILTER
    EXPECT_EQ(knobAt(l, 28), R(596, 29, 62, 80));
    // These knobs sit 61 pixels apart, in cells 5 pixels lower than knob 28's larger cell.
    EXPECT_EQ(knobAt(l, 29), R(663, 24, 50, 70));
    EXPECT_EQ(knobAt(l, 30), R(724, 24, 50, 70));
    EXPECT_EQ(knobAt(l, 31), R(785, 24, 50, 70));
    EXPECT_EQ(l.filterTypeArea, R(678, 88, 82, 19));
    EXPECT_EQ(l.filterTypeBox, R(681, 89, 78, 17));

    // OUTPUT
    EXPECT_EQ(toggleAt(l, 127), R(609, 146, 77, 18));
    EXPECT_EQ(toggleAt(l, 115), R(609, 170, 77, 18));
    EXPECT_EQ(knobAt(l, 78), R(699, 135, 50, 70));
    EXPECT_EQ(knobAt(l, 74), R(771, 130, 62, 80));

    // Envelopes
    const int envelopes[3][4] = { { 57, 58, 59, 60 }, { 22, 23, 24, 25 }, { 18, 19, 20, 21 } };
    // The three envelope rows share these x positions and step down 90 pixels, one section height.
    const int xs[4] = { 602, 663, 724, 785 };
    for (int e = 0; e < 3; ++e)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(knobAt(l, envelopes[e][k]), R(xs[k], 216 + 90 * e, 50, 70)) << envelopes[e][k];

    // LFOs, each 90 pixels below the one before
    for (int k = 0; k < 3; ++k)
    {
        // LFO k owns keys base to base + 4 plus four toggles keyed base + 1000 * j, stacked 15
        // pixels apart.
        const int base = 33 + 9 * k;
        const int dy = 90 * k;
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(toggleAt(l, base + 1000 * j), R(11, 212 + 15 * j + dy, 47, 15));
        EXPECT_EQ(knobAt(l, base + 1), R(58, 211 + dy, 62, 80));
        EXPECT_EQ(knobAt(l, base + 2), R(126, 201 + dy, 50, 70));
        EXPECT_EQ(knobAt(l, base + 3), R(189, 201 + dy, 50, 70));
        EXPECT_EQ(toggleAt(l, base + 4), R(120, 257 + dy, 63, 18));
        EXPECT_EQ(l.resetButtons[(size_t) k], R(183, 257 + dy, 63, 18));
    }

    // Centre
    EXPECT_EQ(l.centreFrame, R(257, 214, 328, 224));
    // These widths of 88, 87 and 89 follow the {288, 554} split checked above.
    EXPECT_EQ(l.pageButtons[0], R(288, 214, 88, 19));
    EXPECT_EQ(l.pageButtons[1], R(377, 214, 87, 19));
    EXPECT_EQ(l.pageButtons[2], R(465, 214, 89, 19));
    // This is the 264 x 193 page that the page-helper test above uses.
    EXPECT_EQ(l.pageArea, R(289, 237, 264, 193));
    EXPECT_EQ(l.arpPageArea, R(260, 237, 322, 193));

    // Header
    EXPECT_EQ(l.headerStrip, R(252, 126, 338, 24));
    // These widths come from the {252, 590} weighted split checked above.
    EXPECT_EQ(l.linkRow, (Cells { R(252, 162, 16, 23), R(268, 162, 102, 23), R(370, 162, 101, 23),
                                  R(471, 162, 102, 23), R(573, 162, 17, 23) }));

    // Bottom
    EXPECT_EQ(l.keyboardButton, R(0, 461, 124, 20));
    EXPECT_EQ(l.effectsButton, R(124, 461, 124, 20));
    EXPECT_EQ(l.keyboardPanel, R(0, 481, 840, 129));
    // These x positions and widths come from the {0, 841} weighted split checked above.
    const int ex[6] = { 0, 112, 224, 336, 504, 672 };
    const int ew[6] = { 112, 112, 112, 168, 168, 169 };
    ASSERT_EQ(l.effectSections.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(l.effectSections[i], R(ex[i], 481, ew[i], 129));
    EXPECT_EQ(toggleAt(l, 119), R(84, 483, 28, 19));
    // Effect knob cells end with their caption (51 pixels), so the lower row
    // stays inside the window.
    EXPECT_EQ(knobAt(l, 97), R(3, 501, 50, 51));
    EXPECT_EQ(knobAt(l, 98), R(59, 501, 50, 51));
    EXPECT_EQ(knobAt(l, 99), R(3, 555, 50, 51));
    EXPECT_EQ(knobAt(l, 100), R(59, 555, 50, 51));
    // Listed in grid order, so 84 takes the fifth cell and 83 the sixth; columns are 56 pixels
    // apart and the rows 54.
    const int phaser[6] = { 79, 80, 81, 82, 84, 83 };
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ(knobAt(l, phaser[j]), R(339 + 56 * (j % 3), j < 3 ? 501 : 555, 50, 51)) << phaser[j];
    // REVERB spreads its knobs over what the 18-pixel resizer leaves.
    EXPECT_EQ(l.resizer, R(822, 592, 18, 18));
    // Columns here are only 50 pixels apart.
    const int reverb[6] = { 91, 92, 93, 95, 96, 94 };
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ(knobAt(l, reverb[j]), R(672 + 50 * (j % 3), j < 3 ? 501 : 555, 50, 51)) << reverb[j];

    // Every effect knob has a cell of the normal size; controls edited elsewhere have none.
    for (int index : { 101, 102, 103, 104, 106, 107, 108, 109, 85, 86, 87, 88, 89, 90 })
        EXPECT_EQ(knobAt(l, index).getWidth(), 50) << index;
    for (int index : { 71, 72, 73, 125 })
        EXPECT_EQ(l.knobCells.count(index), 0u);
    EXPECT_EQ(l.toggleCells.count(114), 0u);
    EXPECT_EQ(l.knobCells.size(), 57u);   // the 61 knobs less the four edited on the sequencer page
    EXPECT_EQ(l.toggleCells.size(), 23u); // 12 switches less 114, and 12 shape buttons
}

TEST(LayoutEditorTest, ScalesFromHalfToTwiceTheReference)
{
    // At half size the unit and fonts shrink with the width.
    const auto half = computeEditorLayout(420, 305);
    EXPECT_EQ(half.unit, 7);
    EXPECT_EQ(half.sectionFontHeight, 7);
    EXPECT_EQ(half.sections[0], R(-2, 60, 126, 36));
    EXPECT_EQ(half.sections[4].getX(), 298);
    EXPECT_EQ(knobAt(half, 28), R(298, 15, 31, 40));
    EXPECT_EQ(half.pageArea, R(145, 119, 132, 97));
    EXPECT_EQ(half.arpPageArea, R(131, 119, 160, 97));
    EXPECT_EQ(half.keyboardPanel, R(0, 241, 420, 64));

    const auto twice = computeEditorLayout(1680, 1220);
    EXPECT_EQ(twice.unit, 26);
    EXPECT_EQ(twice.sectionFontHeight, 28);
    EXPECT_EQ(knobAt(twice, 28), R(1192, 58, 125, 160));
    EXPECT_EQ(twice.pageArea, R(578, 475, 526, 385));
    EXPECT_EQ(twice.keyboardPanel, R(0, 962, 1680, 258));
}

TEST(LayoutEditorTest, OnlyTheBottomStripFollowsTheHeight)
{
    const auto reference = computeEditorLayout(840, 610);
    // Only the height differs from the reference.
    const auto taller = computeEditorLayout(840, 700);

    // The 90 extra pixels all go to the bottom strip, 129 becoming 219.
    EXPECT_EQ(taller.keyboardPanel, R(0, 481, 840, 219));
    // The effect knob rows spread out, from 501 and 555 to 530 and 622.
    EXPECT_EQ(knobAt(taller, 97).getY(), 530);
    EXPECT_EQ(knobAt(taller, 99).getY(), 622);

    // Everything above the bottom strip keeps its reference geometry.
    EXPECT_EQ(taller.sections, reference.sections);
    EXPECT_EQ(taller.centreFrame, reference.centreFrame);
    EXPECT_EQ(taller.pageArea, reference.pageArea);
    EXPECT_EQ(knobAt(taller, 28), knobAt(reference, 28));

    // A window with no room below the columns gets an empty bottom strip.
    EXPECT_EQ(computeEditorLayout(840, 400).keyboardPanel.getHeight(), 0);
}
