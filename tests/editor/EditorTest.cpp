// The editor built in process: its controls, the timer's reactions, the pages
// and the keyboard strip, against a real processor and engine.
#include "EditorFixture.h"
#include "KorvaniLookAndFeel.h"
#include "Layout.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <thread>

using namespace editortest;

namespace
{
using R = juce::Rectangle<int>;

// Builds a mouse event at the component's centre from the desktop's main mouse source, with no
// modifiers, zero pressure, orientation, rotation and tilt, the component as both event component
// and originator, the current time as event and mouse-down time, and one click. The tests pass it
// straight to mouseEnter, mouseExit and mouseUp, because no window delivers real events.
juce::MouseEvent mouseEventFor(juce::Component& component)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::Point<float> centre = component.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    return { source,  centre, juce::ModifierKeys(), 0.0f,      0.0f, 0.0f, 0.0f, 0.0f, &component,
             &component, now,  centre,              now,       1,    false };
}

// Clears the whole field first, so a shorter text such as "New words" (9 bytes) is followed by NUL
// bytes. A count of the field's full size copies every byte and leaves no terminator, which the
// opening test relies on. Counts larger than the field are cut to its size.
void setDescription(Patch& patch, const char* bytes, size_t count)
{
    std::memset(patch.description, 0, sizeof(patch.description));
    std::memcpy(patch.description, bytes, std::min(count, sizeof(patch.description)));
}

// The parameter's value in its own range, the form setParameter takes, e.g. -37.0 for a modulation
// amount. Returns -1 when the engine index has no host parameter.
float parameterValue(KorvaniAudioProcessor& processor, int engineIndex)
{
    auto* parameter = parameterAt(processor, engineIndex);
    return parameter == nullptr ? -1.0f : parameter->convertFrom0to1(parameter->getValue());
}
} // namespace

//==============================================================================
TEST(EditorControlsTest, CensusAndCaptions)
{
    EditorFixture f;
    auto& e = *f.editor;

    EXPECT_EQ(e.knobs.size(), 61);
    EXPECT_EQ(e.toggles.size(), 24);
    int radio = 0;
    for (auto* toggle : e.toggles)
        radio += toggle->getRadioGroupId() != 0 ? 1 : 0;
    EXPECT_EQ(radio, 12);
    EXPECT_EQ(e.filterTypeBox.getNumItems(), 6);
    EXPECT_EQ(e.filterTypeBox.getItemId(0), 1);  // a choice's first item has ID 1
    EXPECT_EQ(e.filterTypeBox.getItemId(5), 6);

    // An engine index without a host parameter binds nothing.
    const auto sliders = e.sliderAttachments.size();
    // The sizes are read before a slider and a box are bound to indices 400 and 330, which the
    // test expects to have no host parameter. So both lists must keep their length and the box
    // must stay empty.
    const auto boxes = e.comboBoxAttachments.size();
    juce::Slider loose;
    juce::ComboBox looseBox;
    e.attachSlider(400, loose);
    e.attachComboBox(330, looseBox);
    EXPECT_EQ(e.sliderAttachments.size(), sliders);
    EXPECT_EQ(e.comboBoxAttachments.size(), boxes);
    EXPECT_EQ(looseBox.getNumItems(), 0);

    // Captions: the name after its first blank, or the whole name.
    const std::pair<int, const char*> knobCaptions[] = { { 28, "Cutoff" }, { 74, "Volume" }, { 78, "Glide" },
                                                         { 34, "Rate" } };
    for (const auto& [index, caption] : knobCaptions)
    {
        auto* knob = e.knobForParameter(index);
        ASSERT_NE(knob, nullptr) << index;
        EXPECT_EQ(knob->getName(), juce::String(caption)) << index;
        EXPECT_EQ(knob->getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ(knob->getTextBoxPosition(), juce::Slider::NoTextBox);
    }
    // These indices get no knob. 33, 42 and 51 appear below as radio toggles, and 127 as the
    // "Mono" toggle.
    for (int index : { 33, 42, 51, 126, 127 })
        EXPECT_EQ(e.knobForParameter(index), nullptr) << index;

    const std::pair<int, const char*> toggleTexts[] = { { 37, "Sync" }, { 114, "Sync" }, { 115, "Arp" },
                                                        { 127, "Mono" }, { 116, "" },     { 121, "" },
                                                        { 33, "N" },     { 1033, "L" },   { 2033, "S" },
                                                        { 3051, "~" } };
    // Keys in the thousands pick one button of a radio index: 33, 1033 and 2033 are the "N", "L"
    // and "S" of index 33, and 3051 is the "~" of index 51. 4033 finds nothing, so index 33 has no
    // fifth button.
    for (const auto& [key, text] : toggleTexts)
    {
        auto* toggle = e.toggleForKey(key);
        ASSERT_NE(toggle, nullptr) << key;
        EXPECT_EQ(toggle->getButtonText(), juce::String(text)) << key;
    }
    EXPECT_EQ(e.toggleForKey(33)->getRadioGroupId(), 1);
    EXPECT_EQ(e.toggleForKey(3051)->getRadioGroupId(), 3);
    EXPECT_EQ(e.toggleForKey(4033), nullptr);
    // The editor listens to the processor for exactly these three shape indices. The timer tests
    // below depend on this to light shape buttons after host changes.
    EXPECT_EQ(e.listenedParameterIds, juce::StringArray({ "33", "42", "51" }));

    // A new editor shows MAIN and the keyboard strip.
    EXPECT_TRUE(e.mainButton.getToggleState());
    EXPECT_TRUE(e.keyboardButton.getToggleState());
    EXPECT_TRUE(e.mainPanel.isVisible());
    EXPECT_FALSE(e.modMatrixPanel.isVisible());
    EXPECT_FALSE(e.arpPanel.isVisible());
    EXPECT_TRUE(e.keyboardPanel.isVisible());
    // The page buttons swap which panel is visible. The effects button is also expected to hide
    // the keyboard strip.
    e.onSequencerButtonClicked();
    EXPECT_TRUE(e.arpPanel.isVisible());
    EXPECT_FALSE(e.mainPanel.isVisible());
    e.onEffectsButtonClicked();
    EXPECT_FALSE(e.keyboardPanel.isVisible());
}

TEST(EditorControlsTest, WindowSizeLimits)
{
    EditorFixture f;
    auto& e = *f.editor;
    // 840 x 610 is the reference size. The limits are half and double of it, and the fixed ratio
    // means a host can only scale the window as a whole.
    EXPECT_EQ(e.getWidth(), 840);
    EXPECT_EQ(e.getHeight(), 610);
    EXPECT_TRUE(e.isResizable());
    auto* constrainer = e.getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    EXPECT_EQ(constrainer->getMinimumWidth(), 420);
    EXPECT_EQ(constrainer->getMinimumHeight(), 305);
    EXPECT_EQ(constrainer->getMaximumWidth(), 1680);
    EXPECT_EQ(constrainer->getMaximumHeight(), 1220);
    EXPECT_NEAR(constrainer->getFixedAspectRatio(), 840.0 / 610.0, 1e-6);
}

TEST(EditorControlsTest, LfoRateTexts)
{
    EditorFixture f;
    auto& processor = *f.processor;
    // Knob values run from 0 to 100. The free texts match 0.1 × 1000^(value/100) Hz, so 50 gives
    // 3.16, shown as "3.2 Hz", and 100 gives 100 Hz.
    const double values[] = { 0, 25, 50, 75, 100 };
    const char* free[] = { "0.1 Hz", "0.6 Hz", "3.2 Hz", "17.8 Hz", "100.0 Hz" };
    // The synced names are entries 0, 6, 13, 19 and 26 of syncNoteLengthNames, running from 8/1
    // dotted at 0 to 1/32 triplet at 100.
    const char* synced[] = { "8/1*", "2/1*", "1/2", "1/8", "1/32T" };

    for (int lfo = 0; lfo < 3; ++lfo)
    {
        // Each LFO's rate sits five positions after the previous one's: 1, 6 and 11.
        const int position = 1 + 5 * lfo;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(KorvaniAudioProcessorEditor::lfoRateToText(processor, position, values[i]),
                      juce::String(free[i]))
                << lfo << " " << values[i];
        // The sync flag is read from the engine on each call, so flipping it changes the very next
        // text without any update call. It is set back to 0 so the next LFO starts free.
        f.engine().lfoSync[lfo] = 1;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(KorvaniAudioProcessorEditor::lfoRateToText(processor, position, values[i]),
                      juce::String(synced[i]))
                << lfo << " " << values[i];
        // The other LFOs keep their own mode.
        EXPECT_EQ(KorvaniAudioProcessorEditor::lfoRateToText(processor, 1 + 5 * ((lfo + 1) % 3), 50.0),
                  juce::String("3.2 Hz"));
        f.engine().lfoSync[lfo] = 0;
    }
    // 0.1 also rounds to "0.1 Hz" on LFO 2's position, whose sync flag is back at 0.
    EXPECT_EQ(KorvaniAudioProcessorEditor::lfoRateToText(processor, 6, 0.1), juce::String("0.1 Hz"));

    // The rate knobs use it, read at the time they draw.
    auto* knob = f.editor->knobForParameter(43);
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->getTextFromValue(50.0), juce::String("3.2 Hz"));
    f.engine().lfoSync[1] = 1;
    EXPECT_EQ(knob->getTextFromValue(50.0), juce::String("1/2"));
}

