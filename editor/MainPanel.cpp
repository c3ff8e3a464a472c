/*
 * Builds the MAIN page: bank and patch headings with previous and next buttons, the patch list,
 * five file buttons, the comment editor, and the polyphony and pitch-bend boxes. The constructor
 * styles every child and wires its callback. resized() derives all geometry from the editor's unit
 * and stores six horizontal bands in sectionAreas, which paint() reads again, so paint relies on a
 * prior resized(). Patch changes go through the processor's setCurrentProgram while the list only
 * follows silently. Bend ranges are written straight into the engine, and file actions pass from
 * an asynchronous chooser through runFileAction and its path length check.
 */
#include "Panels.h"

#include "KorvaniAudioProcessor.h"
#include "KorvaniAudioProcessorEditor.h"
#include "Layout.h"

namespace
{
constexpr juce::uint32 black = 0xff000000;
constexpr juce::uint32 white = 0xffffffff;
constexpr juce::uint32 frameBlue = 0xff607890;

// Heights are clamped to 0.1..10000, so a zero or negative height from a look-and-feel still gives
// a usable font.
juce::Font boldFont(float height)
{
    return juce::Font(juce::jlimit(0.1f, 10000.0f, height), juce::Font::bold);
}

// Stretches a vertical span across the panel from x = 0, for example rows (100, 113) at width 840
// giving (0, 100, 840, 13).
juce::Rectangle<int> fullWidth(Span rows, int width)
{
    return { 0, rows.start, width, rows.extent() };
}
} // namespace

MainPanel::MainPanel(KorvaniAudioProcessorEditor* owner)
    : HasAttachments(owner->audioProcessor->parameters), editor(owner)
{
    auto& lf2 = editor->lookAndFeel2;
    auto& engine = *editor->audioProcessor->engine;

    bankLabel.setText("BANK", juce::dontSendNotification);
    patchLabel.setText("PATCH", juce::dontSendNotification);
    patchNameLabel.setText("Patch Name", juce::dontSendNotification);
    bankLoadButton.setButtonText("LOAD");
    bankSaveButton.setButtonText("SAVE");
    patchLoadButton.setButtonText("LOAD");
    patchSaveButton.setButtonText("SAVE");
    importButton.setButtonText("LOAD SFZ/REX");
    previousButton.setButtonText("<");
    nextButton.setButtonText(">");

    for (auto* label : { &bankLabel, &patchLabel, &patchNameLabel })
    {
        label->setColour(juce::Label::textColourId, juce::Colour(black));
        label->setLookAndFeel(&lf2);
        label->setJustificationType(juce::Justification::centred);
        addAndMakeVisible(label);
    }

    patchList.setLookAndFeel(&editor->lookAndFeel3);
    refreshPatchList(engine.bank);
    patchList.setColour(juce::ComboBox::arrowColourId, juce::Colour(frameBlue));
    patchList.setColour(juce::ComboBox::textColourId, juce::Colour(black));
    patchList.setJustificationType(juce::Justification::centredLeft);
    addAndMakeVisible(patchList);

    comments.setColour(juce::TextEditor::textColourId, juce::Colour(black));
    comments.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
    comments.setColour(juce::TextEditor::outlineColourId, juce::Colour(0x00000000));
    comments.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colour(0x00000000));
    comments.setMultiLine(true, true);
    comments.setLookAndFeel(&lf2);
    comments.addListener(this);
    addAndMakeVisible(comments);

    for (auto* button : { &bankLoadButton, &bankSaveButton, &patchLoadButton, &patchSaveButton, &importButton,
                          &previousButton, &nextButton })
    {
        button->setColour(juce::TextButton::textColourOnId, juce::Colour(white));
        button->setColour(juce::TextButton::textColourOffId, juce::Colour(black));
        button->setLookAndFeel(&lf2);
        addAndMakeVisible(button);
    }
    previousButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0x00010000));
    nextButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0x00010000));

    polyLabel.setText("Poly:", juce::dontSendNotification);
    bendUpLabel.setText("Bend up:", juce::dontSendNotification);
    bendDownLabel.setText("Bend down:", juce::dontSendNotification);
    for (auto* box : { &polyBox, &bendUpBox, &bendDownBox })
        addAndMakeVisible(box);
    for (auto* label : { &polyLabel, &bendUpLabel, &bendDownLabel })
    {
        label->setColour(juce::Label::textColourId, juce::Colour(black));
        label->setLookAndFeel(&lf2);
        label->setJustificationType(juce::Justification::centredLeft);
        addAndMakeVisible(label);
    }

    // Each item's id equals its semitone count, so getSelectedId() yields the bend range directly
    // and id 0 can only mean nothing is selected.
    for (int semitones = 1; semitones <= 64; ++semitones)
    {
        bendUpBox.addItem(juce::String(semitones), semitones);
        bendDownBox.addItem(juce::String(semitones), semitones);
    }

    for (auto* box : { &polyBox, &bendUpBox, &bendDownBox })
    {
        box->setLookAndFeel(&lf2);
        box->setColour(juce::ComboBox::arrowColourId, juce::Colour(frameBlue));
        box->setColour(juce::ComboBox::textColourId, juce::Colour(black));
    }

    // The boxes show the engine's ranges; only the user's choice writes them.
    bendUpBox.setSelectedId(engine.bendRangeUp, juce::dontSendNotification);
    // dontSendNotification keeps these initial selections from reaching the onChange handlers,
    // which are only attached below.
    bendDownBox.setSelectedId(engine.bendRangeDown, juce::dontSendNotification);
    bendUpBox.onChange = [this] { onBendUpChanged(); };
    bendDownBox.onChange = [this] { onBendDownChanged(); };

    // The attachment shows the current polyphony; selecting an item here
    // would set the voice count.
    attachComboBox(321, polyBox);
    polyBox.onChange = [this] { onPolyphonyChanged(); };

    previousButton.onClick = [this] { onPreviousPatchClicked(); };
    nextButton.onClick = [this] { onNextPatchClicked(); };
    bankLoadButton.onClick = [this] { onLoadBankClicked(); };
    bankSaveButton.onClick = [this] { onSaveBankClicked(); };
    patchLoadButton.onClick = [this] { onLoadPatchClicked(); };
    patchSaveButton.onClick = [this] { onSavePatchClicked(); };
    importButton.onClick = [this] { onLoadSfzRexClicked(); };
    patchList.onChange = [this] { onPatchSelected(); };

    // The second argument false fills the editor without notifying its listeners.
    comments.setText(editor->audioProcessor->commentText, false);

    // The message box is asynchronous, so a refused path never blocks the caller.
    showRefusal = [](const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Error", message);
    };
}

