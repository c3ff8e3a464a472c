#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KorvaniAudioProcessor;

class KorvaniAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit KorvaniAudioProcessorEditor(KorvaniAudioProcessor& processor);
    ~KorvaniAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;

    KorvaniAudioProcessor& processor;
};
