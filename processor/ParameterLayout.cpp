// Host parameter layout (placeholder until it lands).
#include "KorvaniAudioProcessor.h"

juce::AudioProcessorValueTreeState::ParameterLayout KorvaniAudioProcessor::createParameterLayout()
{
    return {};
}

void KorvaniAudioProcessor::applyProgramToParameters(int program)
{
    if (program < 0 || program >= kBankSize)
        return;
    for (int i = 0; i < kEngineIndexCount; ++i)
        if (i != 322)
            engine->setParameter(i, engine->bank[program].values[i]);
    programChanged = 1;
}