MainPanel::~MainPanel()
{
    // Attachments are released first, while the controls they drive still exist.
    detachAll();
    comments.removeListener(this);
    // Every child that received a look-and-feel is reset to nullptr, so none keeps a pointer to
    // the editor's look-and-feel objects after this panel is gone.
    for (juce::Component* c : { static_cast<juce::Component*>(&bankLabel), static_cast<juce::Component*>(&patchLabel),
                                static_cast<juce::Component*>(&patchNameLabel),
                                static_cast<juce::Component*>(&patchList), static_cast<juce::Component*>(&comments),
                                static_cast<juce::Component*>(&bankLoadButton),
                                static_cast<juce::Component*>(&bankSaveButton),
                                static_cast<juce::Component*>(&patchLoadButton),
                                static_cast<juce::Component*>(&patchSaveButton),
                                static_cast<juce::Component*>(&importButton),
                                static_cast<juce::Component*>(&previousButton),
                                static_cast<juce::Component*>(&nextButton), static_cast<juce::Component*>(&polyLabel),
                                static_cast<juce::Component*>(&bendUpLabel),
                                static_cast<juce::Component*>(&bendDownLabel), static_cast<juce::Component*>(&polyBox),
                                static_cast<juce::Component*>(&bendUpBox),
                                static_cast<juce::Component*>(&bendDownBox) })
        c->setLookAndFeel(nullptr);
}

