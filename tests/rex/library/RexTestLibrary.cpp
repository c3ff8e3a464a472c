// A stand-in REX library for the tests: exports the calls the import makes,
// reads the small loop format of RexTestFormat.h, logs every call with its
// arguments and fails any call with any code on request.
//
// Control (exported beside the REX calls):
//   RexTestReset()                       clears the log, the failures and the delay
//   RexTestFail(call, code, occurrence)  the occurrence-th call (0-based, counted
//                                        since the reset) of that name returns
//                                        code; occurrence -1: every call
//   RexTestSetCreateDelay(ms)            REXCreate sleeps this long first
//   RexTestCallLog()                     the calls so far, one line each
//   RexTestLiveObjects()                 loops created and not yet deleted
//   RexTestMaxConcurrentLoads()          most overlapping REXLoadDLL sessions seen

#include "Rex.h"
#include "RexTestFormat.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
// C linkage keeps the names unmangled and the attribute exports them, so a loader can find each
// call by its plain name.
#define REXTEST_EXPORT extern "C" __declspec(dllexport)
#else
#define REXTEST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The loop behind a REXHandle. header holds the six header fields exactly as read (channels, rate,
// slice count, PPQ length, tempo, creator flag). slices holds only what the data really contained.
// outputRate is changed by REXSetOutputSampleRate.
struct REXOpaqueObject
{
    int32_t header[rextest::kHeaderFields] = {};
    struct Slice
    {
        int32_t ppqPosition = 0;
        int32_t frameCount = 0;
        // Size is stored frames × frameStride(channels).
        std::vector<float> frames;   // stored frames, interleaved
    };
    std::vector<Slice> slices;
    int32_t outputRate = 44100;

    int32_t channels() const { return header[0]; }
    int32_t rate() const { return header[1]; }
};

namespace
{
struct Failure
{
    std::string call;
    int32_t code;
    // A negative occurrence matches every call of that name.
    int32_t occurrence;
};

// Guards every global below except the two atomics.
std::mutex stateLock;
std::string callLog;
std::vector<Failure> failures;
// Per-name call numbers since the last reset; enter compares them with a Failure's occurrence.
std::map<std::string, int32_t> callCounts;
// Handles created and not yet deleted. Every handle call checks this set first, so an unknown or
// deleted handle gets kREXInvalidHandle instead of being dereferenced.
std::set<REXOpaqueObject*> liveObjects;
int createDelayMs = 0;
// Not cleared by RexTestReset, unlike maxConcurrentLoads, so a session still open across a reset
// keeps counting.
std::atomic<int> loadedSessions { 0 };
std::atomic<int> maxConcurrentLoads { 0 };
bool loaded = false;

// Logs the call and returns the failure code asked for it, or 0.
int32_t enter(const std::string& call, const std::string& arguments)
{
    // The call is logged and counted before the failures are checked, so a failed call still uses
    // up its occurrence number. Example: failing occurrence 1 of REXGetSliceInfo lets the first
    // call through, fails the second and passes the third. The first matching entry in the list
    // decides the code.
    std::lock_guard<std::mutex> guard(stateLock);
    callLog += arguments.empty() ? call + "\n" : call + " " + arguments + "\n";
    const int32_t n = callCounts[call]++;
    for (const Failure& f : failures)
        if (f.call == call && (f.occurrence < 0 || f.occurrence == n))
            return f.code;
    return 0;
}

bool isLive(REXOpaqueObject* object)
{
    std::lock_guard<std::mutex> guard(stateLock);
    return liveObjects.count(object) != 0;
}

// Little-endian: p[3] is shifted in first, so bytes 01 00 00 00 give 1. The uint8_t cast stops
// bytes above 0x7F from sign-extending.
int32_t readInt(const char* p)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(p[i]);
    return static_cast<int32_t>(v);
}

// Parses what is there; slices that the data does not hold are left out, so
// the header may claim more than GetSliceInfo then delivers.
bool parse(const char* data, int32_t size, REXOpaqueObject& object)
{
    // A null, short or wrongly tagged buffer fails, and REXCreate reports it as kREXFileCorrupt.
    if (data == nullptr || size < rextest::kHeaderBytes || std::memcmp(data, rextest::kMagic, 4) != 0)
        return false;
    for (int i = 0; i < rextest::kHeaderFields; ++i)
        object.header[i] = readInt(data + 4 + 4 * i);
    const int stride = rextest::frameStride(object.channels());
    // 64-bit offsets, so a lying stored count (up to INT32_MAX × 8 × 4 bytes) cannot overflow the
    // bounds checks.
    int64_t at = rextest::kHeaderBytes;
    const int32_t claimed = std::max(0, object.header[2]);
    // Parsing stops where the data cannot hold another slice header, yet the parse still succeeds.
    // A header claiming 5 slices over data for 3 yields 3 slices while header[2] stays 5.
    for (int32_t s = 0; s < claimed && at + rextest::kSliceHeaderBytes <= size; ++s)
    {
        REXOpaqueObject::Slice slice;
        slice.ppqPosition = readInt(data + at);
        slice.frameCount = readInt(data + at + 4);
        const int64_t stored = std::max(0, readInt(data + at + 8));
        at += rextest::kSliceHeaderBytes;
        const int64_t bytes = stored * stride * 4;
        // A slice whose samples run past the end is dropped together with everything after it;
        // earlier slices stay.
        if (at + bytes > size)
            break;
        slice.frames.resize(static_cast<size_t>(stored * stride));
        if (bytes > 0)
            std::memcpy(slice.frames.data(), data + at, static_cast<size_t>(bytes));
        at += bytes;
        object.slices.push_back(std::move(slice));
    }
    return true;
}

