#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Opens the plug-in's editor in a window of the test host and saves PNG
// pictures of it into `folder`. Returns the process exit code.
int saveEditorScreenshots(juce::AudioPluginInstance& plugin, const juce::File& folder, const juce::StringArray& args);
