#pragma once

// An instrument with its editor open, built in process without a window.

#include "KorvaniAudioProcessor.h"
#include "KorvaniAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace editortest
{
/** Runs the message loop for a while, so that asynchronous messages arrive. */
inline void pumpMessages(int milliseconds = 120)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

/** Every host parameter's normalised value, in list order. */
inline std::vector<float> parameterValues(juce::AudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back(parameter->getValue());
    return values;
}

inline juce::RangedAudioParameter* parameterAt(KorvaniAudioProcessor& processor, int engineIndex)
{
    return processor.parameters.getParameter(juce::String(engineIndex));
}

/** Sets a host parameter to a value in its own range, as the host would. */
inline void setParameter(KorvaniAudioProcessor& processor, int engineIndex, float value)
{
    if (auto* parameter = parameterAt(processor, engineIndex))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    else
        ADD_FAILURE() << "no parameter for engine index " << engineIndex;
}

/** Counts what reaches the host: parameter changes, and changes of what its
    project saves outside the parameters (which a VST 3 host hears as setDirty). */
struct HostListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++parameterChanges; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++projectChanges;
    }
    int parameterChanges = 0;
    int projectChanges = 0;
};

struct EditorFixture
{
    EditorFixture()
        : processor(std::make_unique<KorvaniAudioProcessor>()),
          editor(std::make_unique<KorvaniAudioProcessorEditor>(*processor))
    {
    }

    ~EditorFixture()
    {
        editor.reset();
        processor.reset();
    }

    Vorn& engine() { return *processor->engine; }

    std::unique_ptr<KorvaniAudioProcessor> processor;
    std::unique_ptr<KorvaniAudioProcessorEditor> editor;
};
} // namespace editortest
