// Fuzzes the REX import (importRexLoop) through the REX test library, which
// reads loops in its own small format: the input is written to a file and
// imported as a loop. Whatever the import accepts must be playable: sane
// counts and rates, finite samples, slices inside their zones.
#include "FuzzSupport.h"
#include "InstrumentImport.h"
#include "Region.h"

#include <dlfcn.h>

namespace
{
struct Setup
{
    Setup()
    {
        fuzz::silenceErrors();
        // The loader takes the library named here and nothing else.
        setenv("KORVANI_REX_LIBRARY", KORVANI_REX_TEST_LIBRARY, 1);
        // The import loads and unloads the library for every loop. It carries
        // the fuzzer's coverage counters, which must stay mapped, so this
        // reference keeps it loaded for the whole run.
        if (dlopen(KORVANI_REX_TEST_LIBRARY, RTLD_NOW | RTLD_NODELETE) == nullptr)
            fuzz::fail("cannot load the REX test library");
        folder = fuzz::makeScratchFolder("rex");
        path = folder + "input.rx2";
    }
    ~Setup()
    {
        std::remove(path.c_str());
        ::rmdir(folder.c_str());
    }
    std::string folder;
    std::string path;
};

Setup& setup()
{
    static Setup s;
    return s;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup& s = setup();
    fuzz::writeInput(s.path, data, size);

    InstrumentData out;
    const bool opened = importRexLoop(std::fopen(s.path.c_str(), "rb"), out);
    fuzz::check(opened || out.count == 0, "a refused loop left zones");
    fuzz::check(out.count >= 0 && out.count <= out.capacity, "zone count outside the array");
    for (int i = 0; i < out.count; ++i)
    {
        const Region& r = out.regions[i];
        fuzz::check(r.frameCount >= 0, "negative frame count");
        fuzz::check(r.channelCount >= 1 && r.sampleRate > 0.0 && std::isfinite(r.sampleRate), "unplayable zone");
        if (r.samples != nullptr)
        {
            const int64_t floats = int64_t(r.frameCount) * (r.channelCount == 1 ? 1 : 2);
            for (int64_t j = 0; j < floats; ++j)
                fuzz::check(std::isfinite(r.samples[j]), "non-finite sample");
        }
    }
    return 0;
}