//==============================================================================
TEST(EditorTimerTest, OpeningChangesNoParameterAndShowsTheProgram)
{
    // The processor is built alone and the loop is run, so whatever it posts on creation is
    // handled before the host listener starts counting.
    auto processor = std::make_unique<KorvaniAudioProcessor>();
    pumpMessages(50);

    // An unsaved edit, and a description with a Latin-1 byte and no room for a NUL.
    setParameter(*processor, 28, 12.5f);
    Patch& patch = processor->engine->bank[processor->engine->currentPatch];
    // A full-length description of 'x' bytes, starting with "C" and byte 0xe9, with no NUL inside
    // the field.
    char description[sizeof(patch.description)];
    std::memset(description, 'x', sizeof(description));
    description[0] = 'C';
    description[1] = static_cast<char>(0xe9);
    setDescription(patch, description, sizeof(description));

    const auto before = parameterValues(*processor);
    HostListener host;
    processor->addListener(&host);
    // Kept so the check below can see that opening the editor did not write the polyphony box's
    // value back to the engine.
    const int polyphony = processor->engine->polyphony;
    {
        KorvaniAudioProcessorEditor editor(*processor);
        // 300 ms lets the editor's timer tick several times, so any echo of its initial values to
        // the processor would show in the counts.
        pumpMessages(300);
        EXPECT_EQ(host.parameterChanges, 0);
        EXPECT_EQ(host.projectChanges, 0);
        EXPECT_EQ(parameterValues(*processor), before);
        EXPECT_EQ(processor->engine->polyphony, polyphony);
        // List IDs are program numbers plus one, since ComboBox keeps ID 0 for "no selection".
        EXPECT_EQ(editor.mainPanel.patchList.getSelectedId(), processor->engine->currentPatch + 1);

        const auto text = editor.mainPanel.comments.getText();
        // Every byte of the field is shown. Byte 0xe9 is decoded as Latin-1 U+00E9, not read as
        // the start of a UTF-8 sequence, and the substring compares it against the same character
        // built from UTF-8.
        EXPECT_EQ(text.length(), static_cast<int>(sizeof(patch.description)));
        EXPECT_EQ(text[1], static_cast<juce::juce_wchar>(0xe9));
        EXPECT_EQ(text.substring(0, 2), juce::String::fromUTF8("C\xc3\xa9"));
    }
    processor->removeListener(&host);
}

