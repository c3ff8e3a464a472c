#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "engine/Vorn.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The instrument's audio processor: owns the engine, the host parameters and
// the on-screen keyboard state, turns host MIDI into engine input and hands
// each block to the engine.
class KorvaniAudioProcessor : public juce::AudioProcessor,
                              public juce::AudioProcessorParameter::Listener
{
public:
    KorvaniAudioProcessor();
    ~KorvaniAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& name) override;
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    float getParameter(int index) override;

    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    void applyProgramToParameters(int program);

    // The engine renders at most this many samples per call; longer host
    // blocks are handed over in pieces.
    static constexpr int maxEngineBlock = kMaxBlock;

    std::unique_ptr<Vorn> engine;
    int32_t engineIndexByParameter[1024] = {};
    juce::AudioProcessorValueTreeState parameters;
    juce::MidiKeyboardState keyboardState;
    uint8_t heldKeys[128] = {};
    juce::String commentText;
    std::atomic<int32_t> programChanged { 0 };
    std::atomic<int32_t> bankChanged { 0 };
    std::atomic<int32_t> controllerMoved { 0 };

private:
    void queueEvent(uint8_t status, int note, int velocity);

    std::vector<float> monoScratch = std::vector<float>(kMaxBlock);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KorvaniAudioProcessor)
};
