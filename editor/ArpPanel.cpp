/*
 * Builds the arpeggiator page: one row per step with a marker, a numbered label, a key knob and a
 * velocity knob bound to consecutive engine indices, plus the pattern, rate, mode and sync boxes
 * and the steps, length and swing knobs. The editor drives it through setStepCount, setStepKey,
 * setStepVelocity, showStep and selectMode. A pattern choice goes back to the editor's
 * applyArpPattern. The mode decides the velocity knobs' look-and-feel and, through resized, the
 * widths of the key and velocity columns, so showVelocityLook has to run after every change of
 * mode.
 */
#include "Panels.h"

#include "KorvaniAudioProcessor.h"
#include "KorvaniAudioProcessorEditor.h"
#include "Layout.h"

#include "resources/ArpPatterns.h"

namespace
{
constexpr juce::uint32 black = 0xff000000;
constexpr juce::uint32 frameBlue = 0xff607890;

// Step i binds its key knob to engine index 256 + i and its velocity knob to 288 + i; step 3, for
// example, uses 259 and 291.
constexpr int stepKeyIndexBase = 256;
constexpr int stepVelocityIndexBase = 288;

// Shared setup of the key and velocity knobs: whole numbers 0..128 and no text box.
void styleStepKnob(juce::Slider& knob)
{
    knob.setRange(0.0, 128.0, 1.0);
    knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    knob.setColour(juce::Slider::textBoxTextColourId, juce::Colour(black));
}
} // namespace

ArpPanel::ArpPanel(KorvaniAudioProcessorEditor* owner)
    : HasAttachments(owner->audioProcessor->parameters), editor(owner)
{
    auto& lf2 = editor->lookAndFeel2;

    // The knobs show the parameters' values through their attachments. The
    // velocity knobs end at 128 although the parameter reaches 129; the
    // narrower range only limits what a drag can set.
    for (int i = 0; i < stepCount; ++i)
    {
        auto& key = keySliders[i];
        attachSlider(stepKeyIndexBase + i, key);
        styleStepKnob(key);
        // A full-range drag is 1000 pixels, so over 128 steps one key step takes about 8 pixels of
        // drag.
        key.setMouseDragSensitivity(1000);
        key.setColour(juce::ComboBox::arrowColourId, juce::Colour(frameBlue));
        key.setColour(juce::ComboBox::textColourId, juce::Colour(black));
        key.setLookAndFeel(&editor->lookAndFeel3);
        addAndMakeVisible(key);

        auto& velocity = velocitySliders[i];
        attachSlider(stepVelocityIndexBase + i, velocity);
        styleStepKnob(velocity);
        velocity.setLookAndFeel(&lf2);
        addAndMakeVisible(velocity);

        auto& label = stepLabels[i];
        // Labels read "00:", "01:" and so on, two digits with a leading zero.
        label.setText(juce::String(i).paddedLeft('0', 2) + ":", juce::dontSendNotification);
        label.setColour(juce::Label::textColourId, juce::Colour(black));
        label.setLookAndFeel(&lf2);
        addAndMakeVisible(label);

        auto& marker = stepMarkers[i];
        marker.setText(">", juce::dontSendNotification);
        marker.setColour(juce::Label::textColourId, juce::Colour(black));
        marker.setLookAndFeel(&lf2);
        // Markers start hidden; only the one at markerIndex is shown, and showStep moves it.
        addChildComponent(marker);
    }
    stepMarkers[markerIndex].setVisible(true);

    attachComboBox(71, rateBox);
    attachComboBox(125, modeBox);
    // Every change of the mode reaches the box: a pattern, a program, the
    // host, or the user's choice.
    modeBox.onChange = [this] { showVelocityLook(); };
    attachComboBox(114, syncBox);
    attachSlider(72, lengthSlider);
    attachSlider(73, swingSlider);
    attachSlider(320, stepsSlider);

    // Common styling for the four boxes, the pattern box included although it has no attachment.
    for (auto* box : { &patternBox, &rateBox, &modeBox, &syncBox })
    {
        box->setLookAndFeel(&lf2);
        box->setColour(juce::ComboBox::arrowColourId, juce::Colour(frameBlue));
        box->setColour(juce::ComboBox::textColourId, juce::Colour(black));
        addAndMakeVisible(box);
    }
    for (auto* knob : { &stepsSlider, &lengthSlider, &swingSlider })
    {
        knob->setLookAndFeel(&editor->lookAndFeel4);
        knob->setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setColour(juce::Slider::textBoxTextColourId, juce::Colour(black));
        knob->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        // Common range for all three knobs; steps and swing get their own ranges right after, so
        // only length keeps -100..100.
        knob->setRange(-100.0, 100.0, 1.0);
        addAndMakeVisible(knob);
    }
    stepsSlider.setRange(1.0, 32.0, 1.0);
    swingSlider.setRange(-75.0, 75.0, 1.0);
    stepsSlider.setName("Steps: ");
    lengthSlider.setName("Length: ");
    swingSlider.setName("Swing: ");

    // Only named factory patterns become items, with item ID = pattern index + 1, so skipped
    // entries leave gaps in the IDs and onPatternChanged gets the index back by subtracting one.
    for (int k = 0; k < kFactoryArpPatternCount; ++k)
        if (factoryArpPatterns[k].name != nullptr && factoryArpPatterns[k].name[0] != 0)
            patternBox.addItem(factoryArpPatterns[k].name, k + 1);
    // The first item is selected without notification and onChange is set only afterwards, so
    // building the page applies no pattern.
    patternBox.setSelectedId(1, juce::dontSendNotification);
    patternBox.onChange = [this] { onPatternChanged(); };
    // Matches the velocity knobs to whatever mode the attachment has already put in the box.
    showVelocityLook();
}

