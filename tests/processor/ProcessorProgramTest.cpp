// Programs as the host sees them, program selection and "Preset", the host
// state and the main page's file operations.
#include "KorvaniAudioProcessor.h"
#include "ErrorCount.h"
#include "SavedPrograms.h"
#include "TempFolder.h"

#include "SfzWriter.h"
#include "resources/HostParameterTable.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

namespace
{
juce::RangedAudioParameter* byId(KorvaniAudioProcessor& p, int index)
{
    return p.parameters.getParameter(juce::String(index));
}

void clearFlags(KorvaniAudioProcessor& p)
{
    p.programChanged = 0;
    p.bankChanged = 0;
    p.controllerMoved = 0;
}

// Runs an action, once armed, on the thread that next changes the parameter,
// in the middle of whatever program application changes it.
struct OnNextChange : juce::AudioProcessorParameter::Listener
{
    explicit OnNextChange(juce::AudioProcessorParameter& p) : parameter(p) { parameter.addListener(this); }
    ~OnNextChange() override { parameter.removeListener(this); }
    void parameterValueChanged(int, float) override
    {
        if (armed.exchange(false))
            action();
    }
    void parameterGestureChanged(int, bool) override {}
    juce::AudioProcessorParameter& parameter;
    std::function<void()> action;
    std::atomic<bool> armed { false };
};

// Runs the message loop (this thread is the message thread) until `done` and
// then for `after` milliseconds more.
void runMessagesUntil(const std::atomic<bool>& done, int after)
{
    while (!done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(after);
}

// A saved state on program 9, whose programs 9 and 38 differ in their cutoff.
juce::MemoryBlock stateOnProgram9()
{
    KorvaniAudioProcessor source;
    source.engine->bank[9].values[28] = 0.25f;
    source.engine->bank[38].values[28] = 0.75f;
    source.setCurrentProgram(9);
    juce::MemoryBlock state;
    source.getStateInformation(state);
    return state;
}

// Every live value is the current program's stored one.
void expectValuesOfProgram(KorvaniAudioProcessor& p, int program)
{
    ASSERT_EQ(p.getCurrentProgram(), program);
    for (int i = 0; i < kEngineIndexCount; ++i)
    {
        if (i == kPresetIndex)
            continue;
        EXPECT_EQ(p.engine->paramValues[i], p.engine->bank[program].values[i]) << "engine index " << i;
    }
}
} // namespace

TEST(ProcessorProgram, TheHostSeesOneProgramNamedAfterTheCurrentOne)
{
    KorvaniAudioProcessor p;
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getProgramName(0), "Init Patch");
    EXPECT_EQ(p.getCurrentProgram(), 0);

    std::strcpy(p.engine->bank[77].name, "Glass Lead");
    p.setCurrentProgram(77);
    EXPECT_EQ(p.getCurrentProgram(), 77);
    EXPECT_EQ(p.getProgramName(0), "Glass Lead");
    p.changeProgramName(0, "Lead");
    EXPECT_EQ(p.getProgramName(0), "Glass Lead");

    // A program without a name, or with blanks only, goes by the plug-in's.
    std::memset(p.engine->bank[5].name, 0, sizeof(p.engine->bank[5].name));
    std::strcpy(p.engine->bank[6].name, "   ");
    for (int program : { 5, 6 })
    {
        p.setCurrentProgram(program);
        EXPECT_EQ(p.getProgramName(0), "Korvani 3") << program;
    }

    // A restore names the program it selects; 8-bit names are Latin-1.
    KorvaniAudioProcessor source;
    std::strcpy(source.engine->bank[12].name, "Cl\xE9s");
    source.setCurrentProgram(12);
    juce::MemoryBlock state;
    source.getStateInformation(state);
    p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(p.getProgramName(0), juce::String(juce::CharPointer_UTF8("Cl\xC3\xA9s")));
}

TEST(ProcessorProgram, ConstructionAppliesProgramZero)
{
    KorvaniAudioProcessor p;
    EXPECT_EQ(p.programChanged.load(), 1);
    EXPECT_EQ(p.bankChanged.load(), 0);
    EXPECT_EQ(p.controllerMoved.load(), 0);
    EXPECT_TRUE(p.commentText.isEmpty());
    const Patch& record = p.engine->bank[0];
    for (int i = 0; i < kEngineIndexCount; ++i)
        EXPECT_EQ(p.engine->paramValues[i], record.values[i]) << i;
    EXPECT_NEAR(byId(p, 28)->getValue(), std::clamp(record.values[28], 0.0f, 1.0f), 1.0e-6f);
}