TEST(EditorTimerTest, ReactsToEachFlagOnce)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& engine = f.engine();
    // Lets the editor handle its opening flags, so the counts below start from a settled state.
    pumpMessages(100);
    HostListener host;
    f.processor->addListener(&host);

    // Controller moves only move the wheels; nothing is written back.
    engine.pitchBend.store(0.5);
    engine.modWheelTarget.store(0.25);
    // The smoothed wheel value differs from the target, so the check can tell which of the two the
    // wheel shows.
    engine.modWheel = 0.1;
    // controllerMoved, programChanged and bankChanged are processor flags that the timer clears
    // once it has reacted. Each block below raises one flag and checks that it is back at 0.
    f.processor->controllerMoved = 1;
    e.timerCallback();
    EXPECT_EQ(f.processor->controllerMoved.load(), 0);
    EXPECT_DOUBLE_EQ(e.keyboardPanel.bender.getValue(), 0.5);
    EXPECT_DOUBLE_EQ(e.keyboardPanel.modWheelSlider.getValue(), 0.25);  // the target, not the smoothed value
    // The engine values change after the tick. The message loop then runs the editor's own timer,
    // but with the flag clear neither wheel moves and the engine keeps its new values, showing the
    // wheels wrote nothing back.
    engine.pitchBend.store(-0.75);  // the audio thread moves on
    engine.modWheelTarget.store(0.9);
    pumpMessages(100);
    EXPECT_DOUBLE_EQ(engine.pitchBend.load(), -0.75);
    EXPECT_DOUBLE_EQ(engine.modWheelTarget.load(), 0.9);
    e.timerCallback();  // no flag, no move
    EXPECT_DOUBLE_EQ(e.keyboardPanel.bender.getValue(), 0.5);

    // A program change: description, LFO shapes, marker back on step 0.
    e.arpPanel.showStep(9);
    setDescription(engine.bank[engine.currentPatch], "New words", 9);
    // Choice 3 of index 42, given in its own range, which lights toggle 3042 and leaves 42 dark.
    setParameter(*f.processor, 42, 3.0f);
    pumpMessages(50);
    // Lit by hand without a notification, so only the program-change reaction can put it right.
    e.toggleForKey(42)->setToggleState(true, juce::dontSendNotification);  // shown out of date
    // Cleared after the setup's own change, so the check after the bank change counts only what
    // the program and bank reactions sent.
    host.parameterChanges = 0;
    f.processor->programChanged = 1;
    e.timerCallback();
    EXPECT_EQ(f.processor->programChanged.load(), 0);
    EXPECT_EQ(e.mainPanel.comments.getText(), juce::String("New words"));
    EXPECT_TRUE(e.toggleForKey(3042)->getToggleState());
    EXPECT_FALSE(e.toggleForKey(42)->getToggleState());
    EXPECT_EQ(e.arpPanel.markerIndex, 0);
    EXPECT_TRUE(e.arpPanel.stepMarkers[0].isVisible());
    EXPECT_FALSE(e.arpPanel.stepMarkers[9].isVisible());

    // A bank change: the list is refilled and follows the current program,
    // without applying it again.
    std::strcpy(engine.bank[5].name, "Zed");
    // An empty name is listed as "---", as the check on item 6 shows.
    engine.bank[6].name[0] = 0;
    f.processor->bankChanged = 1;
    e.timerCallback();
    pumpMessages(100);
    EXPECT_EQ(f.processor->bankChanged.load(), 0);
    EXPECT_EQ(e.mainPanel.patchList.getItemText(5), juce::String("Zed"));
    EXPECT_EQ(e.mainPanel.patchList.getItemText(6), juce::String("---"));
    EXPECT_EQ(e.mainPanel.patchList.getNumItems(), 128);
    // Refilling the list keeps it on the current program, and the zero parameter count shows that
    // the program is not selected again through the host.
    EXPECT_EQ(e.mainPanel.patchList.getSelectedId(), engine.currentPatch + 1);
    EXPECT_EQ(host.parameterChanges, 0);

    // The running step: followed while a key is down, kept when released.
    engine.noteOnSeen.store(1);
    engine.arpStep = 7;
    e.timerCallback();
    EXPECT_EQ(e.arpPanel.markerIndex, 7);
    engine.noteOnSeen.store(0);
    engine.arpStep = 3;
    e.timerCallback();
    EXPECT_EQ(e.arpPanel.markerIndex, 7);

    f.processor->removeListener(&host);
}

TEST(EditorTimerTest, PatchListFollowsEverySelection)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& list = e.mainPanel.patchList;
    auto& engine = f.engine();
    // Engine index 322 is the host's "Preset" parameter. Its normalised value is the program
    // divided by 127, e.g. 20 / 127 ≈ 0.157 selects program 20.
    auto* preset = parameterAt(*f.processor, 322);
    ASSERT_NE(preset, nullptr);
    const auto presetValue = [](int program) { return static_cast<float>(program) / 127.0f; };
    // As a host sends it from its own thread; the processor's hand-over and
    // the editor's timer run in the message loop afterwards.
    const auto presetFromHostThread = [&](int program)
    {
        // The thread is joined before the loop runs, so the host-side change is complete. The test
        // then waits for the processor's message-thread hand-over and one editor tick.
        std::thread host([&] { preset->setValueNotifyingHost(presetValue(program)); });
        host.join();
        pumpMessages(150);
        e.timerCallback();
    };
    pumpMessages(50);
    // Clears the flag raised when the editor opened, so each check below sees only the change it
    // makes itself.
    e.timerCallback();

    // The host's "Preset" on the message thread, then "<" and ">" step from
    // the program the list shows.
    preset->setValueNotifyingHost(presetValue(6));
    ASSERT_EQ(engine.currentPatch, 6);
    e.timerCallback();
    EXPECT_EQ(list.getSelectedId(), 7);
    // The next button steps from the program the list shows (6) to 7, which is list ID 8.
    e.mainPanel.nextButton.triggerClick();
    pumpMessages(50);
    EXPECT_EQ(engine.currentPatch, 7);
    EXPECT_EQ(list.getSelectedId(), 8);

    // "Preset" automation from another thread.
    presetFromHostThread(20);
    ASSERT_EQ(engine.currentPatch, 20);
    EXPECT_EQ(list.getSelectedId(), 21);

    // A restore selects its own program; a "Preset" value that the host
    // sends afterwards from its own thread may select another one. Either
    // way the list shows the program that plays.
    f.processor->setCurrentProgram(9);
    // The state is saved while program 9 plays and program 2 is then selected, so the restore must
    // move the list from ID 3 to ID 10.
    juce::MemoryBlock state;
    f.processor->getStateInformation(state);
    f.processor->setCurrentProgram(2);
    e.timerCallback();
    ASSERT_EQ(list.getSelectedId(), 3);
    f.processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    e.timerCallback();
    EXPECT_EQ(engine.currentPatch, 9);
    EXPECT_EQ(list.getSelectedId(), 10);
    presetFromHostThread(4);
    // Only the pairing of list and engine is checked, because the restore and the later host value
    // may reach the engine in either order.
    EXPECT_EQ(list.getSelectedId(), engine.currentPatch + 1);
    EXPECT_EQ(list.getNumItems(), 128);

    // The list's own choice plays and stays shown.
    list.setSelectedId(31, juce::sendNotificationSync);
    e.timerCallback();
    EXPECT_EQ(engine.currentPatch, 30);
    EXPECT_EQ(list.getSelectedId(), 31);
}

