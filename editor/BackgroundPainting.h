#pragma once

// The editor window's background: everything that is not a control. It holds
// no state; all positions come from the rectangles of the last layout.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

/** What the background paint reads from the editor. */
struct EditorBackground
{
    int width = 0;   // the editor's width
    int unit = 1;    // the layout unit
    juce::Font sectionFont;
    std::array<juce::Rectangle<int>, 9> sections;
    juce::StringArray captions;  // 15: sections 0..8, then the six effect sections
    juce::Rectangle<int> headerStrip;
    juce::Rectangle<int> centreFrame;
    juce::Rectangle<int> filterTypeArea;
    std::vector<juce::Rectangle<int>> linkRow;         // five cells
    std::vector<juce::Rectangle<int>> effectSections;  // six cells
    int keyboardTop = 0;                               // top of the keyboard strip's bounds
    const juce::Drawable* makerLogo = nullptr;
    juce::Image productLogo;
};

void paintEditorBackground(juce::Graphics& g, const EditorBackground& background);

/** One slot of the header grille and the small square that follows it. */
struct GrilleSlot
{
    juce::Rectangle<int> slot;
    juce::Rectangle<int> square;
};

/** The grille slots of the header strip; none for a strip narrower than 70 pixels. */
std::vector<GrilleSlot> grilleSlots(juce::Rectangle<int> strip);

/** The 8 x 8 tile of the header panel's texture. */
juce::Image makePanelTexture();