//==============================================================================
void MainPanel::refreshPatchList(const Patch* bank)
{
    // Clearing without notification keeps onPatchSelected from firing. A null bank leaves the list
    // empty.
    patchList.clear(juce::dontSendNotification);
    if (bank == nullptr)
        return;
    for (int k = 0; k < kBankSize; ++k)
    {
        // The name is read from its fixed-size Latin-1 field; an empty name is listed as "---".
        auto name = textFromLatin1Field(bank[k].name, static_cast<int>(sizeof(bank[k].name)));
        // Ids run 1..kBankSize because a JUCE ComboBox reserves id 0 for no selection; patch k has
        // id k + 1.
        patchList.addItem(name.isEmpty() ? juce::String("---") : name, k + 1);
    }
}

void MainPanel::selectPatchItem(int program)
{
    // Silent, so moving the selection does not reach onPatchSelected and apply the program a
    // second time.
    patchList.setSelectedId(program + 1, juce::dontSendNotification);
}

//==============================================================================
void MainPanel::onPreviousPatchClicked()
{
    const int p = editor->audioProcessor->engine->currentPatch;
    // At patch 0 the button does nothing; there is no wrap to the last patch.
    if (p <= 0)
        return;
    editor->audioProcessor->setCurrentProgram(p - 1);
    // The program is applied already; the list only follows.
    selectPatchItem(p - 1);
}

void MainPanel::onNextPatchClicked()
{
    const int p = editor->audioProcessor->engine->currentPatch;
    // Likewise at the last patch, kBankSize - 1, there is no wrap to the first.
    if (p >= kBankSize - 1)
        return;
    editor->audioProcessor->setCurrentProgram(p + 1);
    selectPatchItem(p + 1);
}

void MainPanel::onPatchSelected()
{
    // Converts the 1-based item id back to the 0-based program index.
    editor->audioProcessor->setCurrentProgram(patchList.getSelectedId() - 1);
}

// The bend ranges go into every saved state, outside the host parameters.
void MainPanel::onBendUpChanged()
{
    const int id = bendUpBox.getSelectedId();
    // id 0 (no selection) is ignored, and an unchanged value does not mark the state as changed.
    if (id > 0 && id != editor->audioProcessor->engine->bendRangeUp)
    {
        editor->audioProcessor->engine->bendRangeUp = id;
        editor->audioProcessor->stateChangedOutsideParameters();
    }
}

void MainPanel::onBendDownChanged()
{
    const int id = bendDownBox.getSelectedId();
    if (id > 0 && id != editor->audioProcessor->engine->bendRangeDown)
    {
        editor->audioProcessor->engine->bendRangeDown = id;
        editor->audioProcessor->stateChangedOutsideParameters();
    }
}

void MainPanel::onPolyphonyChanged()
{
    // The attachment carries the choice to "Polyphony".
    juce::ignoreUnused(polyBox.getSelectedId());
}

//==============================================================================
void MainPanel::textEditorReturnKeyPressed(juce::TextEditor&)
{
    // Dropping focus ends editing; leaving the editor triggers textEditorFocusLost, which stores
    // the text.
    juce::Component::unfocusAllComponents();
}

void MainPanel::textEditorEscapeKeyPressed(juce::TextEditor&)
{
    juce::Component::unfocusAllComponents();
}

void MainPanel::textEditorFocusLost(juce::TextEditor&)
{
    // The processor holds the comment only from this point, so text typed but never unfocused is
    // not stored.
    editor->audioProcessor->commentText = comments.getText();
}

//==============================================================================
bool MainPanel::pathFitsBuffer(const juce::String& path) noexcept
{
    // The UTF-8 byte count must stay strictly below pathBufferSize, so a path of exactly
    // pathBufferSize bytes is refused.
    return path.getNumBytesAsUTF8() < static_cast<size_t>(pathBufferSize);
}