TEST(ProcessorProgram, IndicesOutsideTheBankChangeNothing)
{
    KorvaniAudioProcessor p;
    p.setCurrentProgram(3);
    clearFlags(p);
    p.setCurrentProgram(128);
    p.setCurrentProgram(-1);
    p.setCurrentProgram(100000);
    EXPECT_EQ(p.getCurrentProgram(), 3);
    EXPECT_EQ(p.programChanged.load(), 0);
}

TEST(ProcessorProgram, SelectionAppliesTheStoredValuesAsStored)
{
    KorvaniAudioProcessor p;
    Patch& record = p.engine->bank[7];
    record.values[28] = 0.3f;    // Filter Cutoff
    record.values[128] = 2.0f;   // Src 1, beyond the host's range
    record.values[322] = 0.9f;   // "Preset" shows the selection, not a stored value
    record.values[330] = 0.25f;  // carried only, no host parameter
    auto* preset = byId(p, 322);
    clearFlags(p);

    p.setCurrentProgram(7);
    EXPECT_EQ(p.getCurrentProgram(), 7);
    EXPECT_EQ(p.programChanged.load(), 1);
    EXPECT_NEAR(byId(p, 28)->getValue(), 0.3f, 1.0e-6f);
    EXPECT_EQ(p.engine->paramValues[28], 0.3f);
    EXPECT_EQ(byId(p, 128)->getValue(), 1.0f);
    EXPECT_EQ(p.engine->paramValues[128], 2.0f);
    EXPECT_EQ(p.engine->paramValues[330], 0.25f);
    EXPECT_FLOAT_EQ(preset->getValue(), 7.0f / 127.0f);

    // Selecting it again discards edits.
    byId(p, 28)->setValueNotifyingHost(0.9f);
    EXPECT_EQ(p.engine->paramValues[28], 0.9f);
    p.setCurrentProgram(7);
    EXPECT_EQ(p.engine->paramValues[28], 0.3f);
}

TEST(ProcessorProgram, PresetOnTheMessageThreadSelectsAtOnce)
{
    KorvaniAudioProcessor p;
    auto* preset = byId(p, 322);
    struct Case
    {
        float value;
        int program;
    };
    for (const Case c : { Case { 0.5f, 63 }, Case { 1.0f, 127 }, Case { 0.0f, 0 }, Case { 126.0f / 127.0f, 126 } })
    {
        preset->setValueNotifyingHost(c.value);
        EXPECT_EQ(p.getCurrentProgram(), c.program) << c.value;
    }
    EXPECT_EQ(preset->getText(1.0f, 100), "128");

    // Values a careless host might send still name a program in the bank.
    p.parameterValueChanged(79, std::nanf(""));
    EXPECT_EQ(p.getCurrentProgram(), 0);
    p.parameterValueChanged(79, 5.0f);
    EXPECT_EQ(p.getCurrentProgram(), 127);
}