TEST(EditorTimerTest, ResetSwitchesSetTheEngineAndFollowThePrograms)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& engine = f.engine();
    using States = std::array<bool, 3>;
    // Reads the three LFO reset switches as one triple, so a single comparison covers all of them.
    const auto shown = [](const KorvaniAudioProcessorEditor& editor)
    {
        return States { editor.resetButtons[0].getToggleState(), editor.resetButtons[1].getToggleState(),
                        editor.resetButtons[2].getToggleState() };
    };
    pumpMessages(50);
    e.timerCallback();
    ASSERT_EQ(shown(e), (States { false, false, false }));

    // Switching LFO 1's on sets engine index 38 to 1. It is no host
    // parameter, so the host hears that its project changed, nothing more.
    HostListener host;
    f.processor->addListener(&host);
    e.resetButtons[0].triggerClick();
    pumpMessages(50);
    EXPECT_TRUE(e.resetButtons[0].getToggleState());
    EXPECT_EQ(engine.lfoReset[0], 1);
    // Engine index 38 receives the switch as 0 or 1, and lfoReset[0] holds the same setting for
    // the engine.
    EXPECT_EQ(engine.paramValues[38], 1.0f);
    EXPECT_EQ(host.parameterChanges, 0);
    EXPECT_EQ(host.projectChanges, 1);
    f.processor->removeListener(&host);
    // A tick after the click keeps the switch on, so the timer reads back the value just set
    // rather than an older one.
    e.timerCallback();
    EXPECT_TRUE(e.resetButtons[0].getToggleState());

    // A save stores it with the program, and a restore brings it back to
    // the engine and to a new editor.
    juce::MemoryBlock state;
    f.processor->getStateInformation(state);
    // The save copies the current setting into the playing program's stored values, where
    // selecting the program later finds it.
    EXPECT_EQ(engine.bank[engine.currentPatch].values[38], 1.0f);
    {
        KorvaniAudioProcessor restored;
        restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        EXPECT_EQ(restored.engine->lfoReset[0], 1);
        // A new editor over the restored processor shows the switch at once, before any timer
        // tick.
        KorvaniAudioProcessorEditor reopened(restored);
        EXPECT_EQ(shown(reopened), (States { true, false, false }));
    }

    // Switching it off again gives 0, and is a change of the project again.
    f.processor->addListener(&host);
    e.resetButtons[0].triggerClick();
    pumpMessages(50);
    EXPECT_EQ(engine.lfoReset[0], 0);
    EXPECT_EQ(engine.paramValues[38], 0.0f);
    // The same listener is attached again and its counts were never reset, so 2 means exactly one
    // more project change.
    EXPECT_EQ(host.projectChanges, 2);
    f.processor->removeListener(&host);

    // A selection shows the new program's settings: LFO 2's index 47 is on
    // in program 5, and program 0 keeps the LFO 1 setting saved above.
    engine.bank[5].values[47] = 1.0f;
    f.processor->setCurrentProgram(5);
    e.timerCallback();
    EXPECT_EQ(shown(e), (States { false, true, false }));
    f.processor->setCurrentProgram(0);
    // Program 0 still holds the 1 stored by the save above, so LFO 1's switch lights again.
    e.timerCallback();
    EXPECT_EQ(shown(e), (States { true, false, false }));

    // LFO 3's switch reaches index 56.
    e.resetButtons[2].triggerClick();
    pumpMessages(50);
    // The three switches reach indices 38, 47 and 56, which are nine apart.
    EXPECT_EQ(engine.paramValues[56], 1.0f);
    EXPECT_EQ(engine.lfoReset[2], 1);
}

TEST(EditorTimerTest, ShapeAutomationFromAnotherThreadReachesTheButtons)
{
    EditorFixture f;
    auto& e = *f.editor;

    // Clicking "S" of LFO 1 sets the parameter; the listener lights the same button.
    auto* s = e.toggleForKey(2033);
    // Choice 2 of a four-choice parameter is 2 / 3 normalised, which is what getValue reads back.
    s->triggerClick();
    pumpMessages(50);
    EXPECT_FLOAT_EQ(parameterAt(*f.processor, 33)->getValue(), 2.0f / 3.0f);
    EXPECT_TRUE(s->getToggleState());

    // From another thread nothing of the window is touched; the timer shows it.
    std::thread automation([&] { parameterAt(*f.processor, 42)->setValueNotifyingHost(1.0f); });
    automation.join();
    EXPECT_FALSE(e.toggleForKey(3042)->getToggleState());
    e.timerCallback();
    EXPECT_TRUE(e.toggleForKey(3042)->getToggleState());

    // Keys that name no button are ignored.
    e.parameterChanged("42", 9.0f);
    e.parameterChanged("7", 0.0f);
    e.parameterChanged("33", -2.0f);
    e.timerCallback();
    EXPECT_TRUE(e.toggleForKey(3042)->getToggleState());

    // A closed editor is no longer a listener.
    f.editor.reset();
    std::thread late([&] { parameterAt(*f.processor, 51)->setValueNotifyingHost(0.0f); });
    late.join();
    parameterAt(*f.processor, 33)->setValueNotifyingHost(0.0f);
    pumpMessages(100);
}

TEST(EditorTimerTest, ALaterShapeChangeOnTheMessageThreadWins)
{
    EditorFixture f;
    auto& e = *f.editor;
    // With the timer stopped, only the test makes ticks, so the pending automation cannot be
    // applied before the message-thread change arrives.
    e.stopTimer();  // ticks are made by hand here
    e.timerCallback();  // the opening's program flag
    auto* lfo2 = parameterAt(*f.processor, 42);

    // 1/3 normalised is choice 1, key 1042. On the message thread the button lights at once,
    // without a tick.
    lfo2->setValueNotifyingHost(1.0f / 3.0f);
    ASSERT_TRUE(e.toggleForKey(1042)->getToggleState());

    // Automation leaves "S" for the timer; before the tick "N" is chosen on
    // the message thread (as a click on it does).
    std::thread automation([&] { lfo2->setValueNotifyingHost(2.0f / 3.0f); });
    automation.join();
    lfo2->setValueNotifyingHost(0.0f);
    ASSERT_TRUE(e.toggleForKey(42)->getToggleState());

    // The tick must not bring back the older choice.
    e.timerCallback();
    EXPECT_TRUE(e.toggleForKey(42)->getToggleState());
    EXPECT_FALSE(e.toggleForKey(2042)->getToggleState());
}

