// REX loop import: the loop is opened through the REX library and cut into
// one zone per slice (keys 36 up) plus the loop marker on key 35, which plays
// the slices one after another at the host tempo.
#include "InstrumentImport.h"

#include "../../engine/Region.h"
#include "FileSystem.h"
#include "Rex.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>

namespace
{
constexpr int32_t kFirstSliceKey = 36;
constexpr int32_t kLoopMarkerKey = 35;
constexpr int32_t kFirstOutputRate = 44100;
// Floats of each channel buffer beyond the slice; the renderer reads past a
// slice's end into zeros.
constexpr int32_t kChannelSlack = 1000;
constexpr int32_t kZeroFrames = 256;

// What the library reports is bounded before anything is allocated from it.
// A REX loop is a few bars long; these leave ample room and keep a corrupt
// or hostile file from asking for gigabytes.
constexpr int32_t kMaxRexSlices = 4096;
constexpr int64_t kMaxRexLoopFrames = int64_t(1) << 24;   // all slices together

bool plausibleInfo(const REXInfo& info)
{
    return (info.channelCount == 1 || info.channelCount == 2) && info.sampleRate > 0 && info.sliceCount >= 0
           && info.sliceCount <= kMaxRexSlices;
}

int8_t keyByte(int32_t key)
{
    // Keys past 127 wrap in the 8-bit fields and are then reached by no note.
    return static_cast<int8_t>(static_cast<uint8_t>(key & 0xFF));
}

// Rendered samples are kept finite and well inside float range, as the WAV
// reader keeps them, so no gain the engine applies later can overflow them.
constexpr float kMaxSample = 1.0e6f;

void cleanSamples(float* x, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        if (! std::isfinite(x[i]) || std::fpclassify(x[i]) == FP_SUBNORMAL)
            x[i] = 0.0f;
        else
            x[i] = std::clamp(x[i], -kMaxSample, kMaxSample);
    }
}

// Reads the whole file into a new buffer. False (nothing allocated) when its
// size cannot be told, does not fit the library's size argument, or the
// read falls short.
bool readWholeFile(std::FILE* file, char*& buffer, int32_t& size)
{
    buffer = nullptr;
    size = 0;
    const int64_t length = platform::fileSize(file);
    if (length < 0 || length > std::numeric_limits<int32_t>::max())
        return false;
    char* data = new (std::nothrow) char[static_cast<size_t>(length) + 1];
    if (data == nullptr)
        return false;
    if (std::fread(data, 1, static_cast<size_t>(length), file) != static_cast<size_t>(length))
    {
        delete[] data;
        return false;
    }
    buffer = data;
    size = static_cast<int32_t>(length);
    return true;
}

// Renders slice `index` into a new zone's data. False when the library fails
// or the slice is out of bounds; region then keeps no data.
bool readSlice(REXHandle handle, int32_t index, const REXInfo& info, int64_t& framesSoFar, Region& region)
{
    REXSliceInfo slice {};
    if (rex::REXGetSliceInfo(handle, index, sizeof(REXSliceInfo), &slice) != kREXNoError)
        return false;
    const int32_t length = slice.sampleLength;
    if (length < 0 || length > kMaxRexLoopFrames - framesSoFar)
        return false;

    const bool stereo = info.channelCount == 2;
    const size_t channelFloats = static_cast<size_t>(length) + kChannelSlack;
    float* left = new (std::nothrow) float[channelFloats]();
    float* right = stereo ? new (std::nothrow) float[channelFloats]() : nullptr;
    if (left == nullptr || (stereo && right == nullptr))
    {
        delete[] left;
        delete[] right;
        return false;
    }

    float* buffers[2] = { left, right };
    if (rex::REXRenderSlice(handle, index, length, buffers) != kREXNoError)
    {
        delete[] left;
        delete[] right;
        return false;
    }

    cleanSamples(left, length);
    if (stereo)
        cleanSamples(right, length);

    float* samples = left;
    if (stereo)
    {
        const size_t frames = static_cast<size_t>(length) + kZeroFrames;
        samples = new (std::nothrow) float[2 * frames];
        if (samples != nullptr)
        {
            for (size_t i = 0; i < frames; ++i)
            {
                samples[2 * i] = left[i];
                samples[2 * i + 1] = right[i];
            }
        }
        delete[] left;
        delete[] right;
        if (samples == nullptr)
            return false;
    }

    adoptSamples(region, samples);
    region.ppqPosition = slice.ppqPosition;
    region.channelCount = info.channelCount;
    region.frameCount = length;
    region.bitDepth = 32;
    framesSoFar += length;
    return true;
}

