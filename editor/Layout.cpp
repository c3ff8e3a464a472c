/*
 * Turns the window's width and height into the rectangles of every section, knob, toggle, button
 * and page of the editor. Sizes are reference pixel values at an 840-pixel-wide window, scaled
 * from the width alone by scaledSize; the height only sets the resizer's place and the bottom
 * strip's depth. Spans are start/end pairs that the split, shrink, shift and halve helpers cut up.
 * gridByRows or gridByColumns then cross two span lists into cells, whose order decides which
 * component or index each cell goes to. computeEditorLayout fills one EditorLayout in a single
 * pass, and later blocks read the column sections placed first.
 */
#include "Layout.h"

#include "KorvaniLookAndFeel.h"

#include <algorithm>
#include <cstdint>

// Rounds half up for non-negative products: at width 840 each k comes back unchanged, and at width
// 1260, k = 13 gives 19.5, so 20.
int scaledSize(int editorWidth, int k) noexcept
{
    // The float step matters: it is how the reference sizes round at every width.
    return static_cast<int>(static_cast<float>(editorWidth * k) / 840.0f + 0.5f);
}

int spanMidpoint(Span span) noexcept
{
    // Truncates: {10, 15} gives 12.
    return (span.start + span.end) / 2;
}

Spans splitInThree(Span span)
{
    const int extent = span.extent();
    // Boundaries sit at start + k * extent / 3 and the last span ends at span.end, so the spans
    // are contiguous and the last takes the remainder: {0, 10} gives {0,3}, {3,6}, {6,10}.
    Spans result;
    result.reserve(3);
    for (int k = 0; k < 3; ++k)
        result.push_back({ span.start + k * extent / 3, k == 2 ? span.end : span.start + (k + 1) * extent / 3 });
    return result;
}

Spans splitByWeights(Span span, std::vector<int> weights)
{
    // The total and extent * sum below are 64-bit, so large weights or spans don't overflow before
    // the division.
    std::int64_t total = 0;
    for (int w : weights)
        total += w;

    Spans result;
    result.reserve(weights.size());
    // A zero or negative total gives one empty span at span.start per weight instead of a division
    // by zero.
    if (total <= 0)
    {
        result.assign(weights.size(), Span { span.start, span.start });
        return result;
    }

    const std::int64_t extent = span.extent();
    std::int64_t sum = 0;
    int bound = span.start;
    for (size_t k = 0; k < weights.size(); ++k)
    {
        sum += weights[k];
        // Each boundary is the cumulative weight's share of the extent, truncated, and the last is
        // pinned to span.end. For {0, 100} with weights {1, 6, 6, 6, 1}, the total is 20 and the
        // boundaries are 5, 35, 65, 95 and 100; a zero weight gives an empty span.
        const int next = k + 1 == weights.size() ? span.end
                                                 : span.start + static_cast<int>(extent * sum / total);
        result.push_back({ bound, next });
        bound = next;
    }
    return result;
}

Spans splitInThirteen(Span span)
{
    const int extent = span.extent();
    // All thirteen spans are q = extent / 13 wide, and the leftover r is split around them with
    // the smaller half in front: extent 100 gives q = 7 and r = 9, so they start 4 pixels in and
    // end 5 before span.end.
    const int q = extent / 13;
    const int r = extent - 13 * q;
    Spans result;
    result.reserve(13);
    int start = span.start + r / 2;
    for (int k = 0; k < 13; ++k)
    {
        result.push_back({ start, start + q });
        start += q;
    }
    return result;
}

// The spans are relative to 0, ready for shiftSpans.
Spans spansFromSizes(std::vector<int> sizes)
{
    Spans result;
    result.reserve(sizes.size());
    int start = 0;
    for (int s : sizes)
    {
        result.push_back({ start, start + s });
        start += s;
    }
    return result;
}

