#pragma once

// The REX tests' harness: the test library opened a second time for its
// control calls, the setting pointed at it, and loop files in a temporary
// folder.

#include "../io/IoFixtures.h"
#include "Rex.h"
#include "RexLoopWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <sstream>
#include <string>
#include <vector>

namespace rextest
{
using iotest::Engine;
using iotest::ErrorRecorder;
using iotest::TempFolder;

// The test library's control calls. Holding our own handle keeps its state
// (log, failures) alive across the loader's load and unload.
class Control
{
public:
    Control()
    {
        handle = dlopen(KORVANI_REX_TEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        resetCall = reinterpret_cast<void (*)()>(dlsym(handle, "RexTestReset"));
        failCall = reinterpret_cast<void (*)(const char*, int32_t, int32_t)>(dlsym(handle, "RexTestFail"));
        delayCall = reinterpret_cast<void (*)(int32_t)>(dlsym(handle, "RexTestSetCreateDelay"));
        logCall = reinterpret_cast<const char* (*)()>(dlsym(handle, "RexTestCallLog"));
        liveCall = reinterpret_cast<int32_t (*)()>(dlsym(handle, "RexTestLiveObjects"));
        concurrentCall = reinterpret_cast<int32_t (*)()>(dlsym(handle, "RexTestMaxConcurrentLoads"));
        if (resetCall != nullptr)
            resetCall();
    }
    ~Control()
    {
        if (handle != nullptr)
            dlclose(handle);
    }
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    bool ready() const
    {
        return resetCall != nullptr && failCall != nullptr && delayCall != nullptr && logCall != nullptr
               && liveCall != nullptr && concurrentCall != nullptr;
    }
    void reset() { resetCall(); }
    void fail(const char* call, int32_t code, int32_t occurrence = -1) { failCall(call, code, occurrence); }
    void setCreateDelay(int32_t ms) { delayCall(ms); }
    std::vector<std::string> log() const
    {
        std::vector<std::string> lines;
        std::istringstream in(logCall());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    int32_t liveObjects() const { return liveCall(); }
    int32_t maxConcurrentLoads() const { return concurrentCall(); }

private:
    void* handle = nullptr;
    void (*resetCall)() = nullptr;
    void (*failCall)(const char*, int32_t, int32_t) = nullptr;
    void (*delayCall)(int32_t) = nullptr;
    const char* (*logCall)() = nullptr;
    int32_t (*liveCall)() = nullptr;
    int32_t (*concurrentCall)() = nullptr;
};

// Points the library setting somewhere for the life of the object.
class LibrarySetting
{
public:
    explicit LibrarySetting(const std::string& path = KORVANI_REX_TEST_LIBRARY)
    {
        if (const char* old = std::getenv(kRexLibraryVariable))
        {
            hadValue = true;
            previous = old;
        }
        setenv(kRexLibraryVariable, path.c_str(), 1);
    }
    ~LibrarySetting()
    {
        if (hadValue)
            setenv(kRexLibraryVariable, previous.c_str(), 1);
        else
            unsetenv(kRexLibraryVariable);
    }

private:
    bool hadValue = false;
    std::string previous;
};

// The library's text for code, as the message shows it.
inline std::string rexMessage(int32_t code)
{
    std::string text;
    rexErrorText(code, text);
    return "REX Error: " + text;
}

// Imports a loop file straight into data.
inline bool importFile(const std::string& path, InstrumentData& data)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    return f != nullptr && importRexLoop(f, data);
}

inline int64_t sizeOf(const rexwriter::Loop& loop)
{
    return static_cast<int64_t>(rexwriter::encode(loop).size());
}

// The calls a clean import of loop makes, in order.
inline std::vector<std::string> expectedCalls(const rexwriter::Loop& loop)
{
    std::vector<std::string> calls = { "REXLoadDLL",
                                       "REXCreate " + std::to_string(sizeOf(loop)),
                                       "REXSetOutputSampleRate 44100",
                                       "REXGetInfo 36",
                                       "REXGetCreatorInfo 1280",
                                       "REXSetOutputSampleRate " + std::to_string(loop.sampleRate) };
    for (size_t i = 0; i < loop.slices.size(); ++i)
    {
        calls.push_back("REXGetSliceInfo " + std::to_string(i) + " 8");
        calls.push_back("REXRenderSlice " + std::to_string(i) + " " + std::to_string(loop.slices[i].frameCount) + " "
                        + std::to_string(loop.channels == 2 ? 2 : 1));
    }
    calls.push_back("REXDelete");
    calls.push_back("REXUnloadDLL");
    return calls;
}

inline bool logHas(const std::vector<std::string>& log, const std::string& prefix)
{
    for (const std::string& line : log)
        if (line.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

// Hertz of slice k in the test loops: far enough apart to tell by ear and by
// zero crossings.
inline double sliceHertz(int k)
{
    return 200.0 + 100.0 * k;
}
} // namespace rextest
