// Writes the seed corpora of the fuzz targets, every byte made by our own
// code: SFZ texts, WAV files, state chunks (current and older versions) and
// ".fxp"/".fxb" files saved by the engine itself.
// Usage: fuzz_seeds <folder>   (makes <folder>/{sfz,wav,chunk,patch,rex})
#include "ErrorBox.h"
#include "PatchFiles.h"
#include "StateChunk.h"
#include "Vorn.h"
#include "WavWriter.h"
#ifdef KORVANI_FUZZ_REX
#include "RexLoopWriter.h"
#endif

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using wavwriter::Bytes;
namespace fs = std::filesystem;

// Writes size bytes to path, replacing any file there. It returns true only if every byte was
// written and the close succeeded, so an error reported by fclose also counts as a failure.
bool writeBytes(const fs::path& path, const void* data, size_t size)
{
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose runs before the && tests ok, so the handle is closed even when fwrite fell short.
    return std::fclose(f) == 0 && ok;
}

bool writeText(const fs::path& path, const std::string& text)
{
    return writeBytes(path, text.data(), text.size());
}

// Writes six SFZ texts as seed0.sfz to seed5.sfz and stops at the first write that fails. They
// cover note numbers and note names, velocity splits, a group header, a loop whose start lies
// after its end, relative, absolute and backslash paths, numbers far out of range, and a text
// ending in a bare header with no newline.
bool sfzSeeds(const fs::path& dir)
{
    const std::vector<std::string> texts = {
        "<region> sample=a.wav lokey=60 hikey=72 pitch_keycenter=66\n",
        "<group> volume=-6\n<region> sample=a.wav lokey=c4 hikey=c#5 lovel=1 hivel=64 tune=-25 transpose=12 "
        "volume=-3.5 pan=-20\n<region> sample=b.wav lokey=c-1 hikey=g9 lovel=65 hivel=127 pitch_keycenter=a#3\n",
        "<region> sample=a.wav loopstart=2 loopend=13 loopmode=loop_continuous\n"
        "<region> sample=a.wav loopstart=20 loopend=10 loopmode=loop_continuous\n"
        "<region> sample=c.wav loopmode=loop_continuous\n",
        "// comment <region> inside\n<region>sample=sub/../a.wav\n<region> sample=./b.wav\n"
        "<region> sample=sub\\c.wav\n<region> sample=/no/such/place/x.wav\n<region> sample=C:\\drive\\y.wav\n",
        "<region> sample=a.wav volume=99999999999 pan=1e40 tune=2147483647 transpose=-2147483648 "
        "lokey=999 hikey=-5 pitch_keycenter=Zz\n",
        "<region> sample=not a wave.txt\n<region> sample=a.WAV hikey=B#9\n<region>\n<region>",
    };
    // The number in each name follows the vector order, so reordering the texts renames the seeds.
    for (size_t i = 0; i < texts.size(); ++i)
        if (!writeText(dir / ("seed" + std::to_string(i) + ".sfz"), texts[i]))
            return false;
    return true;
}

