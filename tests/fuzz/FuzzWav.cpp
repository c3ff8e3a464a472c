// Fuzzes readWav on an exact-size copy of the input, so that any read past
// the file's end is caught. Whatever it accepts must be playable: one or two
// channels, a sane rate, finite samples. (Loops are checked where the SFZ
// reader has both its passes, in the SFZ target.)
#include "FuzzSupport.h"
#include "InstrumentImport.h"
#include "Region.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4u << 20)
        return 0;
    std::unique_ptr<uint8_t[]> file(new uint8_t[size > 0 ? size : 1]);
    if (size > 0)
        std::memcpy(file.get(), data, size);

    Region region;
    const bool read = readWav(file.get(), region, static_cast<uint32_t>(size));
    if (read)
    {
        fuzz::check(region.samples != nullptr, "accepted without samples");
        fuzz::check(region.channelCount == 1 || region.channelCount == 2, "accepted an unplayable channel count");
        fuzz::check(region.sampleRate > 0.0 && region.sampleRate <= double(kMaxWavSampleRate), "accepted a bad rate");
        fuzz::check(region.frameCount >= 0, "negative frame count");
        // Every frame the voices may read, and the zero tail after them.
        const int64_t floats = int64_t(region.frameCount) * region.channelCount + kSampleTailFloats;
        for (int64_t i = 0; i < floats; ++i)
            fuzz::check(std::isfinite(region.samples[i]), "non-finite sample");
    }
    return 0;
}
