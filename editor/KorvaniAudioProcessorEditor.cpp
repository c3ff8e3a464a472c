/*
 * Builds the instrument's window from the processor's parameter list and keeps it in step with the
 * engine. createParameterControls turns each numbered parameter into a knob, a switch, a row of
 * LFO shape buttons or the filter-type box, and records each control's array position under a key.
 * resized places the controls by those keys from the cells computeEditorLayout returns, and paint
 * draws the background from the geometry resized keeps. Page and keyboard buttons only change
 * which panels are visible. The timer polls flags the processor sets, engine values and shape keys
 * left by parameterChanged, and redraws what changed.
 */
#include "KorvaniAudioProcessorEditor.h"

#include "BackgroundPainting.h"
#include "KorvaniAudioProcessor.h"
#include "Layout.h"

#include "resources/ArpPatterns.h"
#include "resources/SyncNoteLengths.h"

#if __has_include("BinaryData.h")
    #include "BinaryData.h"
    // Set to 1 only when the build generated the binary resource header; loadLogos compiles its
    // lookups only then, and otherwise both logos stay empty.
    #define KORVANI_HAS_BINARY_DATA 1
#else
    #define KORVANI_HAS_BINARY_DATA 0
#endif

#include <cmath>

namespace
{
constexpr juce::uint32 black = 0xff000000;
constexpr juce::uint32 white = 0xffffffff;
constexpr juce::uint32 frameBlue = 0xff607890;

// Radio groups are shared among all of the editor's direct children, so these two ids must differ
// from each other and from the shape-button groups 1 to 3 that createParameterControls numbers.
constexpr int keyboardRadioGroup = 123;
constexpr int pageRadioGroup = 456;

// The rotary arc of the section knobs, from 1.16 pi to 2.84 pi.
constexpr float knobArcStart = 3.6442475f;
constexpr float knobArcEnd = 8.922123f;

// Drops everything up to and including the first space: "LFO Rate" becomes "Rate". A name with no
// space, or whose only space is at the end, is returned whole.
juce::String captionForName(const juce::String& name)
{
    const auto caption = name.fromFirstOccurrenceOf(" ", false, false);
    return caption.isEmpty() ? name : caption;
}
} // namespace