// Builds the WAV seeds in memory and writes them as seed0.wav upward, in the order they were
// pushed: well-formed 16-bit, 24-bit and float files first, then broken RIFF layouts, then layouts
// the reader refuses, then the extensible header.
bool wavSeeds(const fs::path& dir)
{
    using namespace wavwriter;
    std::vector<Bytes> files;

    WavSpec mono16;
    mono16.data = pcm16({ 0, 1000, -1000, 32767, -32768, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 });
    files.push_back(makeWav(mono16));
    // The spec is reused, so the second file differs from the first only by its loop from frame 1
    // to frame 14, inside the 16 frames.
    mono16.withLoop = true;
    mono16.loopStart = 1;
    mono16.loopEnd = 14;
    files.push_back(makeWav(mono16));

    WavSpec stereo24;
    stereo24.channels = 2;
    stereo24.bitsPerSample = 24;
    // Six 24-bit values over two channels make three frames; the first two are the largest and
    // smallest 24-bit values.
    stereo24.data = pcm24({ 0x7FFFFF, -0x800000, 0x123456, -0x123456, 0, 1 });
    files.push_back(makeWav(stereo24));

    WavSpec floats;
    // Format tag 3 is IEEE float in WAV, hence 32 bits per sample.
    floats.formatTag = 3;
    floats.bitsPerSample = 32;
    floats.sampleRate = 192000;
    floats.data = float32({ 0.25f, -0.75f, 1.0f, -1.0f, 0.0f, 1e-3f });
    files.push_back(makeWav(floats));

    // Odd chunk sizes, an unknown chunk before "fmt ", two "data" chunks and
    // a data size that claims more than the file holds.
    files.push_back(riff({ chunk("LIST", Bytes { 'I', 'N', 'F', 'O', 'x' }), fmtChunk(mono16),
                           chunk("data", pcm16({ 1, 2, 3 })), chunk("data", pcm16({ 4, 5, 6, 7 })),
                           smplChunk(1, 0, 2) }));
    // The declared data size is far larger than the six bytes that follow it.
    files.push_back(riff({ fmtChunk(stereo24), chunkWithSize("data", 0x7FFFFFF0u, pcm24({ 1, 2 })) }));
    // The RIFF header claims the largest 32-bit size, whatever the file really holds.
    files.push_back(riffWithSize(0xFFFFFFFFu, { fmtChunk(floats), chunk("data", float32({ 0.5f })) }));

    // A file ending in the tag that makes the reader walk byte by byte.
    Bytes scanned = makeWav(mono16);
    const Bytes tail = { 's', 'r', 'o', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    scanned.insert(scanned.end(), tail.begin(), tail.end());
    files.push_back(scanned);

    // Layouts the reader refuses: 8-bit, three channels, rate 0, extensible
    // without its extension.
    WavSpec refused = mono16;
    // refused starts as a copy of mono16, whose loop is switched on by now, so the loop is cleared
    // first. Each later step changes one field and resets the one before, so every refused file
    // differs from a valid one in exactly one way.
    refused.withLoop = false;
    refused.bitsPerSample = 8;
    files.push_back(makeWav(refused));
    refused.bitsPerSample = 16;
    refused.channels = 3;
    files.push_back(makeWav(refused));
    refused.channels = 1;
    refused.sampleRate = 0;
    files.push_back(makeWav(refused));
    refused.sampleRate = 44100;
    // 0xFFFE is the extensible tag; no sub-format is set here, so this file has the tag without
    // its extension.
    refused.formatTag = 0xFFFE;
    files.push_back(makeWav(refused));

    // The extensible header with its sub-format: 24-bit stereo and float.
    WavSpec extensible = mono16;
    extensible.formatTag = 0xFFFE;
    // Sub-format 1 goes with 24-bit PCM here and sub-format 3 below with 32-bit float.
    extensible.subFormat = 1;
    extensible.channels = 2;
    extensible.bitsPerSample = 24;
    extensible.data = pcm24({ 0, 100000, -100000, 8388607, -8388608, 42 });
    files.push_back(makeWav(extensible));
    extensible.subFormat = 3;
    extensible.channels = 1;
    extensible.bitsPerSample = 32;
    extensible.data = float32({ 0.0f, 0.5f, -0.5f, 1.0f });
    files.push_back(makeWav(extensible));

    for (size_t i = 0; i < files.size(); ++i)
        if (!wavwriter::writeFile((dir / ("seed" + std::to_string(i) + ".wav")).string(), files[i]))
            return false;
    return true;
}

// An engine whose programs differ from one another and name instruments.
void varyBank(Vorn& v)
{
    // Only every ninth program from 0 and every seventeenth value within it are changed; the rest
    // keep the engine's defaults. For example, program 9 at index 17 gets (17*31+9)%101 = 31,
    // stored as 0.31, and every value stays within [0, 1].
    for (int p = 0; p < kBankSize; p += 9)
    {
        // snprintf cuts the text to the field size and always ends it with a NUL.
        std::snprintf(v.bank[p].name, sizeof(v.bank[p].name), "Seed %d", p);
        std::snprintf(v.bank[p].sampleFolder, sizeof(v.bank[p].sampleFolder), "C:\\Sounds\\Kit %d\\", p);
        std::snprintf(v.bank[p].sampleFile, sizeof(v.bank[p].sampleFile), "kit%d.sfz", p);
        for (int i = 0; i < kEngineIndexCount; i += 17)
            v.bank[p].values[i] = static_cast<float>((i * 31 + p) % 101) / 100.0f;
    }
}

bool chunkSeeds(const fs::path& dir)
{
    Vorn v;
    varyBank(v);
    v.currentPatch = 17;
    // The buffer has bank size, the larger of the two chunk kinds, so both stores fit.
    std::vector<uint8_t> chunk(kBankChunkSize);

    // The seed is written at exactly the byte count the store returned.
    int size = v.getStateChunk(true, chunk.data(), kBankChunkSize);
    if (!writeBytes(dir / "single-current.chunk", chunk.data(), size_t(size)))
        return false;
    // Version 20: older records, with raw modulation ids and mode codes.
    chunk[24] = 20;
    chunk[kChunkHeaderSize + 512 + 4 * 128] = 0;   // one raw source id
    if (!writeBytes(dir / "single-v20.chunk", chunk.data(), size_t(size)))
        return false;

    // The bank store rewrites the buffer, so the bank seeds start from fresh bytes rather than
    // from the edited single chunk.
    size = v.getStateChunk(false, chunk.data(), kBankChunkSize);
    if (!writeBytes(dir / "bank-current.chunk", chunk.data(), size_t(size)))
        return false;
    // In the bank seed only the version byte is changed.
    chunk[24] = 20;
    return writeBytes(dir / "bank-v20.chunk", chunk.data(), size_t(size));
}

// Saves the varied bank through the engine's own writer (second argument true) as one patch and as
// a whole bank. A return of 0 from each call is taken as success, and the bank file is not written
// if the patch file failed.
bool patchSeeds(const fs::path& dir)
{
    Vorn v;
    varyBank(v);
    v.currentPatch = 5;
    return v.loadSavePatchFile((dir / "seed.fxp").string().c_str(), true, false) == 0
           && v.loadSavePatchFile((dir / "seed.fxb").string().c_str(), true, true) == 0;
}
#ifdef KORVANI_FUZZ_REX
// Loops in the REX test library's format: mono and stereo, a slice with fewer
// stored frames than it reports, counts that lie.
bool rexSeeds(const fs::path& dir)
{
    // The tone maps index k to 220*(k+1), giving 220 for 0 and 440 for 1.
    auto tone = [](int k) { return 220.0 * (k + 1); };
    std::vector<rexwriter::Loop> loops;
    loops.push_back(rexwriter::sineLoop(2, 1, 8000, tone));
    loops.push_back(rexwriter::sineLoop(3, 2, 11025, tone));
    rexwriter::Loop cut = rexwriter::sineLoop(2, 2, 8000, tone);
    // Ten stored values is fewer than the slice reports.
    cut.slices[1].frames.resize(10);
    loops.push_back(cut);
    rexwriter::Loop lying = rexwriter::sineLoop(1, 2, 8000, tone);
    lying.sliceCount = 1000;
    lying.slices[0].frameCount = 1 << 30;
    loops.push_back(lying);
    for (auto& loop : loops)
        for (auto& slice : loop.slices)
            if (slice.frames.size() > 64)
                slice.frames.resize(64 * size_t(loop.channels));   // small seeds fuzz faster
    for (size_t i = 0; i < loops.size(); ++i)
        if (!rexwriter::writeFile((dir / ("seed" + std::to_string(i) + ".rx2")).string(), loops[i]))
            return false;
    return true;
}
#endif
} // namespace

// Takes exactly one argument, the root folder. It returns 2 on wrong usage, 1 if any seed could
// not be written, and 0 otherwise.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    // Engine error messages are dropped, so no message stops or interrupts the seed writing.
    platform::setErrorHandler([](const std::string&, const std::string&) {});
    const fs::path root(argv[1]);
    // The rex folder is made even when REX support is not built, so the folder layout stays the
    // same either way.
    for (const char* name : { "sfz", "wav", "chunk", "patch", "rex" })
        fs::create_directories(root / name);
    // The && chain stops at the first family that fails, so later families are not written.
    bool ok = sfzSeeds(root / "sfz") && wavSeeds(root / "wav") && chunkSeeds(root / "chunk")
              && patchSeeds(root / "patch");
#ifdef KORVANI_FUZZ_REX
    ok = ok && rexSeeds(root / "rex");
#endif
    if (!ok)
    {
        std::fprintf(stderr, "fuzz_seeds: could not write the seeds below %s\n", argv[1]);
        return 1;
    }
    return 0;
}