Spans splitBySizes(Span span, std::vector<int> sizes)
{
    int fixed = 0;
    int zeros = 0;
    for (int s : sizes)
    {
        fixed += s;
        if (s == 0)
            ++zeros;
    }
    const int rest = span.extent() - fixed;

    Spans result;
    result.reserve(sizes.size());
    int start = span.start;
    int k = 0;
    for (int s : sizes)
    {
        int size = s;
        if (s == 0)
        {
            ++k;
            // Entries of 0 share what the fixed sizes leave, and taking differences of rest * k /
            // zeros makes the shares add up to exactly rest: extent 100 with sizes {20, 0, 29, 0}
            // leaves 51, split 25 and 26. With no zero entry this line never runs, so nothing
            // divides by zero.
            size = rest * k / zeros - rest * (k - 1) / zeros;
        }
        result.push_back({ start, start + size });
        start += size;
    }
    return result;
}

Spans shrinkSpans(Spans spans, int margin)
{
    // Each span loses margin pixels, margin / 2 at the start and the rest at the end: margin 5
    // takes 2 and 3.
    for (auto& s : spans)
        s = { s.start + margin / 2, s.end + margin / 2 - margin };
    return spans;
}

Spans shiftSpans(Spans spans, int distance)
{
    for (auto& s : spans)
        s = { s.start + distance, s.end + distance };
    return spans;
}

Spans halveSpans(Spans spans)
{
    Spans result;
    result.reserve(spans.size() * 2);
    for (const auto& s : spans)
    {
        // Both halves are extent / 2 wide, so an odd pixel is dropped: {0, 7} gives {0, 3} and {3,
        // 6}.
        const int half = s.extent() / 2;
        result.push_back({ s.start, s.start + half });
        result.push_back({ s.start + half, s.start + 2 * half });
    }
    return result;
}

// Row-major: cell index is row * columns.size() + column; gridByColumns below gives the transpose.
Cells gridByRows(Spans columns, Spans rows)
{
    Cells result;
    result.reserve(columns.size() * rows.size());
    for (const auto& row : rows)
        for (const auto& column : columns)
            result.emplace_back(column.start, row.start, column.extent(), row.extent());
    return result;
}

Cells gridByColumns(Spans columns, Spans rows)
{
    Cells result;
    result.reserve(columns.size() * rows.size());
    for (const auto& column : columns)
        for (const auto& row : rows)
            result.emplace_back(column.start, row.start, column.extent(), row.extent());
    return result;
}

void placeComponents(Cells cells, std::vector<juce::Component*> components)
{
    const size_t n = std::min(cells.size(), components.size());
    // Pairs by index up to the shorter list; a null component still uses its cell, so later
    // components keep their places.
    for (size_t i = 0; i < n; ++i)
        if (components[i] != nullptr)
            components[i]->setBounds(cells[i]);
}

juce::Rectangle<int> knobCell(int cx, int cy, int size, int captionHeight) noexcept
{
    // Size 40 with caption 30 at (100, 50) gives x 75, y 30, width 50, height 70.
    return { cx - 5 * size / 8, cy - size / 2, 5 * size / 4, size + captionHeight };
}

namespace
{
// A row of four knobs spread over a section: the gaps are a quarter of what
// the knobs leave, and the row is centred.
void placeRowOfFour(EditorLayout& layout, juce::Rectangle<int> area, int centreY, const int (&indices)[4],
                    int bigIndex, int normal, int big, int caption, int raise)
{
    // Four knobs and three gaps fill the width less one gap, split on both sides: width 244 with
    // normal 40 gives gap 21 and centres 30, 91, 152 and 213 pixels in. A big knob keeps the same
    // centre.
    const int gap = (area.getWidth() - 4 * normal) / 4;
    int cx = area.getX() + (area.getWidth() - 3 * gap - 4 * normal) / 2 + normal / 2;
    for (int index : indices)
    {
        if (index == bigIndex)
            layout.knobCells[index] = knobCell(cx, centreY, big, caption);
        else
            layout.knobCells[index] = knobCell(cx, centreY, normal, caption).translated(0, -raise);
        cx += normal + gap;
    }
}
} // namespace

