// Editor window (placeholder until it lands).
#include "KorvaniAudioProcessorEditor.h"

#include "KorvaniAudioProcessor.h"

KorvaniAudioProcessorEditor::KorvaniAudioProcessorEditor(KorvaniAudioProcessor& p)
    : juce::AudioProcessorEditor(p), processor(p)
{
    setSize(840, 610);
}

KorvaniAudioProcessorEditor::~KorvaniAudioProcessorEditor() = default;

void KorvaniAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
}