void MainPanel::chooseFile(FileAction action)
{
    // Only the two save actions open a save dialog; the three others open files.
    const bool save = action == FileAction::savePatch || action == FileAction::saveBank;
    const char* title = "";
    const char* filter = "";
    switch (action)
    {
        case FileAction::savePatch: title = "Save Patch"; filter = "*.fxp"; break;
        case FileAction::saveBank: title = "Save Bank"; filter = "*.fxb"; break;
        case FileAction::loadBank: title = "Load Bank"; filter = "*.fxb"; break;
        case FileAction::loadPatch: title = "Load Patch"; filter = "*.fxp"; break;
        case FileAction::importInstrument: title = "Load SFZ/REX"; filter = "*.sfz;*.rex"; break;
    }

    int flags = juce::FileBrowserComponent::canSelectFiles;
    flags |= save ? (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting)
                  : juce::FileBrowserComponent::openMode;

    // The chooser is kept in a member because an asynchronous dialog must outlive this call; a new
    // request replaces the previous chooser.
    fileChooser = std::make_unique<juce::FileChooser>(
        title, juce::File::getSpecialLocation(juce::File::userDocumentsDirectory), filter, true);

    // The callback may run after the panel is destroyed; the SafePointer then reads null and the
    // result is dropped.
    juce::Component::SafePointer<MainPanel> safePage(this);
    fileChooser->launchAsync(flags, [safePage, action](const juce::FileChooser& chooser)
    {
        auto* page = safePage.getComponent();
        if (page == nullptr)
            return;
        const auto file = chooser.getResult();
        // A default File means the dialog was cancelled.
        if (file == juce::File())
            return;
        page->runFileAction(action, file.getFullPathName());
    });
}

bool MainPanel::runFileAction(FileAction action, const juce::String& path)
{
    // The check comes before any processor call, so a refused path changes nothing; the return
    // value is false only in this case.
    if (!pathFitsBuffer(path))
    {
        if (showRefusal)
            showRefusal("Path too long (" + path + ")");
        return false;
    }

    auto& processor = *editor->audioProcessor;
    switch (action)
    {
        case FileAction::savePatch: processor.savePatchFile(path); break;
        case FileAction::saveBank: processor.saveBankFile(path); break;
        case FileAction::loadBank: processor.loadBankFile(path); break;
        case FileAction::loadPatch: processor.loadPatchFile(path); break;
        case FileAction::importInstrument: processor.importInstrumentFile(path); break;
    }
    return true;
}