ArpPanel::~ArpPanel()
{
    // The attachments go first while their controls still exist; then every control drops its
    // look-and-feel pointer so none still refers to the editor's look-and-feel objects.
    detachAll();
    for (juce::Component* c : { static_cast<juce::Component*>(&syncBox), static_cast<juce::Component*>(&modeBox),
                                static_cast<juce::Component*>(&stepsSlider),
                                static_cast<juce::Component*>(&swingSlider),
                                static_cast<juce::Component*>(&lengthSlider),
                                static_cast<juce::Component*>(&rateBox),
                                static_cast<juce::Component*>(&patternBox) })
        c->setLookAndFeel(nullptr);
    for (int i = 0; i < stepCount; ++i)
    {
        stepLabels[i].setLookAndFeel(nullptr);
        stepMarkers[i].setLookAndFeel(nullptr);
        keySliders[i].setLookAndFeel(nullptr);
        velocitySliders[i].setLookAndFeel(nullptr);
    }
}

//==============================================================================
void ArpPanel::onPatternChanged()
{
    editor->applyArpPattern(patternBox.getSelectedId() - 1);
}

void ArpPanel::showStep(int step)
{
    stepMarkers[markerIndex].setVisible(false);
    // Out-of-range steps are clamped: 40 puts the marker on the last step and -1 on the first.
    markerIndex = juce::jlimit(0, stepCount - 1, step);
    stepMarkers[markerIndex].setVisible(true);
}

void ArpPanel::selectMode(int id)
{
    // The notification reaches onChange later, so the look is updated here at once; that later
    // call finds the look already matching and returns.
    modeBox.setSelectedId(id, juce::sendNotificationAsync);
    showVelocityLook();
}

bool ArpPanel::isDuophonic() const
{
    // Item ID 2, the mode parameter's second value string, counts as duophonic.
    constexpr int duophonicId = 2;
    return modeBox.getSelectedId() == duophonicId;
}

void ArpPanel::showVelocityLook()
{
    juce::LookAndFeel* look = isDuophonic() ? static_cast<juce::LookAndFeel*>(&editor->lookAndFeel3)
                                            : static_cast<juce::LookAndFeel*>(&editor->lookAndFeel2);
    // Nothing to do when the look already matches, which also spares a relayout.
    if (&velocitySliders[0].getLookAndFeel() == look)
        return;
    for (auto& velocity : velocitySliders)
        velocity.setLookAndFeel(look);
    // The columns' widths follow the mode (once the page has its place).
    if (!getBounds().isEmpty())
        resized();
}

int ArpPanel::stepCountFromValue(float v) noexcept
{
    // NaN and negatives become 0 and values above 1 become 1; the small offset keeps a product a
    // hair under a whole number from truncating one too low.
    if (!(v > 0.0f))
        v = 0.0f;
    if (v > 1.0f)
        v = 1.0f;
    const int n = static_cast<int>(32.0f * v + 0.001f);
    // Counts 7, 11 and 15 move up by one: v = 0.22 gives 7.041, truncated to 7 and returned as 8,
    // while 0.25 gives 8 directly.
    return (n == 7 || n == 11 || n == 15) ? n + 1 : n;
}