//==============================================================================
TEST(EditorControlsTest, KnobFadeIsReleasedAfterItsOwnTick)
{
    korvaniKnob knob;
    knob.setSize(50, 70);
    // The knob's background colour carries the hover fade. At rest it is fully transparent and no
    // Animator exists yet.
    EXPECT_EQ(knob.findColour(juce::Slider::backgroundColourId, false).getAlpha(), 0);
    EXPECT_EQ(knob.animator, nullptr);

    knob.mouseEnter(mouseEventFor(knob));
    ASSERT_NE(knob.animator, nullptr);
    EXPECT_TRUE(knob.animator->isTimerRunning());
    knob.animator->timerCallback();
    // The expected alphas equal the fade value × 255: 102 is 0.4, and the 230 below is 0.9.
    EXPECT_EQ(knob.findColour(juce::Slider::backgroundColourId, false).getAlpha(), 102);
    knob.animator->timerCallback();
    knob.animator->timerCallback();
    knob.animator->timerCallback();  // 1.3: held at full opacity
    EXPECT_EQ(knob.findColour(juce::Slider::backgroundColourId, false).getAlpha(), 255);
    // Once full opacity is reached the animator's step is 0, so further ticks hold it there.
    EXPECT_FLOAT_EQ(knob.animator->step, 0.0f);

    knob.mouseExit(mouseEventFor(knob));
    knob.animator->timerCallback();
    EXPECT_EQ(knob.findColour(juce::Slider::backgroundColourId, false).getAlpha(), 230);
    // Nine more ticks, ten in all since the exit, bring the fade to fully transparent.
    for (int tick = 2; tick <= 10; ++tick)
        knob.animator->timerCallback();
    EXPECT_EQ(knob.findColour(juce::Slider::backgroundColourId, false).getAlpha(), 0);
    // The last tick ran inside the Animator: it is stopped there, released later.
    ASSERT_NE(knob.animator, nullptr);
    EXPECT_FALSE(knob.animator->isTimerRunning());
    // Releasing the Animator inside its own timerCallback would destroy the object that is
    // running. It is released from the message loop instead, which this pump lets happen.
    pumpMessages(50);
    EXPECT_EQ(knob.animator, nullptr);

    // Re-entering during a fade-out turns it round from where it is.
    knob.mouseEnter(mouseEventFor(knob));
    knob.mouseExit(mouseEventFor(knob));
    // Kept as a raw pointer to check that re-entering reuses the same Animator rather than making
    // a new one.
    auto* animator = knob.animator.get();
    animator->timerCallback();  // 0.9
    knob.mouseEnter(mouseEventFor(knob));
    EXPECT_EQ(knob.animator.get(), animator);
    animator->timerCallback();
    // From 0.9 the fade turns upward and reaches 1.2 after one tick, continuing from where it was
    // instead of restarting at 0.
    EXPECT_NEAR(animator->value, 1.2f, 1e-5f);

    // A knob destroyed with a release pending leaves nothing behind.
    auto doomed = std::make_unique<korvaniKnob>();
    doomed->mouseEnter(mouseEventFor(*doomed));
    doomed->mouseExit(mouseEventFor(*doomed));
    // Ten ticks finish the fade-out and queue the release. The knob is then destroyed before the
    // loop runs whatever was queued.
    for (int tick = 0; tick < 10; ++tick)
        doomed->animator->timerCallback();
    doomed.reset();
    pumpMessages(50);
}

TEST(EditorControlsTest, Latin1FieldsStayWithinTheirLength)
{
    const char field[4] = { 'A', static_cast<char>(0xff), static_cast<char>(0x80), 'Z' };  // no NUL
    // Bytes map one-to-one to characters, so 0xff and 0x80 become U+00FF and U+0080 rather than
    // being read as UTF-8.
    const auto text = textFromLatin1Field(field, 4);
    ASSERT_EQ(text.length(), 4);
    EXPECT_EQ(text[1], static_cast<juce::juce_wchar>(0xff));
    EXPECT_EQ(text[2], static_cast<juce::juce_wchar>(0x80));
    // The length caps how much is read, and an earlier NUL ends the text ("Pad" in an 8-byte
    // field). A null pointer or a zero length gives an empty text.
    EXPECT_EQ(textFromLatin1Field(field, 2).length(), 2);
    const char shortName[8] = "Pad";
    EXPECT_EQ(textFromLatin1Field(shortName, 8), juce::String("Pad"));
    EXPECT_TRUE(textFromLatin1Field(nullptr, 8).isEmpty());
    EXPECT_TRUE(textFromLatin1Field(field, 0).isEmpty());

    // A name that fills its whole field is listed without running into the next one.
    EditorFixture f;
    auto& bank = f.engine().bank;
    // A 32-byte name with no NUL. The listed text must hold exactly those 32 characters and
    // nothing from the field after it.
    std::memset(bank[3].name, 'N', sizeof(bank[3].name));
    f.editor->mainPanel.refreshPatchList(bank);
    EXPECT_EQ(f.editor->mainPanel.patchList.getItemText(3), juce::String::repeatedString("N", 32));
}

//==============================================================================
TEST(EditorMainPageTest, BoundsAtTheDefaultSize)
{
    EditorFixture f;
    auto& m = f.editor->mainPanel;
    // The main page's bounds in the reference 840 x 610 window. Every rectangle below is in the
    // page's own coordinates.
    ASSERT_EQ(m.getBounds(), R(289, 237, 264, 193));

    const std::pair<juce::Component*, R> expected[] = {
        { &m.bankLabel, { 0, 0, 87, 15 } },        { &m.previousButton, { 98, 0, 11, 15 } },
        { &m.patchLabel, { 109, 0, 44, 15 } },     { &m.nextButton, { 153, 0, 11, 15 } },
        { &m.patchNameLabel, { 176, 0, 87, 15 } }, { &m.bankLoadButton, { 3, 15, 40, 15 } },
        { &m.bankSaveButton, { 44, 15, 40, 15 } }, { &m.patchLoadButton, { 91, 15, 40, 15 } },
        { &m.patchSaveButton, { 132, 15, 40, 15 } }, { &m.importButton, { 179, 15, 81, 15 } },
        { &m.patchList, { 0, 30, 264, 31 } },      { &m.comments, { 2, 74, 262, 63 } },
        { &m.polyLabel, { 2, 150, 37, 15 } },      { &m.polyBox, { 39, 150, 37, 15 } },
        { &m.bendUpLabel, { 2, 178, 60, 15 } },    { &m.bendUpBox, { 62, 178, 30, 15 } },
        { &m.bendDownLabel, { 92, 178, 75, 15 } }, { &m.bendDownBox, { 167, 178, 30, 15 } },
    };
    for (const auto& [component, bounds] : expected)
        EXPECT_EQ(component->getBounds(), bounds) << component->getName() << " " << bounds.toString();

    // The bands fill the rows and gaps between controls. Band 0 starts where the patch list ends
    // (30 + 31 = 61) and reaches the comments' top at 74; band 2 starts at 74 + 63 = 137.
    const int bandY[6] = { 61, 74, 137, 150, 165, 178 };
    const int bandH[6] = { 13, 63, 13, 15, 13, 15 };
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(m.sectionAreas[i], R(0, bandY[i], 264, bandH[i])) << i;

    EXPECT_EQ(m.patchList.getNumItems(), 128);
    EXPECT_EQ(m.patchList.getItemText(0), juce::String("Init Patch"));
    // Polyphony choices run from 8 to 40 voices, which is 33 items.
    EXPECT_EQ(m.polyBox.getNumItems(), 33);
    EXPECT_EQ(m.polyBox.getItemText(0), juce::String("8"));
    EXPECT_EQ(m.polyBox.getItemText(32), juce::String("40"));
    // Bend-box IDs are semitones, as 12 and 64 below show, so ID 2 matches the engine's starting
    // range of 2.
    EXPECT_EQ(m.bendUpBox.getSelectedId(), 2);
    EXPECT_EQ(m.bendDownBox.getSelectedId(), 2);

    // A comment is kept by the processor when the field loses the focus.
    m.comments.setText("my notes", false);
    // Called directly, since no real focus change happens without a window.
    m.textEditorFocusLost(m.comments);
    EXPECT_EQ(f.processor->commentText, juce::String("my notes"));
}

