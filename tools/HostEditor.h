#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Opens the plug-in's editor in a window of the test host and saves PNG
// pictures of it into `folder`. Returns the process exit code.
int saveEditorScreenshots(juce::AudioPluginInstance& plugin, const juce::File& folder, const juce::StringArray& args);

// The plug-in's editor open in a window of the test host, as a DAW shows it,
// until this goes. It needs an X display; `error` says why it did not open.
class HostedEditor
{
public:
    explicit HostedEditor(juce::AudioPluginInstance& plugin);
    ~HostedEditor();

    bool isOpen() const;
    // Clicks at a place given in the editor's 840 x 610 layout; false where
    // this build cannot send pointer events.
    bool click(int x, int y);

    juce::String error;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