TEST(ProcessorProgram, PresetFromAnotherThreadIsSelectedOnTheMessageThread)
{
    KorvaniAudioProcessor p;
    auto* preset = byId(p, 322);
    p.engine->bank[63].values[28] = 0.125f;
    clearFlags(p);

    std::thread automation([&] { preset->setValueNotifyingHost(0.5f); });
    automation.join();
    EXPECT_EQ(p.getCurrentProgram(), 0) << "nothing selected on the automation thread";
    EXPECT_EQ(p.programChanged.load(), 0);
    EXPECT_EQ(p.pendingProgram(), 63);

    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    EXPECT_EQ(p.pendingProgram(), -1);
    EXPECT_EQ(p.getCurrentProgram(), 63);
    EXPECT_EQ(p.programChanged.load(), 1);
    EXPECT_EQ(p.engine->paramValues[28], 0.125f);

    // Automation that keeps naming the same program does not select it again.
    clearFlags(p);
    std::thread repeat([&] { preset->setValueNotifyingHost(0.501f); });
    repeat.join();
    EXPECT_EQ(p.pendingProgram(), -1);

    // Only the last of several requests is selected.
    std::thread several([&] {
        preset->setValueNotifyingHost(0.1f);
        preset->setValueNotifyingHost(0.2f);
    });
    several.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    EXPECT_EQ(p.getCurrentProgram(), 25);
    EXPECT_EQ(p.pendingProgram(), -1);

    // A later change on the message thread wins over a request still waiting.
    std::thread early([&] { preset->setValueNotifyingHost(0.3f); });
    early.join();
    ASSERT_EQ(p.pendingProgram(), 38);
    preset->setValueNotifyingHost(0.8f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    EXPECT_EQ(p.getCurrentProgram(), 101);
}

TEST(ProcessorProgram, AWaitingPresetRequestNeverUndoesALaterSelection)
{
    // Automation that arrived before a selection by the editor, a state
    // restore or a file load is older than it: the selection stands.
    KorvaniAudioProcessor source;
    source.setCurrentProgram(9);
    juce::MemoryBlock state;
    source.getStateInformation(state);

    struct Case
    {
        const char* what;
        std::function<void(KorvaniAudioProcessor&)> select;
    };
    const Case cases[] = {
        { "editor", [](KorvaniAudioProcessor& p) { p.setCurrentProgram(9); } },
        { "restore", [&](KorvaniAudioProcessor& p) { p.setStateInformation(state.getData(), int(state.getSize())); } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        KorvaniAudioProcessor p;
        std::thread automation([&] { byId(p, 322)->setValueNotifyingHost(0.3f); });
        automation.join();
        ASSERT_EQ(p.pendingProgram(), 38);

        c.select(p);
        EXPECT_EQ(p.getCurrentProgram(), 9);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
        EXPECT_EQ(p.getCurrentProgram(), 9);
        EXPECT_EQ(p.pendingProgram(), -1);
    }
}

TEST(ProcessorProgram, PresetShowsEverySelectionAndSelectsNothingItself)
{
    // Programs 0 and 21 name an instrument that is nowhere: each selection
    // looks for it once and reports it once, so a second selection (or a
    // second reading of the files) would show in the count.
    TempFolder tmp;
    auto nameMissing = [&](KorvaniAudioProcessor& p)
    {
        for (int k : { 0, 21 })
        {
            std::strcpy(p.engine->bank[k].sampleFolder, tmp.path("").toRawUTF8());
            std::strcpy(p.engine->bank[k].sampleFile, "korvani-nowhere.sfz");
        }
        p.engine->bank[21].values[28] = 0.375f;
    };
    juce::MemoryBlock state;
    {
        ErrorCount quiet;
        KorvaniAudioProcessor source;
        nameMissing(source);
        source.setCurrentProgram(21);
        state = saveStateAndFiles(source, tmp, "21.fxp", "all.fxb");
    }

    struct Case
    {
        const char* what;
        int program;
        std::function<void(KorvaniAudioProcessor&)> select;
    };
    const Case cases[] = {
        { "editor", 21, [](KorvaniAudioProcessor& p) { p.setCurrentProgram(21); } },
        { "restore", 21, [&](KorvaniAudioProcessor& p) { p.setStateInformation(state.getData(), int(state.getSize())); } },
        { "patch file", 21, [&](KorvaniAudioProcessor& p) { EXPECT_TRUE(p.loadPatchFile(tmp.path("21.fxp"))); } },
        { "bank file", 0, [&](KorvaniAudioProcessor& p) { EXPECT_TRUE(p.loadBankFile(tmp.path("all.fxb"))); } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        KorvaniAudioProcessor p;
        nameMissing(p);
        auto* preset = byId(p, 322);
        preset->setValueNotifyingHost(0.5f);   // selects 63, which names nothing
        ASSERT_EQ(p.getCurrentProgram(), 63);

        ErrorCount reports;
        c.select(p);
        EXPECT_EQ(p.getCurrentProgram(), c.program);
        EXPECT_FLOAT_EQ(preset->getValue(), static_cast<float>(c.program) / 127.0f);
        EXPECT_EQ(p.pendingProgram(), -1);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
        EXPECT_EQ(p.getCurrentProgram(), c.program);
        EXPECT_EQ(reports.count.load(), 1) << "the program was selected more than once";
        EXPECT_EQ(p.engine->paramValues[28], p.engine->bank[c.program].values[28]);
    }
}

TEST(ProcessorProgram, APresetRequestDuringARestoreWaitsForItsEnd)
{
    // The host restores on its own thread; "Preset" automation arrives in
    // the middle of it. The message thread must not apply that request while
    // the restore is still applying its program.
    const juce::MemoryBlock state = stateOnProgram9();

    KorvaniAudioProcessor p;
    OnNextChange duringRestore(*byId(p, 18));
    std::atomic<int> programMeanwhile { -2 }, pendingMeanwhile { -2 };
    duringRestore.action = [&]
    {
        byId(p, 322)->setValueNotifyingHost(0.3f);   // program 38, from the host's thread
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        programMeanwhile = p.getCurrentProgram();
        pendingMeanwhile = p.pendingProgram();
    };
    std::atomic<bool> done { false };
    duringRestore.armed = true;
    std::thread host([&] {
        p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        done = true;
    });
    runMessagesUntil(done, 200);
    host.join();

    EXPECT_EQ(programMeanwhile.load(), 9) << "a program was applied in the middle of the restore";
    EXPECT_EQ(pendingMeanwhile.load(), 38);
    // The request came after the restore had dropped older ones: it is
    // selected once the restore is done, and "Preset" shows it.
    expectValuesOfProgram(p, 38);
    EXPECT_FLOAT_EQ(byId(p, 322)->getValue(), 38.0f / 127.0f);
}

TEST(ProcessorProgram, ARestoreWaitsForAPresetRequestBeingApplied)
{
    const juce::MemoryBlock state = stateOnProgram9();

    KorvaniAudioProcessor p;
    p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    std::thread automation([&] { byId(p, 322)->setValueNotifyingHost(0.3f); });
    automation.join();
    ASSERT_EQ(p.pendingProgram(), 38);

    // While the message thread applies program 38, the host restores.
    OnNextChange duringHandOver(*byId(p, 18));
    std::atomic<int> programMeanwhile { -2 };
    std::atomic<bool> done { false };
    std::thread host;
    duringHandOver.action = [&]
    {
        host = std::thread([&] {
            p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        programMeanwhile = p.getCurrentProgram();
    };
    duringHandOver.armed = true;
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    ASSERT_TRUE(host.joinable()) << "the request was never applied";
    runMessagesUntil(done, 100);
    host.join();

    EXPECT_EQ(programMeanwhile.load(), 38) << "the restore ran in the middle of a program application";
    expectValuesOfProgram(p, 9);
    EXPECT_FLOAT_EQ(byId(p, 322)->getValue(), 9.0f / 127.0f);
}

TEST(ProcessorProgram, LegacyParameterQueryTruncatesTheStoredValue)
{
    KorvaniAudioProcessor p;
    p.setCurrentProgram(4);
    Patch& record = p.engine->bank[4];
    struct Case
    {
        float stored, answer;
    };
    for (const Case c : { Case { 0.9999f, 1.0f }, Case { 0.5f, 0.0f }, Case { 1.0f, 1.0f }, Case { 0.0f, 0.0f },
                          Case { 2.0f, 2.0f }, Case { std::nanf(""), 0.0f }, Case { INFINITY, 0.0f } })
    {
        record.values[40] = c.stored;
        EXPECT_EQ(p.getParameter(40), c.answer) << c.stored;
    }
    record.values[400] = 0.99995f;   // by engine index, not by parameter position
    EXPECT_EQ(p.getParameter(400), 1.0f);
    EXPECT_EQ(p.getParameter(-1), 0.0f);
    EXPECT_EQ(p.getParameter(512), 0.0f);
}

TEST(ProcessorState, RoundTripsTheBankAndSelectsItsProgram)
{
    KorvaniAudioProcessor a;
    a.engine->bank[17].values[28] = 0.25f;
    a.setCurrentProgram(17);
    juce::MemoryBlock state;
    a.getStateInformation(state);
    EXPECT_EQ(state.getSize(), 1635880u);

    KorvaniAudioProcessor b;
    clearFlags(b);
    b.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(b.getCurrentProgram(), 17);
    EXPECT_EQ(b.bankChanged.load(), 1);
    EXPECT_EQ(b.programChanged.load(), 1);
    EXPECT_EQ(b.engine->paramValues[28], 0.25f);

    juce::MemoryBlock again;
    b.getStateInformation(again);
    EXPECT_EQ(again, state);
}

TEST(ProcessorState, RefusedOrEmptyDataChangesNothing)
{
    KorvaniAudioProcessor p;
    p.setCurrentProgram(9);
    juce::MemoryBlock before;
    p.getStateInformation(before);
    clearFlags(p);

    const uint8_t junk[10] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    p.setStateInformation(junk, 0);
    p.setStateInformation(nullptr, 100);
    p.setStateInformation(junk, sizeof(junk));
    // A whole-bank header naming a program outside the bank.
    juce::MemoryBlock bad(before);
    static_cast<uint8_t*>(bad.getData())[8] = 200;
    p.setStateInformation(bad.getData(), static_cast<int>(bad.getSize()));

    EXPECT_EQ(p.bankChanged.load(), 0);
    EXPECT_EQ(p.programChanged.load(), 0);
    EXPECT_EQ(p.getCurrentProgram(), 9);
    juce::MemoryBlock after;
    p.getStateInformation(after);
    EXPECT_EQ(after, before);
}

TEST(ProcessorFiles, BankSaveAndLoadSelectProgramZero)
{
    TempFolder tmp;
    KorvaniAudioProcessor p;
    byId(p, 28)->setValueNotifyingHost(0.4f);   // the live edit of program 0 is saved with the bank
    ASSERT_TRUE(p.saveBankFile(tmp.path("all.fxb")));
    EXPECT_EQ(juce::File(tmp.path("all.fxb")).getSize(), 1636040);

    p.engine->bank[0].values[28] = 0.9f;
    p.setCurrentProgram(12);
    clearFlags(p);
    ASSERT_TRUE(p.loadBankFile(tmp.path("all.fxb")));
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.bankChanged.load(), 1);
    EXPECT_EQ(p.programChanged.load(), 1);
    EXPECT_EQ(p.engine->paramValues[28], 0.4f);
}

TEST(ProcessorFiles, PatchReturnsToTheSlotItWasSavedFrom)
{
    TempFolder tmp;
    KorvaniAudioProcessor p;
    p.setCurrentProgram(5);
    byId(p, 28)->setValueNotifyingHost(0.6f);   // a live edit is saved with the patch
    ASSERT_TRUE(p.savePatchFile(tmp.path("five.fxp")));
    EXPECT_EQ(juce::File(tmp.path("five.fxp")).getSize(), 12880);

    p.setCurrentProgram(9);
    const Patch nine = p.engine->bank[9];
    p.engine->bank[5].values[28] = 0.1f;
    clearFlags(p);
    ASSERT_TRUE(p.loadPatchFile(tmp.path("five.fxp")));
    EXPECT_EQ(p.getCurrentProgram(), 5);
    EXPECT_EQ(p.bankChanged.load(), 1);
    EXPECT_EQ(p.engine->bank[5].values[28], 0.6f);
    EXPECT_EQ(p.engine->paramValues[28], 0.6f);
    EXPECT_EQ(std::memcmp(&p.engine->bank[9], &nine, sizeof(Patch)), 0);
}

TEST(ProcessorFiles, FailedOperationsChangeAndRaiseNothing)
{
    TempFolder tmp;
    KorvaniAudioProcessor p;
    p.setCurrentProgram(3);
    clearFlags(p);

    EXPECT_FALSE(p.loadBankFile(tmp.path("missing.fxb")));
    EXPECT_FALSE(p.loadPatchFile(tmp.path("missing.fxp")));
    EXPECT_FALSE(p.loadPatchFile({}));
    ASSERT_TRUE(sfzwriter::writeText(tmp.path("short.fxp").toStdString(), "CcnK"));
    EXPECT_FALSE(p.loadPatchFile(tmp.path("short.fxp")));
    EXPECT_FALSE(p.saveBankFile(tmp.path("no/such/folder/all.fxb")));

    // A path longer than the dialogs' buffer is refused, never cut short.
    const auto longName = tmp.path("") + "/" + juce::String::repeatedString("x", 1100) + ".fxb";
    EXPECT_FALSE(p.saveBankFile(longName));
    EXPECT_FALSE(p.loadBankFile(longName));

    EXPECT_EQ(p.getCurrentProgram(), 3);
    EXPECT_EQ(p.bankChanged.load(), 0);
    EXPECT_EQ(p.programChanged.load(), 0);
}

TEST(ProcessorFiles, ImportLoadsTheInstrumentIntoTheCurrentProgram)
{
    TempFolder tmp;
    ASSERT_TRUE(wavwriter::writeFile(tmp.path("tone.wav").toStdString(), wavwriter::sineWav(440.0, 44100, 4410)));
    ASSERT_TRUE(sfzwriter::writeText(tmp.path("tone.sfz").toStdString(), sfzwriter::region("sample=tone.wav")));
    KorvaniAudioProcessor p;
    p.setCurrentProgram(2);
    p.importInstrumentFile(tmp.path("tone.sfz"));
    EXPECT_EQ(p.engine->regionCount, 1);
    EXPECT_STREQ(p.engine->bank[2].sampleFile, "tone.sfz");
}
