// What the host hears: the value of every parameter as the parameter reads
// it, after a selection and after its own calls, and that its project changed
// when something outside the parameters changed.
#include "ErrorCount.h"
#include "KorvaniAudioProcessor.h"
#include "SavedPrograms.h"
#include "TempFolder.h"

#include "SfzWriter.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <map>
#include <thread>

namespace
{
juce::RangedAudioParameter* byId(KorvaniAudioProcessor& p, int index)
{
    return p.parameters.getParameter(juce::String(index));
}

void pumpMessages(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Stands in for JUCE's VST 3 wrapper, which listens to the processor the
// same way and passes on what it hears.
struct HostRecorder : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override { told[index] = value; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++projectChanges;
    }
    std::map<int, float> told;
    int projectChanges = 0;
};

// Every parameter the host was told of, told as it now reads.
void expectToldAsTheyRead(KorvaniAudioProcessor& p, const HostRecorder& host)
{
    for (auto [index, value] : host.told)
    {
        auto* parameter = p.getParameters()[index];
        EXPECT_GE(value, 0.0f) << parameter->getName(40);
        EXPECT_LE(value, 1.0f) << parameter->getName(40);
        EXPECT_EQ(value, parameter->getValue()) << parameter->getName(40);
    }
}
} // namespace

TEST(ProcessorHostView, ASelectionTellsTheHostWhatEachParameterReads)
{
    KorvaniAudioProcessor p;
    Patch& record = p.engine->bank[7];
    record.values[28] = 0.3f;       // Filter Cutoff, a plain range
    record.values[128] = 3.0f;      // Src 1, far beyond the host's range
    record.values[262] = 0.01f;     // Key 7, between two of its 129 steps
    record.values[321] = 0.140001f; // Polyphony, between two choices
    record.values[29] = std::nanf(""); // Filter Reso, from a broken bank
    HostRecorder host;
    p.addListener(&host);
    p.setCurrentProgram(7);
    p.removeListener(&host);

    EXPECT_EQ(static_cast<int>(host.told.size()), kHostParameterCount);
    expectToldAsTheyRead(p, host);
    const auto told = [&](int engineIndex) { return host.told[byId(p, engineIndex)->getParameterIndex()]; };
    EXPECT_FLOAT_EQ(told(28), 0.3f);
    EXPECT_EQ(told(128), 1.0f);
    EXPECT_EQ(told(262), 1.0f / 128.0f);
    EXPECT_EQ(told(321), 4.0f / 32.0f);
    EXPECT_EQ(told(29), byId(p, 29)->getDefaultValue());
    EXPECT_EQ(told(322), 7.0f / 127.0f);
    // The engine keeps the stored values and maps them itself.
    EXPECT_EQ(p.engine->paramValues[128], 3.0f);
    EXPECT_EQ(p.engine->paramValues[262], 0.01f);
    EXPECT_EQ(p.engine->paramValues[321], 0.140001f);
}

TEST(ProcessorHostView, ThePresetHostCallIsToldAgainOnceItHasReturned)
{
    // JUCE's VST 3 wrapper drops what the plug-in reports during the host's
    // own parameter call, in which a "Preset" change on the message thread
    // selects its program. Every value is told again afterwards.
    KorvaniAudioProcessor p;
    p.engine->bank[63].values[33] = 1.0f;
    HostRecorder host;
    p.addListener(&host);
    byId(p, 322)->setValueNotifyingHost(0.5f);   // program 63, between two steps
    ASSERT_EQ(p.getCurrentProgram(), 63);
    EXPECT_EQ(p.engine->paramValues[33], 1.0f);

    host.told.clear();
    pumpMessages(100);
    p.removeListener(&host);
    EXPECT_EQ(static_cast<int>(host.told.size()), kHostParameterCount);
    expectToldAsTheyRead(p, host);
    // "Preset" shows the program the request selected, not the nearer step.
    EXPECT_EQ(byId(p, 322)->getValue(), 63.0f / 127.0f);
    EXPECT_EQ(host.told[byId(p, 322)->getParameterIndex()], 63.0f / 127.0f);
    EXPECT_EQ(host.projectChanges, 0);
}