int ArpPanel::stepKnobValue(float v) noexcept
{
    if (!(v > 0.0f))
        v = 0.0f;
    if (v > 1.0f)
        v = 1.0f;
    // Maps 0..1 onto 0..129: 1.0 gives 129 and 0.5 gives 64.501, truncated to 64; the knobs'
    // 0..128 range holds 129 at 128.
    return static_cast<int>(129.0f * v + 0.001f);
}

void ArpPanel::setStepCount(float v)
{
    // The notification is asynchronous, so the slider's listeners, its attachment among them, hear
    // of it later on the message thread.
    stepsSlider.setValue(stepCountFromValue(v), juce::sendNotificationAsync);
}

void ArpPanel::setStepKey(int i, float v)
{
    // Indices outside the steps are ignored.
    if (i >= 0 && i < stepCount)
        keySliders[i].setValue(stepKnobValue(v), juce::sendNotificationAsync);
}

void ArpPanel::setStepVelocity(int i, float v)
{
    if (i >= 0 && i < stepCount)
        velocitySliders[i].setValue(stepKnobValue(v), juce::sendNotificationAsync);
}

//==============================================================================
void ArpPanel::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    const int u = editor->unit;

    // Eleven rows of r must fit: at the smallest size the unit alone would
    // make them overlap by a few pixels.
    const int r = std::max(0, std::min(14 * u / 12 + 1, H / 11));

    // Twelve rows: nine of r (the pattern box, then eight step rows), one filler taking the rest,
    // and two of r for the bottom controls; with u = 12 and H = 200, r = min(15, 18) = 15 and the
    // filler is 35.
    std::vector<int> sizes(9, r);
    sizes.push_back(H - 11 * r);
    sizes.push_back(r);
    sizes.push_back(r);
    const auto rows = spansFromSizes(sizes);

    const auto thirds = splitInThree({ 0, W });
    patternBox.setBounds(thirds[2].start, rows[0].start, thirds[2].extent(), rows[0].extent());

    std::vector<int> weights;
    // Sixteen columns, four groups weighted 1, 3, 3, 2, one group per eight steps.
    for (int g = 0; g < 4; ++g)
        weights.insert(weights.end(), { 1, 3, 3, 2 });
    auto columns = splitByWeights({ 0, W }, weights);
    if (isDuophonic())
    {
        // The second voice's notes are names as long as the keys': the two
        // columns share their room in equal halves, half a unit apart, no
        // closer than a key and its number in the other modes.
        const int gap = (u + 1) / 2;
        // key visits each group's third column (2, 6, 10, 14) and its neighbour is the velocity
        // column; a key column from 40 and a velocity column ending at 90 with u = 12 give gap 6,
        // half 22, key 40..62 and velocity 68..90.
        for (size_t key = 2; key < columns.size(); key += 4)
        {
            auto& second = columns[key + 1];
            const int half = std::max(0, second.end - columns[key].start - gap) / 2;
            columns[key].end = columns[key].start + half;
            second.start = second.end - half;
        }
    }
    // Rows 1 to 8, one per step within a group; row 0 holds the pattern box.
    const Spans stepRows(rows.begin() + 1, rows.begin() + 9);
    const auto cells = gridByColumns(columns, stepRows);

    std::vector<juce::Component*> components;
    // Listed group by group: eight markers, eight labels, eight key knobs, then eight velocity
    // knobs, in the order of each group's four columns.
    for (int g = 0; g < 4; ++g)
    {
        const int first = 8 * g;
        for (int j = 0; j < 8; ++j)
            components.push_back(&stepMarkers[first + j]);
        for (int j = 0; j < 8; ++j)
            components.push_back(&stepLabels[first + j]);
        for (int j = 0; j < 8; ++j)
            components.push_back(&keySliders[first + j]);
        for (int j = 0; j < 8; ++j)
            components.push_back(&velocitySliders[first + j]);
    }
    placeComponents(cells, components);

    // The bottom area starts at the first marker column's right edge and splits 3:3:4 over the
    // last two rows, six cells for six controls.
    const auto bottomColumns = splitByWeights({ columns[0].end, W }, { 3, 3, 4 });
    placeComponents(gridByColumns(bottomColumns, { rows[10], rows[11] }),
                    { &stepsSlider, &rateBox, &lengthSlider, &swingSlider, &modeBox, &syncBox });
}
