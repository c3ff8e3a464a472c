/*
 * Shows the modulation matrix as a grid: a narrow column of slot numbers, then source, amount and
 * destination for each slot, below one header row. Each slot's two combo boxes and its rotary
 * slider are attached to parameter indices made from a base plus the slot number. resized() and
 * paint() compute the same columns and rows from the current size, so controls and grid lines
 * always line up.
 */
#include "Panels.h"

#include "KorvaniAudioProcessor.h"
#include "KorvaniAudioProcessorEditor.h"
#include "Layout.h"

namespace
{
constexpr juce::uint32 black = 0xff000000;
constexpr juce::uint32 frameBlue = 0xff607890;

constexpr int sourceIndexBase = 128;
constexpr int amountIndexBase = 160;
constexpr int destinationIndexBase = 192;

Spans matrixColumns(int width)
{
    // Column weights 1:3:4:4; at width 840 this gives 70, 210, 280 and 280 px, where column 0
    // carries only the slot numbers.
    return splitByWeights({ 0, width }, { 1, 3, 4, 4 });
}

Spans matrixRows(int height)
{
    // Row 0 is the header; slot i occupies row i + 1.
    return splitInThirteen({ 0, height });
}
} // namespace

ModMatrixPanel::ModMatrixPanel(KorvaniAudioProcessorEditor* owner)
    : HasAttachments(owner->audioProcessor->parameters), editor(owner)
{
    for (int i = 0; i < slotCount; ++i)
    {
        attachComboBox(sourceIndexBase + i, sourceBoxes[i]);
        attachComboBox(destinationIndexBase + i, destinationBoxes[i]);
        attachSlider(amountIndexBase + i, amountSliders[i]);

        for (auto* box : { &sourceBoxes[i], &destinationBoxes[i] })
        {
            box->setColour(juce::ComboBox::arrowColourId, juce::Colour(frameBlue));
            box->setColour(juce::ComboBox::textColourId, juce::Colour(black));
            box->setJustificationType(juce::Justification::centred);
            box->setLookAndFeel(&editor->lookAndFeel2);
            addAndMakeVisible(box);
        }

        auto& amount = amountSliders[i];
        amount.setLookAndFeel(&editor->lookAndFeel2);
        // Amounts run from -100 to 100 in steps of 1; no text box is shown, so the knob alone
        // displays the value.
        amount.setRange(-100.0, 100.0, 1.0);
        amount.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        amount.setColour(juce::Slider::textBoxTextColourId, juce::Colour(black));
        amount.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        addAndMakeVisible(amount);
    }
}

ModMatrixPanel::~ModMatrixPanel()
{
    detachAll();
    // Look-and-feel pointers are cleared after the attachments are gone, so no control still
    // points at the editor's look-and-feel.
    for (int i = 0; i < slotCount; ++i)
    {
        amountSliders[i].setLookAndFeel(nullptr);
        destinationBoxes[i].setLookAndFeel(nullptr);
        sourceBoxes[i].setLookAndFeel(nullptr);
    }
}

void ModMatrixPanel::resized()
{
    const auto columns = matrixColumns(getWidth());
    const auto rows = matrixRows(getHeight());
    for (int i = 0; i < slotCount; ++i)
    {
        const auto& row = rows[static_cast<size_t>(i + 1)];
        const auto cell = [&row](const Span& column)
        {
            return juce::Rectangle<int>(column.start, row.start, column.extent(), row.extent());
        };
        sourceBoxes[i].setBounds(cell(columns[1]));
        amountSliders[i].setBounds(cell(columns[2]));
        destinationBoxes[i].setBounds(cell(columns[3]));
    }
}

void ModMatrixPanel::paint(juce::Graphics& g)
{
    const auto columns = matrixColumns(getWidth());
    const auto rows = matrixRows(getHeight());
    const int left = columns.front().start;
    const int right = columns.back().end;
    const int top = rows.front().start;
    const int bottom = rows.back().end;
    const int w0 = columns[0].extent();
    const int h0 = rows[0].extent();

    g.setColour(editor->lookAndFeel.buttonColour);
    // The header row is filled from column 1 onward, and column 0 over its full height, so the
    // corner cell is covered once by the second fill.
    g.fillRect(columns[0].end, top, right - columns[0].end, h0);
    g.fillRect(left, top, w0, bottom - top);

    g.setColour(juce::Colour(frameBlue));
    // A line at the top of every row and every column, plus closing lines along the bottom and
    // right edges.
    for (const auto& row : rows)
        g.fillRect(left, row.start, right, 1);
    g.fillRect(left, bottom - 1, right, 1);
    for (const auto& column : columns)
        g.fillRect(column.start, top, 1, bottom);
    g.fillRect(right - 1, top, 1, bottom);

    g.setColour(juce::Colour(black));
    g.setFont(juce::Font(juce::Font::getDefaultSansSerifFontName(),
                         juce::jlimit(0.1f, 10000.0f, editor->lookAndFeel2.smallFontHeight), juce::Font::bold));

    // Slot numbers are right-justified in the first 5/6 of column 0; at width 840 that is 58 of
    // its 70 px.
    for (int k = 1; k <= slotCount; ++k)
        g.drawText(juce::String(k),
                   juce::Rectangle<float>(static_cast<float>(left), static_cast<float>(rows[static_cast<size_t>(k)].start),
                                          static_cast<float>(w0 * 5 / 6), static_cast<float>(h0)),
                   juce::Justification::right, true);

    // Column 0 has an empty header, so the corner cell stays blank.
    static const char* const headers[4] = { "", "SOURCE", "AMOUNT", "DESTINATION" };
    for (size_t j = 0; j < 4; ++j)
        g.drawText(headers[j],
                   juce::Rectangle<float>(static_cast<float>(columns[j].start), static_cast<float>(top),
                                          static_cast<float>(columns[j].extent()), static_cast<float>(h0)),
                   juce::Justification::centred, true);
}
