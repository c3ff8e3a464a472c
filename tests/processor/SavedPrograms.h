#pragma once

// A processor's host state, its current program as a patch file and its bank
// as a bank file, for tests that load them into another instance.
#include "KorvaniAudioProcessor.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

inline juce::MemoryBlock saveStateAndFiles(KorvaniAudioProcessor& source, const TempFolder& folder,
                                           const char* patchFile, const char* bankFile)
{
    juce::MemoryBlock state;
    source.getStateInformation(state);
    EXPECT_TRUE(source.savePatchFile(folder.path(patchFile)));
    EXPECT_TRUE(source.saveBankFile(folder.path(bankFile)));
    return state;
}
