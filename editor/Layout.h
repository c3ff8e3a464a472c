#pragma once

// Editor geometry. Every position follows from the editor's width against the
// reference width 840; only the bottom strip takes the height that is left.
// All functions here are pure: they compute rectangles and never touch a
// component, except placeComponents, which only sets bounds.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <map>
#include <vector>

/** One cell along an axis: from start up to (not including) end. */
struct Span
{
    int start = 0;
    int end = 0;

    int extent() const noexcept { return end - start; }
    bool operator==(const Span& other) const noexcept { return start == other.start && end == other.end; }
    bool operator!=(const Span& other) const noexcept { return !(*this == other); }
};

using Spans = std::vector<Span>;
using Cells = std::vector<juce::Rectangle<int>>;

/** The reference width 840 scaled to the editor's width: int(float(w * k) / 840 + 0.5). */
int scaledSize(int editorWidth, int k) noexcept;

int spanMidpoint(Span span) noexcept;

/** Thirds; the last one ends exactly at the span's end. */
Spans splitInThree(Span span);

/** One span per weight, in proportion to the weights, covering the span exactly.
    A weight sum of zero or less gives empty spans at the start. */
Spans splitByWeights(Span span, std::vector<int> weights);

/** Thirteen spans of equal extent; the leftover is shared out before and after the row. */
Spans splitInThirteen(Span span);

/** Consecutive spans from 0, one per size. */
Spans spansFromSizes(std::vector<int> sizes);

/** Consecutive spans from the span's start, one per size; zero sizes share what the others leave. */
Spans splitBySizes(Span span, std::vector<int> sizes);

/** Every (s, e) becomes (s + m / 2, e + m / 2 - m). */
Spans shrinkSpans(Spans spans, int margin);

/** Every (s, e) becomes (s + d, e + d). */
Spans shiftSpans(Spans spans, int distance);

/** Every span becomes its two halves: (s, s + (e - s) / 2) and (s + (e - s) / 2, s + 2 * ((e - s) / 2)). */
Spans halveSpans(Spans spans);

/** One rectangle per (column, row), row by row. */
Cells gridByRows(Spans columns, Spans rows);

/** One rectangle per (column, row), column by column. */
Cells gridByColumns(Spans columns, Spans rows);

/** Component i gets cell i; a null entry leaves its cell empty. Extra entries of
    either list are ignored. */
void placeComponents(Cells cells, std::vector<juce::Component*> components);

/** A knob of size s centred at (cx, cy) with its caption strip below:
    (cx - 5s / 8, cy - s / 2, 5s / 4, s + captionHeight). */
juce::Rectangle<int> knobCell(int cx, int cy, int size, int captionHeight) noexcept;

/** Every rectangle of the editor window for one size. The editor's resized()
    applies it to its controls; painting reads the section frames from it. */
struct EditorLayout
{
    int unit = 1;                  // scaled(13)
    int sectionFontHeight = 1;     // scaled(14)
    int captionFontSize = 12;      // KorvaniLookAndFeel::fontSize
    float fontHeight = 2.0f;       // KorvaniLookAndFeel2::fontHeight
    float smallFontHeight = 2.0f;  // KorvaniLookAndFeel2::smallFontHeight
    float menuFontHeight = 12.0f;  // KorvaniLookAndFeel::popupFontHeight of every look-and-feel

    // The corner resizer in the bottom-right corner, a square that grows with
    // the window. No control lies under it.
    juce::Rectangle<int> resizer;

    // 0..3 the left column (header block, LFO 1..3), 4..8 the right column
    // (FILTER, OUTPUT, MOD, FILTER and AMP ENVELOPE).
    std::array<juce::Rectangle<int>, 9> sections;

    juce::Rectangle<int> filterTypeArea;
    juce::Rectangle<int> filterTypeBox;

    // Knob cells by engine index (every placed knob of the side columns and effect strip).
    std::map<int, juce::Rectangle<int>> knobCells;
    // Toggle cells by toggle key: switches by engine index, LFO shape buttons by
    // engine index + 1000 * choice.
    std::map<int, juce::Rectangle<int>> toggleCells;
    std::array<juce::Rectangle<int>, 3> resetButtons;

    juce::Rectangle<int> centreFrame;
    std::array<juce::Rectangle<int>, 3> pageButtons;  // MAIN, MOD MATRIX, SEQUENCER
    juce::Rectangle<int> pageArea;                    // MainPanel and ModMatrixPanel
    juce::Rectangle<int> arpPageArea;                 // ArpPanel, wider on both sides

    juce::Rectangle<int> headerStrip;
    Cells linkRow;  // five cells; 1..3 hold the link buttons

    juce::Rectangle<int> keyboardButton;
    juce::Rectangle<int> effectsButton;
    juce::Rectangle<int> keyboardPanel;
    Cells effectSections;  // DRIVE, EQ 1, EQ 2, PHASER/CHORUS, DELAY, REVERB
    // Room the keyboard leaves at the strip's right end, so that its scroll
    // button stays clear of the resizer.
    int keyboardRightMargin = 0;
};

EditorLayout computeEditorLayout(int width, int height);
