#pragma once

// A fresh folder below the temporary folder, removed with its contents at the
// end of the test.
#include <juce_core/juce_core.h>

struct TempFolder
{
    // Test processes run side by side: a unique name, never one that another
    // process could also have found free.
    TempFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("korvani-proc-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::String path(const char* name) const { return folder.getChildFile(name).getFullPathName(); }
    juce::File folder;
};
