/*
 * Renders a note-on through a processor prepared for 512-sample blocks, in host blocks of 1, 64,
 * 1024 and 10000 samples, and requires every sample on both channels to be finite.
 */
#include "KorvaniAudioProcessor.h"

#include <gtest/gtest.h>

TEST(ProcessorSmoke, RendersHostBlocksOfAnyLengthFinite)
{
    KorvaniAudioProcessor p;
    p.prepareToPlay(48000.0, 512);
    for (int n : { 1, 64, 1024, 10000 })
    {
        juce::AudioBuffer<float> buffer(2, n);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 0);
        p.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(c, i)));
    }
}