//==============================================================================
KorvaniAudioProcessorEditor::KorvaniAudioProcessorEditor(KorvaniAudioProcessor& p)
    : juce::AudioProcessorEditor(p),
      HasAttachments(p.parameters),
      audioProcessor(&p),
      mainPanel(this),
      arpPanel(this),
      modMatrixPanel(this),
      keyboardPanel(this)
{
    // Children without a look-and-feel of their own draw with this one, which is why the
    // destructor clears it before the member is destroyed.
    setLookAndFeel(&lookAndFeel);
    loadLogos();
    createParameterControls();

    for (int k = 0; k < 3; ++k)
    {
        resetButtons[k].setButtonText("Reset");
        resetButtons[k].onClick = [this, k] { onResetButtonClicked(k); };
        addAndMakeVisible(resetButtons[k]);
    }

    keyboardButton.setButtonText("KEYBOARD");
    effectsButton.setButtonText("EFFECTS");
    for (auto* b : { &keyboardButton, &effectsButton })
    {
        b->setColour(juce::ToggleButton::textColourId, juce::Colour(white));
        // Both join one radio group, so lighting one switch clears the other; the keyboard switch
        // is lit below without a notification, so its onClick does not run during construction.
        b->setRadioGroupId(keyboardRadioGroup, juce::sendNotification);
    }
    keyboardButton.onClick = [this] { onKeyboardButtonClicked(); };
    effectsButton.onClick = [this] { onEffectsButtonClicked(); };
    keyboardButton.setToggleState(true, juce::dontSendNotification);
    addAndMakeVisible(keyboardButton);
    addAndMakeVisible(effectsButton);

    // Set after the two switches above took white explicitly, so this grey reaches only toggles
    // without a colour of their own, such as the parameter switches made earlier.
    lookAndFeel.setColour(juce::ToggleButton::textColourId, juce::Colour::greyLevel(0.6f));

    mainButton.setButtonText("MAIN");
    modMatrixButton.setButtonText("MOD MATRIX");
    sequencerButton.setButtonText("SEQUENCER");
    mainButton.onClick = [this] { onMainButtonClicked(); };
    modMatrixButton.onClick = [this] { onModMatrixButtonClicked(); };
    sequencerButton.onClick = [this] { onSequencerButtonClicked(); };
    addAndMakeVisible(mainPanel);
    addChildComponent(arpPanel);
    addChildComponent(modMatrixPanel);
    for (auto* b : { &mainButton, &modMatrixButton, &sequencerButton })
    {
        b->setRadioGroupId(pageRadioGroup, juce::sendNotification);
        // Clicking toggles the state, and within the radio group one page button stays lit; its
        // onClick then shows the matching panel.
        b->setClickingTogglesState(true);
        b->setColour(juce::TextButton::textColourOnId, juce::Colour(white));
        b->setColour(juce::TextButton::textColourOffId, juce::Colour(black));
        addAndMakeVisible(b);
    }

    lookAndFeel.setColour(juce::TextButton::buttonColourId, lookAndFeel.buttonColour);
    lookAndFeel2.setColour(juce::TextButton::buttonColourId, juce::Colour(0x00000000));

    mainButton.setToggleState(true, juce::dontSendNotification);

    filterTypeBox.setColour(juce::ComboBox::textColourId, juce::Colour(black));
    filterTypeBox.setColour(juce::ComboBox::arrowColourId, juce::Colour(frameBlue));
    filterTypeBox.setLookAndFeel(&lookAndFeel2);

    addAndMakeVisible(keyboardPanel);

    moreSoundsButton.setButtonText("MORE SOUNDS");
    makerSiteButton.setButtonText(makerSiteText);
    vendraButton.setButtonText("VENDRA");
    moreSoundsButton.onClick = [this] { onMoreSoundsButtonClicked(); };
    makerSiteButton.onClick = [this] { onMakerSiteButtonClicked(); };
    vendraButton.onClick = [this] { onVendraButtonClicked(); };
    addAndMakeVisible(moreSoundsButton);
    addAndMakeVisible(makerSiteButton);
    addAndMakeVisible(vendraButton);

    setResizable(true, false);
    // The ratio is fixed at 840/610, and the limits are that size halved and doubled, so the
    // constrainer never has to trade the ratio against a limit.
    setResizeLimits(minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio(static_cast<double>(static_cast<float>(defaultWidth)
                                                             / static_cast<float>(defaultHeight)));
    // Created after the constrainer is set up, so dragging the corner obeys both the limits and
    // the aspect ratio.
    resizer = std::make_unique<juce::ResizableCornerComponent>(this, getConstrainer());
    resizer->setAlwaysOnTop(true);
    addAndMakeVisible(*resizer);
    setSize(defaultWidth, defaultHeight);

    // Opening the editor only shows the current program. Selecting it again
    // would apply its stored values once more, discarding unsaved edits and
    // sending every parameter to the host.
    showCurrentProgram();
    // Lit from the engine's values here and again on every timer tick.
    showResetSwitches();

    startTimer(timerIntervalMs);
}

KorvaniAudioProcessorEditor::~KorvaniAudioProcessorEditor()
{
    // The timer is stopped and attachments and listeners removed first, so no callback reaches
    // controls while members are being destroyed; only the shape parameters were listened to, so
    // only their ids are removed.
    stopTimer();
    detachAll();
    for (const auto& id : listenedParameterIds)
        audioProcessor->parameters.removeParameterListener(id, this);
    setLookAndFeel(nullptr);
    filterTypeBox.setLookAndFeel(nullptr);
}

void KorvaniAudioProcessorEditor::loadLogos()
{
#if KORVANI_HAS_BINARY_DATA
    int size = 0;
    // A resource that is missing or empty leaves the image invalid or the drawable null; paint
    // passes both on as they are.
    if (const char* png = BinaryData::getNamedResource("Korvani_logo_png", size); png != nullptr && size > 0)
        productLogo = juce::ImageCache::getFromMemory(png, size);
    size = 0;
    if (const char* svg = BinaryData::getNamedResource("KelmLogo_svg", size); svg != nullptr && size > 0)
        makerLogoDrawable = juce::Drawable::createFromImageData(svg, static_cast<size_t>(size));
#endif
}

void KorvaniAudioProcessorEditor::createParameterControls()
{
    auto& state = audioProcessor->parameters;
    int shapeGroup = 0;

    // Parameter ids are the decimal numbers 0 to 127, and missing ones are skipped. Two-step
    // parameters become switches, 33, 42 and 51 rows of shape buttons, 126 the filter-type box,
    // and every other one a knob.
    for (int i = 0; i < 128; ++i)
    {
        const juce::String id(i);
        auto* parameter = state.getParameter(id);
        if (parameter == nullptr)
            continue;

        auto caption = captionForName(parameter->getName(1024));

        // Tested before the shape and filter cases, so a two-step parameter gets a single switch
        // even under one of those ids.
        if (parameter->isDiscrete() && parameter->getNumSteps() == 2)
        {
            // The effect switches sit in their section's corner without a text.
            if (caption == "On")
                caption = {};
            toggleIndexByKey[i] = toggles.size();
            auto* toggle = toggles.add(std::make_unique<juce::ToggleButton>(caption));
            attachButton(i, *toggle);
            addAndMakeVisible(toggle);
        }
        else if (i == 33 || i == 42 || i == 51)
        {
            // Each shape row gets its own radio group, 1, 2 and 3 in order, so a choice in one row
            // leaves the others alone.
            ++shapeGroup;
            const int steps = parameter->getNumSteps();
            const auto names = parameter->getAllValueStrings();
            for (int j = 0; j < steps; ++j)
            {
                // The key packs parameter and choice: parameter 42, choice 2 gives 2042.
                // parameterChanged and showLfoShape rebuild the same key from a value, and the
                // layout's toggle cells are looked up by it.
                toggleIndexByKey[i + 1000 * j] = toggles.size();
                auto* toggle = toggles.add(std::make_unique<juce::ToggleButton>(names[j]));
                toggle->setRadioGroupId(shapeGroup, juce::dontSendNotification);
                toggle->setClickingTogglesState(true);
                // Normalised value of choice j: with 5 choices, j = 2 gives 0.5; a one-choice
                // parameter gets 0.
                const float value = steps > 1 ? static_cast<float>(j) / static_cast<float>(steps - 1) : 0.0f;
                toggle->onClick = [this, toggle, parameter, value]
                {
                    onLfoShapeButtonClicked(*toggle, *parameter, value);
                };
                addAndMakeVisible(toggle);
            }
            // Shape rows have no attachment, so the editor listens to these parameters itself to
            // light the right button when they change elsewhere.
            state.addParameterListener(id, this);
            listenedParameterIds.add(id);
        }
        else if (i == 126)
        {
            attachComboBox(i, filterTypeBox);
            addAndMakeVisible(filterTypeBox);
        }
        else
        {
            knobIndexByParameter[i] = knobs.size();
            auto* knob = knobs.add(std::make_unique<korvaniKnob>());
            knob->setSliderStyle(juce::Slider::RotaryVerticalDrag);
            knob->setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
            knob->setRotaryParameters(knobArcStart, knobArcEnd, true);
            knob->setName(caption);
            addAndMakeVisible(knob);
            attachSlider(i, *knob);

            if (i == 34 || i == 43 || i == 52)
            {
                // After the binding, which installs the parameter's own text.
                const auto* processor = audioProcessor;
                // lfoRateToText maps the parameter's place in the processor's list to an LFO; the
                // lambda captures the processor pointer, not the editor.
                const int position = parameter->getParameterIndex();
                knob->textFromValueFunction = [processor, position](double value)
                {
                    return lfoRateToText(*processor, position, value);
                };
            }
        }
    }
}

//==============================================================================
juce::String KorvaniAudioProcessorEditor::lfoRateToText(const KorvaniAudioProcessor& processor, int position,
                                                        double value)
{
    // The knob value is scaled by 1/100 and capped at 1; the test below turns anything not above
    // zero into 0.
    float d = std::min(1.0f, static_cast<float>(value) * 0.01f);
    if (!(d > 0.0f))
        d = 0.0f;

    // Positions 1 and 6 mean the first and second LFO; any other position is taken as the third.
    const int lfo = position == 1 ? 0 : position == 6 ? 1 : 2;
    if (processor.engine != nullptr && processor.engine->lfoSync[lfo] != 0)
    {
        // Spreads 0..1 over indexes 0 to 26, so d = 0.5 gives 13 and d = 1 gives 26; jlimit keeps
        // the index inside the table whatever its length.
        const int index = juce::jlimit(0, kSyncNoteLengthCount - 1, static_cast<int>(d * 26.001f));
        return juce::String(syncNoteLengthNames[index]);
    }

    // Exponential over three decades: d = 0 gives 0.1 Hz, d = 0.5 about 3.2 Hz, d = 1 gives 100
    // Hz.
    const float hz = static_cast<float>(std::exp(std::log(1000.0) * static_cast<double>(d))) * 0.1f;
    return juce::String::formatted("%.1f Hz", static_cast<double>(hz));
}

void KorvaniAudioProcessorEditor::onLfoShapeButtonClicked(juce::Button& button, juce::RangedAudioParameter& parameter,
                                                          float value)
{
    // Clicks that leave the button off are ignored, so only the newly lit choice writes its value.
    if (button.getToggleState())
        parameter.setValueNotifyingHost(value);
}

void KorvaniAudioProcessorEditor::onResetButtonClicked(int lfo)
{
    if (lfo < 0 || lfo >= 3)
        return;
    // The engine keeps it as the program's live value, which the host's
    // project saves; it is no host parameter, so the host is told the project
    // changed.
    audioProcessor->engine->setParameter(resetIndices[lfo], resetButtons[lfo].getToggleState() ? 1.0f : 0.0f);
    audioProcessor->stateChangedOutsideParameters();
}

void KorvaniAudioProcessorEditor::onKeyboardButtonClicked()
{
    keyboardPanel.setVisible(true);
}

void KorvaniAudioProcessorEditor::onEffectsButtonClicked()
{
    keyboardPanel.setVisible(false);
}

void KorvaniAudioProcessorEditor::onMainButtonClicked()
{
    mainPanel.setVisible(true);
    modMatrixPanel.setVisible(false);
    arpPanel.setVisible(false);
}

void KorvaniAudioProcessorEditor::onModMatrixButtonClicked()
{
    mainPanel.setVisible(false);
    modMatrixPanel.setVisible(true);
    arpPanel.setVisible(false);
}

void KorvaniAudioProcessorEditor::onSequencerButtonClicked()
{
    mainPanel.setVisible(false);
    modMatrixPanel.setVisible(false);
    arpPanel.setVisible(true);
}

void KorvaniAudioProcessorEditor::onMoreSoundsButtonClicked()
{
    juce::URL(moreSoundsUrl).launchInDefaultBrowser();
}

void KorvaniAudioProcessorEditor::onMakerSiteButtonClicked()
{
    juce::URL(makerSiteUrl).launchInDefaultBrowser();
}

void KorvaniAudioProcessorEditor::onVendraButtonClicked()
{
    juce::URL(vendraUrl).launchInDefaultBrowser();
}

//==============================================================================
juce::ToggleButton* KorvaniAudioProcessorEditor::toggleForKey(int key) const
{
    const auto found = toggleIndexByKey.find(key);
    return found == toggleIndexByKey.end() ? nullptr : toggles[found->second];
}

korvaniKnob* KorvaniAudioProcessorEditor::knobForParameter(int engineIndex) const
{
    const auto found = knobIndexByParameter.find(engineIndex);
    return found == knobIndexByParameter.end() ? nullptr : knobs[found->second];
}

void KorvaniAudioProcessorEditor::switchOnToggle(int key)
{
    if (auto* toggle = toggleForKey(key))
        toggle->setToggleState(true, juce::dontSendNotification);
}

void KorvaniAudioProcessorEditor::parameterChanged(const juce::String& parameterID, float newValue)
{
    // The id is the parameter number and newValue its choice, so parameter 51 at choice 1 gives
    // key 1051.
    const int index = parameterID.getIntValue();
    const int key = index + static_cast<int>(newValue) * 1000;

    // On the message thread the button is lit at once, without a notification, so its onClick does
    // not write the parameter back.
    if (juce::Thread::getCurrentThreadId() == messageThread)
    {
        switchOnToggle(key);
        return;
    }

    // Another thread (host automation on the audio thread): leave the key
    // for the timer. No allocation, no lock, and nothing of the window is
    // touched from here.
    for (int s = 0; s < shapeParameterCount; ++s)
        if (shapeParameterIndices[s] == index)
            pendingShapeKeys[s].store(key);
}

void KorvaniAudioProcessorEditor::showLfoShape(int index)
{
    if (auto* value = audioProcessor->parameters.getRawParameterValue(juce::String(index)))
        switchOnToggle(index + 1000 * static_cast<int>(value->load()));
}

void KorvaniAudioProcessorEditor::showLfoShapes()
{
    for (int index : shapeParameterIndices)
        showLfoShape(index);
}

void KorvaniAudioProcessorEditor::showResetSwitches()
{
    const Vorn& engine = *audioProcessor->engine;
    for (int k = 0; k < 3; ++k)
        resetButtons[k].setToggleState(engine.lfoReset[k] != 0, juce::dontSendNotification);
}

void KorvaniAudioProcessorEditor::showCurrentProgram()
{
    const Vorn& engine = *audioProcessor->engine;
    const int current = juce::jlimit(0, kBankSize - 1, static_cast<int>(engine.currentPatch));
    shownProgram = current;
    mainPanel.selectPatchItem(current);
    const Patch& patch = engine.bank[current];
    // The description is a fixed-size Latin-1 field, converted with its size as the limit.
    mainPanel.comments.setText(textFromLatin1Field(patch.description, static_cast<int>(sizeof(patch.description))),
                               true);
    showLfoShapes();
    arpPanel.showStep(0);
}

void KorvaniAudioProcessorEditor::timerCallback()
{
    // A waiting key only says that the shape changed elsewhere: the button
    // shown is the parameter's present choice, so a change made on the
    // message thread after the key was left is not undone here.
    for (int s = 0; s < shapeParameterCount; ++s)
        if (pendingShapeKeys[s].exchange(-1) >= 0)
            showLfoShape(shapeParameterIndices[s]);

    Vorn& engine = *audioProcessor->engine;

    const int step = engine.noteOnSeen.load() != 0 ? static_cast<int>(engine.arpStep) : -1;
    if (step >= 0)
        arpPanel.showStep(step);

    // The wheels only show where the controllers are; writing the values
    // back would fight the audio thread's own updates. The wheel shows its
    // target, not the smoothed value on its way there.
    if (audioProcessor->controllerMoved.exchange(0) != 0)
        keyboardPanel.setControllerValues(engine.pitchBend.load(), engine.modWheelTarget.load());

    // A bank change refills the list first; the load has selected its
    // program already, and the list only follows it.
    const bool bankNews = audioProcessor->bankChanged.exchange(0) != 0;
    if (bankNews)
        mainPanel.refreshPatchList(engine.bank);

    const bool programNews = audioProcessor->programChanged.exchange(0) != 0;
    // The comparison with shownProgram catches a changed current program even when neither flag
    // reports it.
    if (programNews || bankNews || engine.currentPatch != shownProgram)
        showCurrentProgram();

    // Polled every tick, since the reset values have no parameter that could notify the editor.
    showResetSwitches();
}

//==============================================================================
void KorvaniAudioProcessorEditor::applyArpPattern(int index)
{
    // Index 0 is never applied, and anything outside the factory table is ignored.
    if (index < 1 || index >= kFactoryArpPatternCount)
        return;

    const ArpPattern& pattern = factoryArpPatterns[index];
    arpPanel.setStepCount(arpPatternStepCountValue(pattern));

    const int code = pattern.modeCode;
    // Mode code 5 silences every step; the codes pick list items, 2 giving item 4, 6 giving item 2
    // and any other item 5.
    const bool silenceVelocities = code == 5;
    const int item = code == 2 ? 4 : code == 6 ? 2 : 5;
    arpPanel.selectMode(item);

    for (int i = 0; i < ArpPanel::stepCount; ++i)
    {
        arpPanel.setStepKey(i, arpPatternKeyValue(pattern, i));
        if (silenceVelocities)
            arpPanel.velocitySliders[i].setValue(0.0, juce::sendNotificationAsync);
        else
            arpPanel.setStepVelocity(i, arpPatternVelocityValue(pattern, i));
    }
}

//==============================================================================
void KorvaniAudioProcessorEditor::paint(juce::Graphics& g)
{
    // Built afresh on each paint from the geometry resized cached, so the background matches the
    // last layout.
    EditorBackground background;
    background.width = getWidth();
    background.unit = unit;
    background.sectionFont = sectionFont;
    background.sections = sections;
    for (const char* caption : sectionCaptions)
        background.captions.add(caption);
    background.headerStrip = headerStrip;
    background.centreFrame = centreFrame;
    background.filterTypeArea = filterTypeArea;
    background.linkRow = linkRow;
    background.effectSections = effectSections;
    background.keyboardTop = keyboardPanel.getY();
    background.makerLogo = makerLogoDrawable.get();
    background.productLogo = productLogo;
    paintEditorBackground(g, background);
}

void KorvaniAudioProcessorEditor::resized()
{
    const auto layout = computeEditorLayout(getWidth(), getHeight());

    unit = layout.unit;
    sectionFont = juce::Font(static_cast<float>(layout.sectionFontHeight));
    lookAndFeel.fontSize = layout.captionFontSize;
    lookAndFeel.popupFontHeight = layout.menuFontHeight;
    // lookAndFeel3 and lookAndFeel4 are reached through their KorvaniLookAndFeel2 base, so the
    // three share one set of font sizes.
    for (KorvaniLookAndFeel2* lf : { &lookAndFeel2, static_cast<KorvaniLookAndFeel2*>(&lookAndFeel3),
                                     static_cast<KorvaniLookAndFeel2*>(&lookAndFeel4) })
    {
        lf->fontHeight = layout.fontHeight;
        lf->smallFontHeight = layout.smallFontHeight;
        lf->popupFontHeight = layout.menuFontHeight;
    }
    if (resizer != nullptr)
        resizer->setBounds(layout.resizer);

    sections = layout.sections;
    filterTypeArea = layout.filterTypeArea;
    filterTypeBox.setBounds(layout.filterTypeBox);

    // Controls whose key has no cell in the layout keep their previous bounds.
    for (const auto& [index, position] : knobIndexByParameter)
    {
        const auto cell = layout.knobCells.find(index);
        if (cell != layout.knobCells.end())
            knobs[position]->setBounds(cell->second);
    }
    for (const auto& [key, position] : toggleIndexByKey)
    {
        const auto cell = layout.toggleCells.find(key);
        if (cell != layout.toggleCells.end())
            toggles[position]->setBounds(cell->second);
    }
    for (size_t k = 0; k < layout.resetButtons.size(); ++k)
        resetButtons[k].setBounds(layout.resetButtons[k]);

    centreFrame = layout.centreFrame;
    mainButton.setBounds(layout.pageButtons[0]);
    modMatrixButton.setBounds(layout.pageButtons[1]);
    sequencerButton.setBounds(layout.pageButtons[2]);
    mainPanel.setBounds(layout.pageArea);
    modMatrixPanel.setBounds(layout.pageArea);
    arpPanel.setBounds(layout.arpPageArea);
    // The three pages draw with lookAndFeel2, assigned here rather than in the constructor; the
    // check skips the call once it is set.
    for (juce::Component* page : { static_cast<juce::Component*>(&mainPanel),
                                   static_cast<juce::Component*>(&modMatrixPanel),
                                   static_cast<juce::Component*>(&arpPanel) })
        if (&page->getLookAndFeel() != &lookAndFeel2)
            page->setLookAndFeel(&lookAndFeel2);

    headerStrip = layout.headerStrip;
    linkRow = layout.linkRow;
    placeComponents(linkRow, { nullptr, &moreSoundsButton, &makerSiteButton, &vendraButton, nullptr });

    keyboardButton.setBounds(layout.keyboardButton);
    effectsButton.setBounds(layout.effectsButton);
    keyboardPanel.rightMargin = layout.keyboardRightMargin;
    keyboardPanel.setBounds(layout.keyboardPanel);
    effectSections = layout.effectSections;
}