//==============================================================================
void MainPanel::resized()
{
    // Each call recomputes everything from the editor's unit u. Example with u = 13: a = 15 and b
    // = 31, so the header occupies y 0..15, the buttons 15..30 and the list 30..61.
    const int w = getWidth();
    const int h = getHeight();
    const int u = editor->unit;

    // Fonts follow the look-and-feel heights on each resize; labels repaint only when their font
    // actually changes.
    const auto labelFont = boldFont(editor->lookAndFeel2.smallFontHeight);
    for (auto* label : { &polyLabel, &bendUpLabel, &bendDownLabel, &bankLabel, &patchLabel, &patchNameLabel })
    {
        if (label->getFont() != labelFont)
        {
            label->setFont(labelFont);
            label->repaint();
        }
    }
    comments.applyFontToAllText(juce::Font(juce::jlimit(0.1f, 10000.0f, editor->lookAndFeel2.fontHeight)));

    const int a = u * 12 / 10;
    const int b = u * 24 / 10;
    // The leading size 0 yields an empty span at 0, so the three real rows begin at index 1.
    const auto rows = shiftSpans(spansFromSizes({ 0, a, a, b }), 0);
    // rows[0] is the empty span at 0; the header, button and list rows follow.
    const Span headerRow = rows[1];
    const Span buttonRow = rows[2];
    const Span listRow = rows[3];

    // Shrinking by 1 removes only the last pixel of each third (1 / 2 is 0), leaving a one-pixel
    // gap between cells.
    const auto headerThirds = shrinkSpans(splitInThree({ 0, w }), 1);
    placeComponents(gridByRows(headerThirds, { headerRow }), { &bankLabel, nullptr, &patchNameLabel });
    // The middle third is split in weights 1:1:4:1:1; its two outer cells stay empty, framing the
    // arrows and the PATCH label.
    placeComponents(gridByRows(splitByWeights(headerThirds[1], { 1, 1, 4, 1, 1 }), { headerRow }),
                    { nullptr, &previousButton, &patchLabel, &nextButton, nullptr });

    // Each third is inset by u / 2 (3 px at each end for u = 13), halved into two buttons, and
    // each half loses its last pixel. At width 840 the first third gives cells (3, 139) and (140,
    // 276).
    auto buttonCells = shrinkSpans(halveSpans(shrinkSpans(splitInThree({ 0, w }), u / 2)), 1);
    // The two halves of the last third are merged into one cell, so five cells remain and the
    // import button spans the whole third.
    buttonCells[4].end = buttonCells[5].end;
    buttonCells.pop_back();
    placeComponents(gridByRows(buttonCells, { buttonRow }),
                    { &bankLoadButton, &bankSaveButton, &patchLoadButton, &patchSaveButton, &importButton });

    patchList.setBounds(0, listRow.start, w, listRow.extent());

    const int c = u * 14 / 12;
    // Below the list: title, comments, title, polyphony row, title, bend row. The zero size makes
    // the comment band take all remaining height; c = 15 for u = 13.
    const auto bands = splitBySizes({ listRow.end, h }, { u, 0, u, c, u, c });
    for (size_t i = 0; i < sectionAreas.size(); ++i)
        sectionAreas[i] = fullWidth(bands[i], w);

    const auto& commentBand = sectionAreas[1];
    // The 2-px left inset matches the one placeRow uses for the setting rows.
    comments.setBounds(commentBand.getX() + 2, commentBand.getY(), std::max(0, commentBand.getWidth() - 2),
                       commentBand.getHeight());

    // Components are laid out from the left edge at their requested widths, each clipped to the
    // room that is left, so on a narrow band the later ones shrink down to zero width.
    const auto placeRow = [](juce::Rectangle<int> band, std::initializer_list<std::pair<juce::Component*, int>> row)
    {
        int x = band.getX() + 2;
        int room = std::max(0, band.getWidth() - 2);
        for (const auto& [component, width] : row)
        {
            const int cw = std::min(room, width);
            component->setBounds(x, band.getY(), cw, band.getHeight());
            x += cw;
            room -= cw;
        }
    };
    // With c = 15 the label and the box are 37 px wide each.
    placeRow(sectionAreas[3], { { &polyLabel, c * 25 / 10 }, { &polyBox, c * 25 / 10 } });
    // With c = 15 the widths are 60, 30, 75 and 30, totalling 195 px after the 2-px inset.
    placeRow(sectionAreas[5], { { &bendUpLabel, 4 * c }, { &bendUpBox, 2 * c }, { &bendDownLabel, 5 * c },
                                { &bendDownBox, 2 * c } });
}

void MainPanel::paint(juce::Graphics& g)
{
    const int u = editor->unit;
    g.setFont(boldFont(editor->lookAndFeel2.smallFontHeight));
    // The text inset m is half of u * 11 / 13, rounded down: u = 13 gives 11 / 2 = 5.5, which
    // becomes 5.
    const int m = static_cast<int>(static_cast<float>(u * 11 / 13) / 2.0f);

    static const char* const titles[3] = { "PATCH COMMENTS", "PATCH SETTINGS", "GLOBAL SETTINGS" };
    for (int t = 0; t < 3; ++t)
    {
        // The even bands 0, 2 and 4 are the titles, each drawn over a filled background with a
        // one-pixel frame-blue line on top.
        const auto& band = sectionAreas[static_cast<size_t>(2 * t)];
        g.setColour(editor->lookAndFeel.buttonColour);
        g.fillRect(band);
        g.setColour(juce::Colour(frameBlue));
        g.fillRect(band.getX(), band.getY(), band.getWidth(), 1);
        g.setColour(juce::Colour(black));
        g.drawText(titles[t],
                   juce::Rectangle<int>(band.getX() + m, band.getY(), std::max(0, band.getWidth() - 2 * m),
                                        band.getHeight()),
                   juce::Justification::centredLeft, true);
    }

    g.setColour(juce::Colour(frameBlue));
    // One outline surrounds all six bands, from the top of band 0 to the bottom of band 5.
    g.drawRect(juce::Rectangle<int>::leftTopRightBottom(sectionAreas[0].getX(), sectionAreas[0].getY(),
                                                        sectionAreas[5].getRight(), sectionAreas[5].getBottom()),
               1);
}
