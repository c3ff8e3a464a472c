#include "HostEditor.h"

#include <cstdio>

int saveEditorScreenshots(juce::AudioPluginInstance&, const juce::File&, const juce::StringArray&)
{
    std::fprintf(stderr, "screenshot: not available in this build\n");
    return 1;
}