// Frames of a slice at the output rate.
int32_t lengthAtOutputRate(const REXOpaqueObject& object, const REXOpaqueObject::Slice& slice)
{
    // A non-positive loop rate keeps the frame count as written and avoids dividing by zero.
    // Example: 22050 frames at 44100 with output 48000 give llround(22050 × 48000 / 44100) =
    // 24000.
    if (object.outputRate == object.rate() || object.rate() <= 0)
        return slice.frameCount;
    return static_cast<int32_t>(std::llround(double(slice.frameCount) * object.outputRate / object.rate()));
}
} // namespace

// ---- control ----

REXTEST_EXPORT void RexTestReset()
{
    // Leaves live objects, the loaded flag and the session count alone, so a reset does not change
    // whether the library is loaded.
    std::lock_guard<std::mutex> guard(stateLock);
    callLog.clear();
    failures.clear();
    callCounts.clear();
    createDelayMs = 0;
    maxConcurrentLoads = 0;
}

REXTEST_EXPORT void RexTestFail(const char* call, int32_t code, int32_t occurrence)
{
    std::lock_guard<std::mutex> guard(stateLock);
    failures.push_back({ call, code, occurrence });
}

REXTEST_EXPORT void RexTestSetCreateDelay(int32_t milliseconds)
{
    std::lock_guard<std::mutex> guard(stateLock);
    createDelayMs = milliseconds;
}

REXTEST_EXPORT const char* RexTestCallLog()
{
    // Static so the returned pointer stays valid after the lock is released, until the next call
    // overwrites it.
    static std::string copy;
    std::lock_guard<std::mutex> guard(stateLock);
    copy = callLog;
    return copy.c_str();
}

REXTEST_EXPORT int32_t RexTestLiveObjects()
{
    std::lock_guard<std::mutex> guard(stateLock);
    return static_cast<int32_t>(liveObjects.size());
}

REXTEST_EXPORT int32_t RexTestMaxConcurrentLoads()
{
    return maxConcurrentLoads.load();
}

// ---- the REX calls ----

REXTEST_EXPORT int32_t REXLoadDLL()
{
    // An injected failure returns before the loaded flag is touched, so a failed load leaves the
    // state unchanged.
    if (const int32_t code = enter("REXLoadDLL", ""))
        return code;
    std::lock_guard<std::mutex> guard(stateLock);
    // A repeated load opens no new session and leaves the counts alone.
    if (loaded)
        return kREXDLLAlreadyLoaded;
    loaded = true;
    const int now = ++loadedSessions;
    maxConcurrentLoads = std::max(maxConcurrentLoads.load(), now);
    return kREXNoError;
}

REXTEST_EXPORT void REXUnloadDLL()
{
    // The failure code is ignored: unloading cannot fail, and it always clears the flag.
    enter("REXUnloadDLL", "");
    std::lock_guard<std::mutex> guard(stateLock);
    if (loaded)
        --loadedSessions;
    loaded = false;
}

REXTEST_EXPORT int32_t REXCreate(REXHandle* handle, const char* buffer, int32_t size, REXCreateCallback callback,
                                 void* userData)
{
    int delay = 0;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        // The delay is read under the lock but slept outside it, so other calls and other creates
        // proceed meanwhile.
        delay = createDelayMs;
    }
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // The log records the size and whether a callback or user data came along; the callback itself
    // is never called.
    const std::string arguments = std::to_string(size) + (callback != nullptr ? " callback" : "")
                                  + (userData != nullptr ? " userdata" : "");
    if (const int32_t code = enter("REXCreate", arguments))
        return code;
    if (handle == nullptr)
        return kREXInvalidArgument;
    auto* object = new REXOpaqueObject;
    // On a parse failure the object is freed and *handle is left untouched.
    if (! parse(buffer, size, *object))
    {
        delete object;
        return kREXFileCorrupt;
    }
    std::lock_guard<std::mutex> guard(stateLock);
    liveObjects.insert(object);
    *handle = object;
    return kREXNoError;
}

REXTEST_EXPORT void REXDelete(REXHandle* handle)
{
    enter("REXDelete", "");
    // A null pointer, a null handle and an already deleted handle are all ignored, so a repeated
    // delete returns quietly.
    if (handle == nullptr || ! isLive(*handle))
        return;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        liveObjects.erase(*handle);
    }
    // Deleted after leaving the set, so no other call can still find it live.
    delete *handle;
    *handle = nullptr;
}

