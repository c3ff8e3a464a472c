// Fuzzes the SFZ reader through readSfzText, with a sample folder that holds
// three small WAV files (the dictionary names them), so that zones really
// load samples. Every zone must come out playable.
#include "FuzzSupport.h"
#include "InstrumentImport.h"
#include "Region.h"
#include "WavWriter.h"

namespace
{
// Built once per process by setup(). The constructor writes three WAV files into a fresh scratch
// folder and aborts the run on any failure; the destructor removes them at exit.
struct Setup
{
    Setup()
    {
        fuzz::silenceErrors();
        folder = fuzz::makeScratchFolder("sfz");
        using namespace wavwriter;
        WavSpec looped;
        // Sixteen frames with a loop from frame 2 to 14, so a region naming a.wav gets a loop
        // inside its data.
        looped.data = pcm16({ 0, 12000, 24000, 12000, 0, -12000, -24000, -12000, 0, 12000, 24000, 12000,
                              0, -12000, -24000, -12000 });
        looped.withLoop = true;
        looped.loopStart = 2;
        looped.loopEnd = 14;
        WavSpec stereo24;
        stereo24.channels = 2;
        stereo24.bitsPerSample = 24;
        stereo24.data = pcm24({ 0x100000, -0x100000, 0x7FFFFF, -0x800000, 0, 1 });
        WavSpec floats;
        floats.formatTag = 3;
        floats.bitsPerSample = 32;
        floats.sampleRate = 96000;
        floats.data = float32({ 0.5f, -0.5f, 1.0f, -1.0f });
        // The folder already ends in "/", so plain concatenation gives the paths.
        files = { folder + "a.wav", folder + "b.wav", folder + "c.wav" };
        if (!writeFile(files[0], makeWav(looped)) || !writeFile(files[1], makeWav(stereo24))
            || !writeFile(files[2], makeWav(floats)))
            fuzz::fail("cannot write the sample files");
    }
    ~Setup()
    {
        for (const auto& f : files)
            std::remove(f.c_str());
        ::rmdir(folder.c_str());
    }
    std::string folder;
    std::vector<std::string> files;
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
    InstrumentData out;
    // The input is read as exactly size bytes of text, needing no NUL, and sample paths are
    // resolved against the scratch folder.
    readSfzText(reinterpret_cast<const char*>(data), size, s.folder, out);

    fuzz::check(out.count >= 0 && out.count <= out.capacity, "zone count outside the array");
    for (uint8_t k : out.keyMap)
        fuzz::check(k <= 1, "key map holds something else than 0 or 1");
    for (int i = 0; i < out.count; ++i)
    {
        const Region& r = out.regions[i];
        fuzz::check(std::isfinite(r.gain) && std::isfinite(r.pan), "non-finite gain or pan");
        fuzz::check(r.frameCount >= 0, "negative frame count");
        // Only a loop that is switched on must lie inside the data, with its start before its end.
        if (r.looped != 0)
            fuzz::check(r.loopStart >= 0.0 && r.loopStart < r.loopEnd && r.loopEnd <= double(r.frameCount),
                        "a loop outside the data is switched on");
        if (r.samples != nullptr)
        {
            // Any channel count other than 1 is taken as two floats per frame, and the zero tail
            // is checked too; 16 mono frames give 16 + kSampleTailFloats floats.
            const int64_t floats = int64_t(r.frameCount) * (r.channelCount == 1 ? 1 : 2) + kSampleTailFloats;
            for (int64_t j = 0; j < floats; ++j)
                fuzz::check(std::isfinite(r.samples[j]), "non-finite sample");
        }
    }
    return 0;
}
