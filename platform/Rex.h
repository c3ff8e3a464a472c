#pragma once

// The REX Shared Library as the REX import uses it: our own declarations of
// the calls, records and result codes it relies on, and a loader that binds
// the calls by name from a shared library file at run time.
//
// Where the library is looked for (first match wins; only absolute places,
// never the system's search path, so no other file of that name can be
// slipped in):
//   1. the file named by the environment variable KORVANI_REX_LIBRARY, when
//      it is set and not empty (then nothing else is tried; a relative name
//      is taken from the working folder);
//   2. kRexLibraryFileName in the folder of the module that holds this code
//      (the plug-in binary, next to it in the bundle);
//   3. on Windows, "Propellerhead Software\REX Shared Library.dll" below the
//      common program files folder, where the vendor's installer puts it.
//
// The library's state is process-wide, so every sequence of calls from
// REXLoadDLL to REXUnloadDLL must hold rexLibraryLock() throughout; all
// instances of the plug-in in one process share it.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#if defined(_WIN32) && !defined(_WIN64)
#define REX_CALL __cdecl
#else
#define REX_CALL
#endif

// ---- records ----

struct REXOpaqueObject;
using REXHandle = REXOpaqueObject*;

// What REXGetInfo reports about a loop. The import reads the channel count,
// the sample rate, the slice count and the length in PPQ ticks (15,360 per
// quarter note).
struct REXInfo
{
    int32_t channelCount;             // 1 or 2
    int32_t sampleRate;               // Hz
    int32_t sliceCount;
    int32_t tempo;                    // not read by the import
    int32_t originalTempo;            // not read by the import
    int32_t ppqLength;
    int32_t timeSignatureNumerator;   // not read by the import
    int32_t timeSignatureDenominator; // not read by the import
    int32_t bitDepth;                 // not read by the import
};
static_assert(sizeof(REXInfo) == 36, "REXInfo is passed with size 36");

// The optional creator information. The import only asks for it; what it
// holds is never read.
struct REXCreatorInfo
{
    char text[1280];
};
static_assert(sizeof(REXCreatorInfo) == 1280, "REXCreatorInfo is passed with size 1280");

struct REXSliceInfo
{
    int32_t ppqPosition;
    int32_t sampleLength;             // frames at the output rate
};
static_assert(sizeof(REXSliceInfo) == 8, "REXSliceInfo is passed with size 8");

// Result codes of every call.
enum REXError : int32_t
{
    kREXNoError = 1,
    kREXOperationAborted = 2,
    kREXNoCreatorInfoAvailable = 3,
    kREXNotEnoughMemoryForDLL = 100,
    kREXUnableToLoadDLL = 101,
    kREXDLLTooOld = 102,
    kREXDLLNotFound = 103,
    kREXAPITooOld = 104,
    kREXOutOfMemory = 105,
    kREXFileCorrupt = 106,
    kREXREX2FileTooNew = 107,
    kREXBarsAndMeterNotSet = 108,
    kREXOSVersionNotSupported = 109,
    kREXDLLNotLoaded = 200,
    kREXDLLAlreadyLoaded = 201,
    kREXInvalidHandle = 202,
    kREXInvalidSize = 203,
    kREXInvalidArgument = 204,
    kREXInvalidSlice = 205,
    kREXInvalidSampleRate = 206,
    kREXBufferTooSmall = 207,
    kREXIsBeingPreviewed = 208,
    kREXNotBeingPreviewed = 209,
    kREXInvalidTempo = 210,
    kREXUndefined = 666
};

// ---- the entry points a library file exports, by these names ----

extern "C"
{
using REXCreateCallback = int32_t(REX_CALL*)(int32_t percentFinished, void* userData);
using REXLoadDLLProc = int32_t(REX_CALL*)();
using REXUnloadDLLProc = void(REX_CALL*)();
using REXCreateProc = int32_t(REX_CALL*)(REXHandle* handle, const char* buffer, int32_t size,
                                         REXCreateCallback callback, void* userData);
using REXDeleteProc = void(REX_CALL*)(REXHandle* handle);
using REXSetOutputSampleRateProc = int32_t(REX_CALL*)(REXHandle handle, int32_t rate);
using REXGetInfoProc = int32_t(REX_CALL*)(REXHandle handle, int32_t infoSize, REXInfo* info);
using REXGetCreatorInfoProc = int32_t(REX_CALL*)(REXHandle handle, int32_t infoSize, REXCreatorInfo* info);
using REXGetSliceInfoProc = int32_t(REX_CALL*)(REXHandle handle, int32_t slice, int32_t infoSize,
                                               REXSliceInfo* info);
using REXRenderSliceProc = int32_t(REX_CALL*)(REXHandle handle, int32_t slice, int32_t length,
                                              float* buffers[2]);
}

// ---- our side ----

// The setting that names the library file, and its default file name.
constexpr const char* kRexLibraryVariable = "KORVANI_REX_LIBRARY";
#ifdef _WIN32
constexpr const char* kRexLibraryFileName = "REX Shared Library.dll";
#else
constexpr const char* kRexLibraryFileName = "REX Shared Library.so";
#endif

// Held from REXLoadDLL to REXUnloadDLL by whoever uses the library.
std::mutex& rexLibraryLock();

// The places searched for the library, in order (see above).
std::vector<std::string> rexLibraryCandidates();

// The calls as the import makes them. Each forwards to the bound library;
// while no library is loaded (or it lacks the entry point) a call fails with
// kREXDLLNotLoaded. REXDelete clears the handle.
namespace rex
{
// Finds the library, loads it and binds its entry points. The library may
// also export REXLoadDLL and REXUnloadDLL itself, for its own set-up and
// tear-down; they are called when present. Results: kREXNoError, or
// kREXDLLNotFound (no file), kREXUnableToLoadDLL (the file is no loadable
// library or lacks an entry point), kREXDLLAlreadyLoaded, or what the
// library's own REXLoadDLL returned.
int32_t REXLoadDLL();
void REXUnloadDLL();
int32_t REXCreate(REXHandle* handle, const char* buffer, int32_t size, REXCreateCallback callback, void* userData);
void REXDelete(REXHandle* handle);
int32_t REXSetOutputSampleRate(REXHandle handle, int32_t rate);
int32_t REXGetInfo(REXHandle handle, int32_t infoSize, REXInfo* info);
int32_t REXGetCreatorInfo(REXHandle handle, int32_t infoSize, REXCreatorInfo* info);
int32_t REXGetSliceInfo(REXHandle handle, int32_t slice, int32_t infoSize, REXSliceInfo* info);
int32_t REXRenderSlice(REXHandle handle, int32_t slice, int32_t length, float* buffers[2]);

// True between a successful REXLoadDLL and REXUnloadDLL.
bool isLibraryLoaded();
} // namespace rex

// The library's documented text for code, written into text. A code without
// a text leaves text as it was and returns false.
bool rexErrorText(int32_t code, std::string& text);

// Shows the text of code in a message titled "REX Error". A code without a
// text of its own is shown as an unknown error with its number.
void showRexError(int32_t code);
