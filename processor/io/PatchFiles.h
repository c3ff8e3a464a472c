#pragma once

// ".fxp" (one program) and ".fxb" (the whole bank) files: the published
// opaque-chunk layout, a big-endian header followed by the state chunk.

#include <cstdint>
#include <string>

constexpr int kFxpHeaderSize = 60;
constexpr int kFxbHeaderSize = 160;
constexpr int kFxpFileSize = kFxpHeaderSize + 12820;
constexpr int kFxbFileSize = kFxbHeaderSize + 1635880;

// The fx ID of the instrument, in reading order.
constexpr char kFxId[4] = { 'K', 'R', 'V', 'N' };

// The sample folder a loaded patch or bank file stands for: its path without
// extension (cut at the last "." anywhere), "/" turned into "\" and a trailing
// "\" added. D:\Sounds\Strings.fxb gives D:\Sounds\Strings\ .
std::string patchFileSampleFolder(const std::string& path);

// Suffix of the temporary file a save writes before it replaces the target.
constexpr const char* kSaveTemporarySuffix = ".saving";
