// The loaders' error messages where no window can be shown: a host without a
// display (a render server, a CI job, a command-line export) gets the message
// on stderr, no window, and a plug-in that goes on as after a shown box.
#include "KorvaniAudioProcessor.h"
#include "TempFolder.h"

#include "ErrorBox.h"
#include "SfzWriter.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// Sets or, with null, unsets an environment variable for the scope.
struct ScopedEnvironment
{
    ScopedEnvironment(const char* n, const char* value) : name(n)
    {
        if (const char* old = std::getenv(name))
            previous = old, hadValue = true;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (hadValue)
            setenv(name, previous.c_str(), 1);
        else
            unsetenv(name);
    }
    const char* name;
    std::string previous;
    bool hadValue = false;
};

// Takes the tests' own handler away, so that the plug-in's is used.
struct PluginErrorHandler
{
    PluginErrorHandler() : previous(platform::setErrorHandler({})) {}
    ~PluginErrorHandler() { platform::setErrorHandler(previous); }
    platform::ErrorHandler previous;
};

float peakOfNote(KorvaniAudioProcessor& p)
{
    p.prepareToPlay(44100.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 69, static_cast<juce::uint8>(100)), 0);
    float peak = 0.0f;
    for (int block = 0; block < 8; ++block)
    {
        p.processBlock(buffer, midi);
        midi.clear();
        peak = std::max(peak, buffer.getMagnitude(0, 512));
    }
    return peak;
}
} // namespace

TEST(ErrorBox, OneLineOnStandardErrorAndTheDisplayCheck)
{
    testing::internal::CaptureStderr();
    platform::writeErrorLine("Error", "File not found (two\nlines\r.sfz)");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: File not found (two lines .sfz)\n");

    struct Case
    {
        const char* display;
        bool windows;
    };
    for (const Case c : { Case { nullptr, false }, Case { "", false }, Case { ":0", true } })
    {
        ScopedEnvironment display("DISPLAY", c.display);
        EXPECT_EQ(platform::canShowWindows(), c.windows) << (c.display != nullptr ? c.display : "unset");
    }
}

TEST(ErrorBox, WithoutADisplayARestoreReportsOnStandardErrorAndGoesOn)
{
    TempFolder tmp;
    KorvaniAudioProcessor source;
    std::strcpy(source.engine->bank[3].sampleFolder, tmp.path("").toRawUTF8());
    std::strcpy(source.engine->bank[3].sampleFile, "gone.sfz");
    juce::MemoryBlock missing, good;
    {
        const auto quiet = platform::setErrorHandler([](const std::string&, const std::string&) {});
        source.setCurrentProgram(3);
        source.getStateInformation(missing);
        ASSERT_TRUE(wavwriter::writeFile(tmp.path("tone.wav").toStdString(), wavwriter::sineWav(440.0, 44100, 44100)));
        ASSERT_TRUE(sfzwriter::writeText(tmp.path("tone.sfz").toStdString(), sfzwriter::region("sample=tone.wav loopmode=loop_continuous")));
        source.importInstrumentFile(tmp.path("tone.sfz"));
        source.getStateInformation(good);
        platform::setErrorHandler(quiet);
    }

    ScopedEnvironment noDisplay("DISPLAY", nullptr);
    PluginErrorHandler plugin;
    KorvaniAudioProcessor p;
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    testing::internal::CaptureStderr();
    p.setStateInformation(missing.getData(), static_cast<int>(missing.getSize()));
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find("Error: File not found (gone.sfz)\n"), std::string::npos) << written;
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore) << "a window was made";
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    EXPECT_EQ(p.getCurrentProgram(), 3);
    EXPECT_EQ(p.engine->regionCount, 0);

    // The plug-in goes on: a later state with an instrument that is there plays.
    p.setStateInformation(good.getData(), static_cast<int>(good.getSize()));
    EXPECT_EQ(p.engine->regionCount, 1);
    EXPECT_GT(peakOfNote(p), 0.01f);
}