TEST(ProcessorHostView, PresetShowsTheProgramAHandedOverRequestSelected)
{
    // From another thread the request waits for the message thread; a value
    // between two steps selects the lower program, which "Preset" then shows.
    KorvaniAudioProcessor p;
    std::thread automation([&] { byId(p, 322)->setValueNotifyingHost(0.5f); });
    automation.join();
    pumpMessages(100);
    EXPECT_EQ(p.getCurrentProgram(), 63);
    EXPECT_EQ(byId(p, 322)->getValue(), 63.0f / 127.0f);
}

TEST(ProcessorHostView, AHostValueBetweenStepsIsToldAsItsStepUnlessARestoreFollows)
{
    KorvaniAudioProcessor p;
    juce::MemoryBlock state;
    p.getStateInformation(state);
    auto* src3 = byId(p, 130);    // 24 choices
    auto* rate = byId(p, 34);     // a plain range
    HostRecorder host;
    p.addListener(&host);

    src3->setValueNotifyingHost(0.3f);
    rate->setValueNotifyingHost(0.123456f);
    host.told.clear();
    pumpMessages(100);
    ASSERT_EQ(host.told.size(), 1u);
    EXPECT_EQ(host.told[src3->getParameterIndex()], 7.0f / 23.0f);
    EXPECT_EQ(p.engine->paramValues[130], 7.0f / 23.0f);
    EXPECT_EQ(p.engine->paramValues[34], 0.123456f);

    // The host reads every value back after a restore: nothing is told
    // after it that would look like a new edit.
    src3->setValueNotifyingHost(0.6f);
    p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    host.told.clear();
    pumpMessages(100);
    p.removeListener(&host);
    EXPECT_TRUE(host.told.empty());
    EXPECT_EQ(host.projectChanges, 0);
}

TEST(ProcessorHostView, ChangesOutsideTheParametersTellTheHostItsProjectChanged)
{
    TempFolder tmp;
    ASSERT_TRUE(wavwriter::writeFile(tmp.path("tone.wav").toStdString(), wavwriter::sineWav(440.0, 44100, 4410)));
    ASSERT_TRUE(sfzwriter::writeText(tmp.path("tone.sfz").toStdString(), sfzwriter::region("sample=tone.wav")));
    ASSERT_TRUE(sfzwriter::writeText(tmp.path("empty.sfz").toStdString(), "// no zones\n"));
    juce::MemoryBlock state;
    {
        KorvaniAudioProcessor source;
        source.setCurrentProgram(6);
        state = saveStateAndFiles(source, tmp, "six.fxp", "all.fxb");
    }

    struct Case
    {
        const char* what;
        int projectChanges;
        std::function<void(KorvaniAudioProcessor&)> action;
    };
    const Case cases[] = {
        { "an import that loads", 1, [&](KorvaniAudioProcessor& p) { EXPECT_TRUE(p.importInstrumentFile(tmp.path("tone.sfz"))); } },
        { "an import of a missing file", 0, [&](KorvaniAudioProcessor& p) { EXPECT_FALSE(p.importInstrumentFile(tmp.path("gone.sfz"))); } },
        { "an import without zones", 0, [&](KorvaniAudioProcessor& p) { EXPECT_FALSE(p.importInstrumentFile(tmp.path("empty.sfz"))); } },
        { "a bank file", 1, [&](KorvaniAudioProcessor& p) { EXPECT_TRUE(p.loadBankFile(tmp.path("all.fxb"))); } },
        { "a patch file", 1, [&](KorvaniAudioProcessor& p) { EXPECT_TRUE(p.loadPatchFile(tmp.path("six.fxp"))); } },
        { "a file that is not there", 0, [&](KorvaniAudioProcessor& p) { EXPECT_FALSE(p.loadBankFile(tmp.path("gone.fxb"))); } },
        { "a save", 0, [&](KorvaniAudioProcessor& p) { EXPECT_TRUE(p.savePatchFile(tmp.path("saved.fxp"))); } },
        { "a restore", 0, [&](KorvaniAudioProcessor& p) { p.setStateInformation(state.getData(), static_cast<int>(state.getSize())); } },
        { "a selection", 0, [](KorvaniAudioProcessor& p) { p.setCurrentProgram(9); } },
        { "a parameter", 0, [](KorvaniAudioProcessor& p) { byId(p, 28)->setValueNotifyingHost(0.25f); } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ErrorCount quiet;
        KorvaniAudioProcessor p;
        HostRecorder host;
        p.addListener(&host);
        c.action(p);
        pumpMessages(30);
        p.removeListener(&host);
        EXPECT_EQ(host.projectChanges, c.projectChanges);
    }
}