REXTEST_EXPORT int32_t REXSetOutputSampleRate(REXHandle handle, int32_t rate)
{
    if (const int32_t code = enter("REXSetOutputSampleRate", std::to_string(rate)))
        return code;
    if (! isLive(handle))
        return kREXInvalidHandle;
    // Accepted rates run from 11025 to 1000000 inclusive; anything else leaves outputRate
    // unchanged.
    if (rate < 11025 || rate > 1000000)
        return kREXInvalidSampleRate;
    handle->outputRate = rate;
    return kREXNoError;
}

REXTEST_EXPORT int32_t REXGetInfo(REXHandle handle, int32_t infoSize, REXInfo* info)
{
    if (const int32_t code = enter("REXGetInfo", std::to_string(infoSize)))
        return code;
    if (! isLive(handle))
        return kREXInvalidHandle;
    // The size must match exactly; smaller and larger sizes both fail.
    if (infoSize != static_cast<int32_t>(sizeof(REXInfo)) || info == nullptr)
        return kREXInvalidSize;
    *info = REXInfo {};
    // Counts are passed on as written, negative or absurd ones included.
    info->channelCount = handle->header[0];
    info->sampleRate = handle->header[1];
    info->sliceCount = handle->header[2];
    info->ppqLength = handle->header[3];
    info->tempo = info->originalTempo = handle->header[4];
    info->timeSignatureNumerator = 4;
    info->timeSignatureDenominator = 4;
    info->bitDepth = 32;
    return kREXNoError;
}

REXTEST_EXPORT int32_t REXGetCreatorInfo(REXHandle handle, int32_t infoSize, REXCreatorInfo* info)
{
    if (const int32_t code = enter("REXGetCreatorInfo", std::to_string(infoSize)))
        return code;
    if (! isLive(handle))
        return kREXInvalidHandle;
    if (infoSize != static_cast<int32_t>(sizeof(REXCreatorInfo)) || info == nullptr)
        return kREXInvalidSize;
    // A zero creator flag means no creator information is available.
    if (handle->header[5] == 0)
        return kREXNoCreatorInfoAvailable;
    std::memset(info, 0, sizeof(REXCreatorInfo));
    std::strcpy(info->text, "Korvani test loops");
    return kREXNoError;
}

REXTEST_EXPORT int32_t REXGetSliceInfo(REXHandle handle, int32_t slice, int32_t infoSize, REXSliceInfo* info)
{
    if (const int32_t code = enter("REXGetSliceInfo", std::to_string(slice) + " " + std::to_string(infoSize)))
        return code;
    if (! isLive(handle))
        return kREXInvalidHandle;
    if (infoSize != static_cast<int32_t>(sizeof(REXSliceInfo)) || info == nullptr)
        return kREXInvalidSize;
    // Checked against the parsed slices, not the header's count, so a claimed but missing slice
    // gives kREXInvalidSlice.
    if (slice < 0 || slice >= static_cast<int32_t>(handle->slices.size()))
        return kREXInvalidSlice;
    const auto& s = handle->slices[static_cast<size_t>(slice)];
    info->ppqPosition = s.ppqPosition;
    info->sampleLength = lengthAtOutputRate(*handle, s);
    return kREXNoError;
}

REXTEST_EXPORT int32_t REXRenderSlice(REXHandle handle, int32_t slice, int32_t length, float* buffers[2])
{
    // Log label for the buffers: "none" for no array, "2" when a second buffer is given, else "1".
    const std::string channels = buffers == nullptr ? "none" : (buffers[1] != nullptr ? "2" : "1");
    if (const int32_t code = enter("REXRenderSlice", std::to_string(slice) + " " + std::to_string(length) + " "
                                                         + channels))
        return code;
    if (! isLive(handle))
        return kREXInvalidHandle;
    if (slice < 0 || slice >= static_cast<int32_t>(handle->slices.size()))
        return kREXInvalidSlice;
    const auto& s = handle->slices[static_cast<size_t>(slice)];
    const int32_t frames = lengthAtOutputRate(*handle, s);
    // A second buffer is required only for exactly two channels; any other count renders into the
    // left buffer alone.
    if (buffers == nullptr || buffers[0] == nullptr || (handle->channels() == 2 && buffers[1] == nullptr))
        return kREXInvalidArgument;
    // The buffer must hold the whole slice at the output rate; a longer buffer is accepted and
    // only the first frames are written.
    if (length < frames)
        return kREXBufferTooSmall;

    const int stride = rextest::frameStride(handle->channels());
    // Stored frames may be fewer than frameCount; frames past them render as zeros.
    const int64_t stored = static_cast<int64_t>(s.frames.size()) / stride;
    const int outChannels = handle->channels() == 2 ? 2 : 1;
    for (int32_t i = 0; i < frames; ++i)
    {
        // Nearest frame of the loop's own rate.
        const int64_t source = frames == s.frameCount ? i : int64_t(double(i) * s.frameCount / frames);
        for (int c = 0; c < outChannels; ++c)
            buffers[c][i] = source >= 0 && source < stored ? s.frames[static_cast<size_t>(source * stride + c)] : 0.0f;
    }
    return kREXNoError;
}