TEST(EditorMainPageTest, SteppingStopsAtTheEndsOfTheBank)
{
    EditorFixture f;
    auto& m = f.editor->mainPanel;
    auto& engine = f.engine();
    pumpMessages(50);
    HostListener host;
    f.processor->addListener(&host);

    // Program 0 is the first program. The previous button must do nothing here, not wrap around to
    // 127, and send the host nothing.
    ASSERT_EQ(engine.currentPatch, 0);
    m.previousButton.triggerClick();
    pumpMessages(50);
    EXPECT_EQ(engine.currentPatch, 0);
    EXPECT_EQ(host.parameterChanges, 0);

    f.processor->setCurrentProgram(127);
    pumpMessages(50);
    // Cleared after the program change that set up this step, so only the next button's effect is
    // counted.
    host.parameterChanges = 0;
    m.nextButton.triggerClick();
    pumpMessages(50);
    EXPECT_EQ(engine.currentPatch, 127);
    EXPECT_EQ(host.parameterChanges, 0);

    // Away from the end the button works: 127 goes to 126, and the list follows with ID 127.
    m.previousButton.triggerClick();
    pumpMessages(50);
    EXPECT_EQ(engine.currentPatch, 126);
    EXPECT_EQ(m.patchList.getSelectedId(), 127);
    f.processor->removeListener(&host);
}

TEST(EditorMainPageTest, BendRangesReachTheEngineAndPathsAreChecked)
{
    EditorFixture f;
    auto& m = f.editor->mainPanel;
    // Every saved state carries the ranges, so each change is one of the
    // host's project.
    HostListener host;
    // The bend ranges are not host parameters, so each box change reaches the host as one change
    // of its project's state.
    f.processor->addListener(&host);
    m.bendUpBox.setSelectedId(12, juce::sendNotificationSync);
    EXPECT_EQ(f.engine().bendRangeUp, 12);
    EXPECT_EQ(f.engine().bendRangeDown, 2);
    m.bendDownBox.setSelectedId(64, juce::sendNotificationSync);
    EXPECT_EQ(f.engine().bendRangeDown, 64);
    EXPECT_EQ(host.projectChanges, 2);
    f.processor->removeListener(&host);

    // A new editor shows the engine's ranges and does not change them.
    f.editor.reset();
    // A fresh editor must take its selection from the engine's range. If it wrote its own default
    // back, bendRangeUp would no longer be 12.
    f.editor = std::make_unique<KorvaniAudioProcessorEditor>(*f.processor);
    pumpMessages(50);
    EXPECT_EQ(f.editor->mainPanel.bendUpBox.getSelectedId(), 12);
    EXPECT_EQ(f.engine().bendRangeUp, 12);

    // Paths that do not fit the 1,008-byte buffer are refused before any file is touched.
    EXPECT_TRUE(MainPanel::pathFitsBuffer(juce::String::repeatedString("a", 1007)));
    EXPECT_FALSE(MainPanel::pathFitsBuffer(juce::String::repeatedString("a", 1008)));
    EXPECT_FALSE(MainPanel::pathFitsBuffer(juce::String::repeatedString(juce::String::fromUTF8("\xc3\xa9"), 504)));
    const auto tooLong = juce::File::getSpecialLocation(juce::File::tempDirectory)
                             .getChildFile(juce::String::repeatedString("d", 1100) + ".fxb")
                             .getFullPathName();
    juce::StringArray refusals;
    // Refusals go to this function instead of a message box, so the test can collect them.
    f.editor->mainPanel.showRefusal = [&refusals](const juce::String& message) { refusals.add(message); };
    EXPECT_FALSE(f.editor->mainPanel.runFileAction(MainPanel::FileAction::saveBank, tooLong));
    EXPECT_FALSE(f.editor->mainPanel.runFileAction(MainPanel::FileAction::loadBank, tooLong));
    // A refused action may not touch the file system or the bank: no file is written and no bank
    // change is flagged.
    EXPECT_FALSE(juce::File(tooLong).exists());
    EXPECT_EQ(f.processor->bankChanged.load(), 0);
    ASSERT_EQ(refusals.size(), 2);
    EXPECT_TRUE(refusals[0].startsWith("Path too long ("));

    // A path that fits goes to the processor: here a bank file is written.
    const auto file = juce::File::createTempFile(".fxb");
    EXPECT_TRUE(f.editor->mainPanel.runFileAction(MainPanel::FileAction::saveBank, file.getFullPathName()));
    // A saved bank holds all 128 programs, so the file is well over 1.6 MB.
    EXPECT_GT(file.getSize(), 1600000);
    file.deleteFile();
}