// Fills out from an open loop. False when no zone could be made.
bool buildZones(REXHandle handle, const REXInfo& info, InstrumentData& out)
{
    if (info.sliceCount == 0)
    {
        // Nothing to allocate: no zones and no marker.
        out.rexSliceCount = 0;
        return true;
    }
    if (! out.allocate(info.sliceCount + 1))
    {
        showRexError(kREXOutOfMemory);
        return false;
    }

    int64_t framesSoFar = 0;
    for (int32_t i = 0; i < info.sliceCount; ++i)
    {
        Region* r = out.next();
        r->loKey = r->hiKey = r->keyCenter = keyByte(kFirstSliceKey + i);
        r->sampleRate = info.sampleRate;
        // A slice that fails ends the loop where it is: the slices before it
        // stay, its own zone stays silent, and no marker is added.
        if (! readSlice(handle, i, info, framesSoFar, *r))
            return true;
        markRegionKeys(out.keyMap, *r);
    }

    out.rexSliceCount = out.count;
    Region* marker = out.next();
    marker->loKey = marker->hiKey = marker->keyCenter = kLoopMarkerKey;
    marker->sampleRate = info.sampleRate;
    marker->ppqPosition = info.ppqLength;
    marker->channelCount = info.channelCount;
    marker->frameCount = 0;
    marker->bitDepth = 32;
    marker->isRexLoop = 1;
    markRegionKeys(out.keyMap, *marker);
    return true;
}
} // namespace

bool importRexLoop(std::FILE* file, InstrumentData& out)
{
    out.release();
    if (file == nullptr)
        return false;

    // The library keeps process-wide state: one import at a time across all
    // instances, from loading it to releasing it.
    std::lock_guard<std::mutex> hold(rexLibraryLock());

    const int32_t loaded = rex::REXLoadDLL();
    if (loaded != kREXNoError)
    {
        showRexError(loaded);
        std::fclose(file);
        return false;
    }

    char* buffer = nullptr;
    int32_t size = 0;
    const bool read = readWholeFile(file, buffer, size);
    std::fclose(file);
    if (! read)
    {
        rex::REXUnloadDLL();
        return false;
    }

    bool opened = false;
    REXHandle handle = nullptr;
    const int32_t created = rex::REXCreate(&handle, buffer, size, nullptr, nullptr);
    if (created != kREXNoError)
    {
        showRexError(created);
    }
    else
    {
        REXInfo info {};
        int32_t result = rex::REXSetOutputSampleRate(handle, kFirstOutputRate);
        if (result == kREXNoError)
            result = rex::REXGetInfo(handle, sizeof(REXInfo), &info);
        if (result != kREXNoError)
        {
            showRexError(result);
        }
        else if (! plausibleInfo(info))
        {
            showRexError(kREXFileCorrupt);
        }
        else
        {
            REXCreatorInfo creator {};
            result = rex::REXGetCreatorInfo(handle, sizeof(REXCreatorInfo), &creator);
            if (result != kREXNoError && result != kREXNoCreatorInfoAvailable)
                showRexError(result);

            // The slices are rendered at the loop's own rate; when the library
            // refuses it they come at the first rate and the import goes on.
            result = rex::REXSetOutputSampleRate(handle, info.sampleRate);
            if (result != kREXNoError)
                showRexError(result);

            opened = buildZones(handle, info, out);
        }
        rex::REXDelete(&handle);
    }

    delete[] buffer;
    rex::REXUnloadDLL();
    if (! opened)
        out.release();
    return opened;
}