EditorLayout computeEditorLayout(int w, int h)
{
    const auto scaled = [w](int k) { return scaledSize(w, k); };

    EditorLayout layout;
    // At width 840: u = 13, B = 50 for big knobs, N = 40 for normal ones, L = 30 for captions.
    const int u = scaled(13);
    const int B = scaled(50);
    const int N = scaled(40);
    const int L = scaled(30);

    layout.unit = u;
    layout.sectionFontHeight = scaled(14);
    layout.captionFontSize = u;
    layout.fontHeight = static_cast<float>(u);
    // Integer 11/13 of the unit: 11 at u = 13, 16 at u = 20.
    layout.smallFontHeight = static_cast<float>(11 * u / 13);
    layout.menuFontHeight = popupMenuFontHeight(u);
    {
        const int r = scaled(18);
        layout.resizer = { w - r, h - r, r, r };
        layout.keyboardRightMargin = r;
    }

    // Side columns. The left one reaches two pixels past the left edge and the
    // right one two pixels past the right edge, so their outer frames stay hidden.
    {
        // Starting at scaled(120), the right column's first height, lines sections 0 and 5 up;
        // both are scaled(71) tall.
        const int heights[4] = { scaled(71), scaled(90), scaled(90), scaled(90) };
        int y = scaled(120);
        for (int i = 0; i < 4; ++i)
        {
            layout.sections[(size_t) i] = { -2, y, scaled(244) + 4, heights[i] };
            y += heights[i];
        }
    }
    {
        const int heights[5] = { scaled(120), scaled(71), scaled(90), scaled(90), scaled(90) };
        int y = 0;
        for (int i = 0; i < 5; ++i)
        {
            layout.sections[(size_t) (4 + i)] = { w - scaled(244), y, scaled(244) + 2, heights[i] };
            y += heights[i];
        }
    }
    const auto& s0 = layout.sections[0];
    const auto& s3 = layout.sections[3];
    const auto& s4 = layout.sections[4];

    // FILTER: cutoff big, the other three raised a little; the type box below.
    {
        // The knobs are centred in the upper nine tenths: height 120 gives a centre 54 below the
        // top.
        const int ha = s4.getHeight() - s4.getHeight() / 10;
        placeRowOfFour(layout, s4, s4.getY() + ha / 2, { 28, 29, 30, 31 }, 28, N, B, L, N / 4);

        // The type area ends u above the section's bottom and is at most 1.5 u tall: at height 120
        // and u = 13 it spans 88 to 107 below the top.
        const int hh = s4.getHeight() - std::min(s4.getHeight(), u);
        const int t = std::min(hh, 3 * u / 2);
        const juce::Rectangle<int> a { s4.getX() + s4.getWidth() / 3, s4.getY() + hh - t, s4.getWidth() / 3, t };
        layout.filterTypeArea = a;
        // One pixel inside the area, plus scaled(2) more on the left, clamped at 0 for tiny
        // windows.
        layout.filterTypeBox = { a.getX() + scaled(2) + 1, a.getY() + 1,
                                 std::max(0, std::max(0, a.getWidth() - scaled(2)) - 2),
                                 std::max(0, a.getHeight() - 2) };
    }

    // OUTPUT: two switches stacked on the left, glide and volume to their right.
    {
        const auto& s5 = layout.sections[5];
        const int ax = s5.getX() + std::min(u, s5.getWidth());
        const int aw = s5.getWidth() - std::min(u, s5.getWidth());
        const int t = aw / 3;
        const int m = static_cast<int>(u * 0.7);
        // At section height 71 and u = 13: m = 9, top 26, H = 36, half 18, so toggle 127 spans 26
        // to 44 and toggle 115 spans 50 to 68 below the section's top.
        const int top = s5.getY() + s5.getHeight() / 4 + m;
        const int H = std::max(0, s5.getHeight() - s5.getHeight() / 4 - 2 * m);
        const int half = H / 2;
        layout.toggleCells[127] = { ax, top, t, half };
        layout.toggleCells[115] = { ax, top + half + half / 3, t, half };
        const int cy = s5.getY() + s5.getHeight() / 2;
        layout.knobCells[78] = knobCell(ax + t + t / 2, cy, N, L);
        layout.knobCells[74] = knobCell(ax + 2 * t + (aw - 2 * t) / 2, cy, B, L);
    }

    // Envelopes: attack, decay, sustain, release.
    {
        // A bigIndex of -1 matches no index, so all four knobs are normal and unraised.
        const int rows[3][4] = { { 57, 58, 59, 60 }, { 22, 23, 24, 25 }, { 18, 19, 20, 21 } };
        for (int i = 0; i < 3; ++i)
        {
            const auto& s = layout.sections[(size_t) (6 + i)];
            placeRowOfFour(layout, s, s.getY() + s.getHeight() / 2, rows[i], -1, N, B, L, 0);
        }
    }

    // LFOs: shape buttons on the left, rate, then skew and fade-in above the
    // Sync and Reset toggles.
    for (int k = 0; k < 3; ++k)
    {
        const auto& s = layout.sections[(size_t) (1 + k)];
        // Bases 33, 42 and 51: base and base + 1000, 2000, 3000 are the shape buttons, base + 1 to
        // base + 3 the knobs, base + 4 the sync toggle.
        const int base = 33 + 9 * k;
        const int ax = s.getX() + std::min(u, s.getWidth());
        const int aw = s.getWidth() - std::min(u, s.getWidth());

        // At height 90 and u = 13: h6 = 15, m = 6, b = 15, so the four buttons cover 21 to 81
        // below the top.
        const int c = aw / 5;
        const int h6 = s.getHeight() / 6;
        const int m = static_cast<int>(u * 0.5);
        const int H = std::max(0, s.getHeight() - h6 - 2 * m);
        const int b = H / 4;
        for (int j = 0; j < 4; ++j)
            layout.toggleCells[base + 1000 * j] = { ax, s.getY() + h6 + m + j * b, c, b };

        const int rx = ax + c;
        const int t = (aw - c) / 3;
        layout.knobCells[base + 1] = knobCell(rx + t / 2, s.getY() + s.getHeight() / 2, B, L);

        const int bx = rx + t;
        const int bw = (aw - c) - t;
        const int h3 = s.getHeight() / 3;
        // Centred in the bottom third: at height 90, th = 18 and ty is 66 below the top.
        const int th = 5 * b / 4;
        const int ty = s.getY() + s.getHeight() - h3 + (h3 - th) / 2;
        layout.toggleCells[base + 4] = { bx, ty, bw / 2, th };
        layout.resetButtons[(size_t) k] = { bx + bw / 2, ty, bw - bw / 2, th };

        const int cy = s.getY() + (s.getHeight() - h3) / 2;
        layout.knobCells[base + 2] = knobCell(bx + t / 2, cy, N, L);
        layout.knobCells[base + 3] = knobCell(bx + t + (bw - t) / 2, cy, N, L);
    }

    // The page area between the columns.
    const juce::Rectangle<int> c0 { s0.getRight(), s0.getBottom(), s4.getX() - s0.getRight(),
                                    s3.getBottom() - s0.getBottom() };
    {
        // Both insets come from the width: dx a thirtieth, dy a fifteenth.
        const int dx = c0.getWidth() / 30;
        const int dy = c0.getWidth() / 15;
        const juce::Rectangle<int> f { c0.getX() + dx, c0.getY() + dy, std::max(0, c0.getWidth() - 2 * dx),
                                       std::max(0, c0.getHeight() - 2 * dy) };
        layout.centreFrame = f;

        const int px = f.getWidth() / 10;
        const juce::Rectangle<int> p { f.getX() + px, f.getY(), std::max(0, f.getWidth() - 2 * px),
                                       std::max(0, f.getHeight() - 13 * u / 20) };

        const int bh = std::min(p.getHeight(), 3 * u / 2);
        // The split runs a pixel past the block on each side and the middle third is narrowed a
        // pixel at each end, leaving a one-pixel gap on each side of the middle button.
        auto thirds = splitInThree({ p.getX() - 1, p.getX() - 1 + std::max(0, p.getWidth() + 2) });
        thirds[1] = { thirds[1].start + 1, thirds[1].end - 1 };
        const auto buttons = gridByRows(thirds, { { f.getY(), f.getY() + bh } });
        for (size_t i = 0; i < 3; ++i)
            layout.pageButtons[i] = buttons[i];

        const int gap = std::min(p.getHeight() - bh, scaled(4));
        const int y = f.getY() + bh + gap;
        const int height = (p.getHeight() - bh) - gap;
        layout.pageArea = { p.getX(), y, p.getWidth(), height };
        // a = f.width / 11 never exceeds px = f.width / 10, so this wider area stays inside the
        // frame.
        const int a = f.getWidth() / 11;
        layout.arpPageArea = { p.getX() - a, y, std::max(0, p.getWidth() + 2 * a), height };
    }

    // Header band beside section 0: the grille strip above the link buttons.
    {
        const int e = scaled(6);
        const int h0 = s0.getHeight();
        const int hb = h0 / 2;
        layout.headerStrip = { c0.getX() + e, s0.getY() + e, std::max(0, c0.getWidth() - 2 * e),
                               std::max(0, h0 - hb - 2 * e) };
        const juce::Rectangle<int> row { c0.getX() + e, s0.getY() + h0 - hb + e, std::max(0, c0.getWidth() - 2 * e),
                                         std::max(0, hb - 2 * e) };
        // A 100-pixel row splits at 5, 35, 65 and 95: three equal cells between two narrow ones.
        layout.linkRow = gridByRows(splitByWeights({ row.getX(), row.getRight() }, { 1, 6, 6, 6, 1 }),
                                    { { row.getY(), row.getBottom() } });
    }

    // KEYBOARD / EFFECTS under the left column, then the bottom strip.
    {
        const int y = s3.getBottom();
        const int w3 = s3.getWidth();
        // These start at x 0, not at the section's -2; the effects button gets the odd pixel.
        layout.keyboardButton = { 0, y, w3 / 2, scaled(20) };
        layout.effectsButton = { w3 / 2, y, w3 - w3 / 2, scaled(20) };
    }

    const int by = s3.getBottom() + scaled(20);
    const int eh = std::max(0, h - by);
    // The six effect sections split the width plus one pixel by weights 2, 2, 2, 3, 3, 3: at width
    // 840 the boundaries are 112, 224, 336, 504, 672 and 841.
    layout.keyboardPanel = { 0, by, w, eh };
    // The span runs one pixel past the window so the last frame stays hidden.
    layout.effectSections = gridByRows(splitByWeights({ 0, w + 1 }, { 2, 2, 2, 3, 3, 3 }), { { by, by + eh } });

    {
        static const int switches[6] = { 119, 120, 121, 116, 117, 118 };
        // Each list is in placement order: its first half fills the upper row, the rest the lower.
        static const std::vector<int> knobs[6] = {
            { 97, 98, 99, 100 },
            { 101, 102, 103, 104 },
            { 106, 107, 108, 109 },
            { 79, 80, 81, 82, 84, 83 },
            { 85, 86, 87, 88, 89, 90 },
            { 91, 92, 93, 95, 96, 94 },
        };
        const auto rows = splitByWeights({ by, by + eh }, { 2, 8, 8, 1 });
        const int rowY[2] = { spanMidpoint(rows[1]), spanMidpoint(rows[2]) };

        for (size_t i = 0; i < 6; ++i)
        {
            const auto& e = layout.effectSections[i];
            // 19 by 28 at u = 13.
            const int th = 3 * u / 2;
            const int tw = 3 * th / 2;
            // The last section runs a pixel past the window; its switch does not.
            layout.toggleCells[switches[i]] = { std::min(e.getRight(), w) - tw, by + u / 6, tw, th };

            // The knobs share what the resizer leaves of the section's width,
            // and each cell ends with its caption, so that both rows stay
            // inside the window.
            const int width = std::min(e.getRight(), layout.resizer.getX()) - e.getX();
            const int n = static_cast<int>(knobs[i].size());
            const int perRow = n / 2;
            // Each knob is centred in an equal share of the width: the first section at width 840
            // is 112 wide, so gap 16, step 56, centres 28 and 84.
            const int gap = (width - perRow * N) / perRow;
            const int step = N + gap;
            for (int j = 0; j < n; ++j)
            {
                const int column = j % perRow;
                auto cell = knobCell(e.getX() + column * step + step / 2, rowY[j / perRow], N, L);
                // knobDrawnHeight of the cell's width (5N/4) sizes the cell to hold exactly the
                // knob and its caption.
                layout.knobCells[knobs[i][(size_t) j]] = cell.withHeight(knobDrawnHeight(cell.getWidth(), u));
            }
        }
    }

    return layout;
}