//==============================================================================
TEST(EditorMatrixPageTest, SlotsShowProgramZero)
{
    EditorFixture f;
    auto& page = f.editor->modMatrixPanel;
    ASSERT_EQ(page.getBounds(), R(289, 237, 264, 193));

    for (int i = 0; i < ModMatrixPanel::slotCount; ++i)
    {
        // Every slot gets the same lists: 24 sources and 32 destinations, each starting with
        // "---".
        EXPECT_EQ(page.sourceBoxes[i].getNumItems(), 24) << i;
        EXPECT_EQ(page.destinationBoxes[i].getNumItems(), 32) << i;
        EXPECT_EQ(page.amountSliders[i].getMinimum(), -100.0);
        EXPECT_EQ(page.amountSliders[i].getMaximum(), 100.0);
        EXPECT_EQ(page.amountSliders[i].getInterval(), 1.0);
    }
    EXPECT_EQ(page.sourceBoxes[0].getItemText(0), juce::String("---"));
    EXPECT_EQ(page.sourceBoxes[0].getItemText(23), juce::String("Amp Env"));
    EXPECT_EQ(page.destinationBoxes[0].getItemText(31), juce::String("Volume"));

    // Program 0's first slot routes "Amp Env" to "Volume" at 100. All other slots are empty.
    EXPECT_EQ(page.sourceBoxes[0].getText(), juce::String("Amp Env"));
    EXPECT_EQ(page.destinationBoxes[0].getText(), juce::String("Volume"));
    EXPECT_EQ(page.amountSliders[0].getValue(), 100.0);
    for (int i = 1; i < ModMatrixPanel::slotCount; ++i)
    {
        EXPECT_EQ(page.sourceBoxes[i].getText(), juce::String("---")) << i;
        EXPECT_EQ(page.destinationBoxes[i].getText(), juce::String("---")) << i;
        EXPECT_EQ(page.amountSliders[i].getValue(), 0.0) << i;
    }

    // The grid at 264 x 193: columns 0, 22, 88, 176, 264; rows of 14 from y 5.
    EXPECT_EQ(page.sourceBoxes[0].getBounds(), R(22, 19, 66, 14));
    EXPECT_EQ(page.amountSliders[0].getBounds(), R(88, 19, 88, 14));
    EXPECT_EQ(page.destinationBoxes[0].getBounds(), R(176, 19, 88, 14));
    EXPECT_EQ(page.destinationBoxes[11].getBounds(), R(176, 173, 88, 14));

    // An amount edited on the page reaches the parameter in whole steps.
    page.amountSliders[2].setValue(-37.4, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(parameterValue(*f.processor, 162), -37.0f);
}

//==============================================================================
TEST(EditorSequencerPageTest, FactoryPatterns)
{
    EditorFixture f;
    auto& page = f.editor->arpPanel;
    auto& processor = *f.processor;
    // Lets the opening's messages settle before the parameters are copied for comparison.
    pumpMessages(50);

    EXPECT_EQ(page.patternBox.getNumItems(), 51);
    EXPECT_EQ(page.patternBox.getItemText(0), juce::String("User Pattern"));
    EXPECT_EQ(page.patternBox.getItemText(50), juce::String("Vel Rise"));
    EXPECT_EQ(page.patternBox.getSelectedId(), 1);
    EXPECT_EQ(page.modeBox.getNumItems(), 6);

    // "User Pattern" changes nothing.
    const auto before = parameterValues(processor);
    f.editor->applyArpPattern(0);
    pumpMessages(50);
    EXPECT_EQ(parameterValues(processor), before);

    // Finds the pattern by its text and selects it with a synchronous notification. It then pumps
    // the loop so the parameter updates posted by the selection are handled before the checks.
    const auto choose = [&](const char* name)
    {
        for (int i = 0; i < page.patternBox.getNumItems(); ++i)
            if (page.patternBox.getItemText(i) == name)
                page.patternBox.setSelectedItemIndex(i, juce::sendNotificationSync);
        pumpMessages(100);
    };

    choose("Riff 3");
    const int riffKeys[12] = { 13, 0, 13, 0, 9, 0, 8, 0, 1, 0, 1, 0 };
    EXPECT_EQ(page.stepsSlider.getValue(), 12.0);
    EXPECT_EQ(page.modeBox.getText(), juce::String("Mode: Simple"));
    // Engine index 320 holds the step count, 256 + i the key of step i and 288 + i its velocity.
    // Steps past the pattern's twelve are cleared to 0.
    EXPECT_FLOAT_EQ(parameterValue(processor, 320), 12.0f);
    for (int i = 0; i < 32; ++i)
    {
        EXPECT_FLOAT_EQ(parameterValue(processor, 256 + i), i < 12 ? static_cast<float>(riffKeys[i]) : 0.0f) << i;
        EXPECT_FLOAT_EQ(parameterValue(processor, 288 + i), 0.0f) << i;
    }
    // In simple mode the velocity column uses lookAndFeel2. In duophonic mode it uses
    // lookAndFeel3, which shows the column as notes.
    EXPECT_EQ(&page.velocitySliders[0].getLookAndFeel(), &f.editor->lookAndFeel2);

    // "Duo 2": duophonic, its velocity row shows notes, key 129 is a tie.
    choose("Duo 2");
    EXPECT_EQ(page.modeBox.getText(), juce::String("Mode: Duophonic"));
    EXPECT_EQ(page.keySliders[1].getValue(), 128.0);
    // A key value of 128 is shown as "Tie".
    EXPECT_EQ(stepNoteText(page.keySliders[1].getValue()), juce::String("Tie"));
    EXPECT_FLOAT_EQ(parameterValue(processor, 257), 128.0f);
    EXPECT_FLOAT_EQ(parameterValue(processor, 288), 27.0f);
    EXPECT_EQ(&page.velocitySliders[0].getLookAndFeel(), &f.editor->lookAndFeel3);

    choose("Vel Rise");
    EXPECT_EQ(page.modeBox.getText(), juce::String("Mode: Simple"));
    EXPECT_FLOAT_EQ(parameterValue(processor, 288), 94.0f);
    EXPECT_EQ(&page.velocitySliders[0].getLookAndFeel(), &f.editor->lookAndFeel2);

    // A 129 velocity lands as 128 of the 0..129 parameter.
    choose("Funky Findings");
    EXPECT_FLOAT_EQ(parameterValue(processor, 288), 128.0f);
}

TEST(EditorSequencerPageTest, DuophonicColumnShowsNotesWheneverTheModeIsDuophonic)
{
    EditorFixture f;
    const auto velocityLook = [&f] { return &f.editor->arpPanel.velocitySliders[17].getLookAndFeel(); };
    ASSERT_EQ(velocityLook(), &f.editor->lookAndFeel2);

    // Chosen in the mode box.
    f.editor->arpPanel.modeBox.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(velocityLook(), &f.editor->lookAndFeel3);
    f.editor->arpPanel.modeBox.setSelectedId(5, juce::sendNotificationSync);
    EXPECT_EQ(velocityLook(), &f.editor->lookAndFeel2);

    // Set by the host or a program: the box follows, and the column with it.
    setParameter(*f.processor, 125, 1.0f);  // "Mode: Duophonic"
    pumpMessages(100);
    EXPECT_EQ(f.editor->arpPanel.modeBox.getSelectedId(), 2);
    EXPECT_EQ(velocityLook(), &f.editor->lookAndFeel3);

    // A reopened editor shows note names at once.
    f.editor.reset();
    f.editor = std::make_unique<KorvaniAudioProcessorEditor>(*f.processor);
    // No pump here: the constructor itself must set the column's look from the current mode.
    EXPECT_EQ(velocityLook(), &f.editor->lookAndFeel3);
    setParameter(*f.processor, 125, 3.0f);  // "Mode: One Shot"
    pumpMessages(100);
    EXPECT_EQ(velocityLook(), &f.editor->lookAndFeel2);
}

TEST(EditorSequencerPageTest, MarkerAndStepCounts)
{
    EditorFixture f;
    auto& page = f.editor->arpPanel;

    const auto visibleMarkers = [&page]
    {
        int n = 0;
        for (auto& marker : page.stepMarkers)
            n += marker.isVisible() ? 1 : 0;
        return n;
    };
    EXPECT_EQ(visibleMarkers(), 1);
    // Steps outside 0..31 are clamped, and exactly one marker stays visible.
    page.showStep(40);
    EXPECT_EQ(page.markerIndex, 31);
    EXPECT_TRUE(page.stepMarkers[31].isVisible());
    page.showStep(-5);
    EXPECT_EQ(page.markerIndex, 0);
    EXPECT_EQ(visibleMarkers(), 1);

    const std::pair<float, int> counts[] = { { 7.0f / 32, 8 },   { 11.0f / 32, 12 }, { 15.0f / 32, 16 },
                                             { 12.0f / 32, 12 }, { 1.0f, 32 },       { 1.0f / 32, 1 } };
    for (const auto& [value, steps] : counts)
        EXPECT_EQ(ArpPanel::stepCountFromValue(value), steps) << value;
    // The knob value is the normalised value times 129, so 1.0 gives 129 and 13/129 gives 13.
    EXPECT_EQ(ArpPanel::stepKnobValue(129.0f / 129.0f), 129);
    EXPECT_EQ(ArpPanel::stepKnobValue(13.0f / 129.0f), 13);

    // The header knobs: swing ends at 75 although the parameter reaches 100.
    EXPECT_EQ(page.swingSlider.getMaximum(), 75.0);
    EXPECT_EQ(page.stepsSlider.getMinimum(), 1.0);
    EXPECT_EQ(page.stepsSlider.getMaximum(), 32.0);
}

TEST(EditorSequencerPageTest, EveryStepAndTheBottomRowsFitAtEverySize)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& page = e.arpPanel;

    // At the smallest, reference and largest sizes, each step's four components and the seven
    // bottom controls must be placed, lie inside the page and overlap none of the others.
    for (auto [w, h] : { std::pair { 420, 305 }, std::pair { 840, 610 }, std::pair { 1680, 1220 } })
    {
        e.setSize(w, h);
        const auto area = page.getLocalBounds();
        std::vector<juce::Component*> all;
        for (int i = 0; i < ArpPanel::stepCount; ++i)
            for (juce::Component* c : { static_cast<juce::Component*>(&page.stepMarkers[i]),
                                        static_cast<juce::Component*>(&page.stepLabels[i]),
                                        static_cast<juce::Component*>(&page.keySliders[i]),
                                        static_cast<juce::Component*>(&page.velocitySliders[i]) })
                all.push_back(c);
        for (juce::Component* c : { static_cast<juce::Component*>(&page.patternBox),
                                    static_cast<juce::Component*>(&page.rateBox),
                                    static_cast<juce::Component*>(&page.modeBox),
                                    static_cast<juce::Component*>(&page.syncBox),
                                    static_cast<juce::Component*>(&page.lengthSlider),
                                    static_cast<juce::Component*>(&page.swingSlider),
                                    static_cast<juce::Component*>(&page.stepsSlider) })
            all.push_back(c);

        for (size_t i = 0; i < all.size(); ++i)
        {
            const auto b = all[i]->getBounds();
            EXPECT_FALSE(b.isEmpty()) << w << " #" << i;
            EXPECT_TRUE(area.contains(b)) << w << " #" << i << " " << b.toString();
            for (size_t j = i + 1; j < all.size(); ++j)
                EXPECT_FALSE(b.intersects(all[j]->getBounds())) << w << " #" << i << " #" << j;
        }
    }
    e.setSize(840, 610);
    EXPECT_EQ(page.keySliders[0].getHeight(), 16);
    EXPECT_EQ(page.keySliders[0].getY(), 16);
    // 193 is the page's height at the reference size, so the steps knob's row starts 32 pixels
    // above the page's bottom.
    EXPECT_EQ(page.stepsSlider.getY(), 193 - 32);
}

//==============================================================================
TEST(EditorKeyboardTest, StripBoundsAndWheels)
{
    EditorFixture f;
    auto& strip = f.editor->keyboardPanel;
    // At the reference size the strip fills the window's bottom 129 pixels, since 481 + 129 = 610.
    EXPECT_EQ(strip.getBounds(), R(0, 481, 840, 129));
    EXPECT_FLOAT_EQ(strip.keyboard.getKeyWidth(), 22.0f);
    EXPECT_TRUE(strip.isOpaque());

    strip.setSize(840, 160);
    // The keyboard ends where the corner resizer begins.
    EXPECT_EQ(strip.rightMargin, 18);
    EXPECT_EQ(strip.keyboard.getBounds(), R(113, 22, 709, 130));
    EXPECT_EQ(strip.bender.getBounds(), R(30, 30, 15, 114));
    EXPECT_EQ(strip.modWheelSlider.getBounds(), R(60, 30, 15, 114));
    // A strip too small for its margins gives the wheels zero width rather than a negative one,
    // and moves the keyboard to y 1.
    strip.setSize(7, 19);
    EXPECT_EQ(strip.bender.getWidth(), 0);
    EXPECT_EQ(strip.modWheelSlider.getWidth(), 0);
    EXPECT_EQ(strip.keyboard.getY(), 1);
}

TEST(EditorKeyboardTest, BenderWritesTheEngineAndSpringsBack)
{
    EditorFixture f;
    auto& strip = f.editor->keyboardPanel;
    auto& engine = f.engine();
    strip.setSize(840, 160);

    strip.bender.setValue(1.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ(engine.pitchBend.load(), 1.0);
    // Releasing the bender springs it back to 0 at once. The engine is reset only when the queued
    // change is handled, which is why the loop is pumped.
    strip.bender.mouseUp(mouseEventFor(strip.bender));
    EXPECT_DOUBLE_EQ(strip.bender.getValue(), 0.0);
    EXPECT_DOUBLE_EQ(engine.pitchBend.load(), 1.0);  // the handler hears of it later
    pumpMessages(100);
    EXPECT_DOUBLE_EQ(engine.pitchBend.load(), 0.0);

    // The mod wheel writes the engine's target value, not the smoothed one.
    strip.modWheelSlider.setValue(0.6, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ(engine.modWheelTarget.load(), 0.6);
    strip.modWheelSlider.setValue(0.0, juce::sendNotificationSync);
    strip.modWheelSlider.mouseUp(mouseEventFor(strip.modWheelSlider));
    pumpMessages(50);
    EXPECT_DOUBLE_EQ(engine.modWheelTarget.load(), 0.0);
    // The editor's own wheel moves must not raise the flag that the timer uses to move the wheels
    // for outside controller changes.
    EXPECT_EQ(f.processor->controllerMoved.load(), 0);
}
