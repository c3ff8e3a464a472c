// korvani_demo_kit: writes a small SFZ instrument of our own and a host state
// whose program 0 names it, so that the test host (and the README's demo) can
// load an instrument the way a user's project does.
//
//   korvani_demo_kit <folder> [<kit folder as the plug-in sees it>]
//   korvani_demo_kit --state <state file> <folder as the plug-in sees it> <instrument file>
//
// writes <folder>/DemoKit/demo.sfz, its WAV samples, and <folder>/demo-state.bin;
// beside the kit, late-loop.sfz plays one short looped tone (see below).
// The second argument is the folder stored in the program when the plug-in
// sees the files under another name (a Windows build under Wine reads
// /tmp/x/DemoKit as Z:\tmp\x\DemoKit\).
//
// The kit, at 44,100 Hz, 16-bit mono, each sample one second of a looped tone
// (fundamental plus a little of harmonics 2 and 3, which keeps exactly two
// zero crossings per cycle, so pitch can be counted from them):
//   zone 1: keys C2..B4 (36..71), velocities 1..63,   centre A3 (57), 220 Hz tone
//   zone 2: keys C2..B4 (36..71), velocities 64..127, centre A3 (57), 440 Hz tone
//   zone 3: keys 72..84,          all velocities,     centre 72,      220 Hz tone
// Keys below 36 and above 84 have no zone and stay silent.

#include "InstrumentImport.h"
#include "StateChunk.h"
#include "Vorn.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrames = kRate;   // one second; a whole number of cycles for 220 and 440 Hz

void putLe16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void putLe32(std::vector<uint8_t>& out, uint32_t v)
{
    putLe16(out, v & 0xFFFF);
    putLe16(out, v >> 16);
}

void putId(std::vector<uint8_t>& out, const char* id)
{
    out.insert(out.end(), id, id + 4);
}

// A mono 16-bit WAV of `frames` frames of a tone at `frequency` Hz, looped
// over all of them; the loop's end frame is stored as `loopEnd` (inclusive).
std::vector<uint8_t> toneWav(double frequency, uint32_t frames = kFrames, uint32_t loopEnd = kFrames - 1)
{
    const double pi = 3.14159265358979323846;
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < frames; ++i)
    {
        const double phase = 2.0 * pi * frequency * double(i) / double(kRate);
        const double x = std::sin(phase) + 0.3 * std::sin(2.0 * phase) + 0.15 * std::sin(3.0 * phase);
        putLe16(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(x * 0.6 * 32767.0 / 1.3))));
    }

    // "smpl": 28 bytes of sampler fields, the loop count, sampler data, then
    // one forward loop over the whole second (end frame inclusive).
    std::vector<uint8_t> smpl(28, 0);
    putLe32(smpl, 1);
    putLe32(smpl, 0);
    for (uint32_t field : { 0u, 0u, 0u, loopEnd, 0u, 0u })   // id, type, start, end, fraction, plays
        putLe32(smpl, field);

    std::vector<uint8_t> wav;
    putId(wav, "RIFF");
    putLe32(wav, 0);
    putId(wav, "WAVE");
    putId(wav, "fmt ");
    putLe32(wav, 16);
    putLe16(wav, 1);          // PCM
    putLe16(wav, 1);          // mono
    putLe32(wav, kRate);
    putLe32(wav, kRate * 2);
    putLe16(wav, 2);
    putLe16(wav, 16);
    putId(wav, "data");
    putLe32(wav, static_cast<uint32_t>(data.size()));
    wav.insert(wav.end(), data.begin(), data.end());
    putId(wav, "smpl");
    putLe32(wav, static_cast<uint32_t>(smpl.size()));
    wav.insert(wav.end(), smpl.begin(), smpl.end());
    const auto riffSize = static_cast<uint32_t>(wav.size() - 8);
    for (int b = 0; b < 4; ++b)
        wav[4 + b] = static_cast<uint8_t>(riffSize >> (8 * b));
    return wav;
}

bool writeFile(const std::string& path, const void* bytes, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(bytes, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "korvani_demo_kit: %s\n", message.c_str());
    return 1;
}

// A short sample whose loop end names the frame count itself, as loop
// editors often store it: 2,000 frames, 20 whole cycles of 441 Hz.
const char* const kLateLoopSfzText = "<region> sample=late-loop.wav pitch_keycenter=60\n";

const char* const kSfzText =
    "// Korvani demo kit: two velocity layers over C2..B4 and one zone above.\n"
    "<region> sample=soft.wav lokey=c2 hikey=b4 lovel=1 hivel=63 pitch_keycenter=57\n"
    "<region> sample=bright.wav lokey=c2 hikey=b4 lovel=64 hivel=127 pitch_keycenter=a3\n"
    "<region> sample=soft.wav lokey=72 hikey=84 pitch_keycenter=72 volume=-3\n";

// Writes the state a host would have saved after the user loaded `file`
// from `folder` into program 0: the default bank with the instrument in
// record 0, named `name`.
int writeStateNaming(const std::string& folder, const std::string& file, const char* name, const std::string& state)
{
    auto engine = std::make_unique<Vorn>();
    Patch& record = engine->bank[0];
    if (!copyToField(record.sampleFolder, sizeof(record.sampleFolder), folder)
        || folder.size() > kMaxEngineFolder
        || !copyToField(record.sampleFile, sizeof(record.sampleFile), file))
        return fail("the folder or file is too long for a program record: " + folder + file);
    copyToField(record.name, sizeof(record.name), name);
    engine->currentPatch = 0;
    // The chunk stores the live values into the current record, so they are
    // first made the record's own, as a freshly opened instance has them.
    for (int i = 0; i < kEngineIndexCount; ++i)
        engine->setParameter(i, record.values[i]);
    const int size = engine->getStateChunk(false);
    if (size != kBankChunkSize)
        return fail("unexpected chunk size");
    if (!writeFile(state, engine->chunkBuffer, static_cast<size_t>(size)))
        return fail("cannot write " + state);
    return 0;
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc == 5 && std::string(argv[1]) == "--state")
        return writeStateNaming(normalisePath(argv[3], true), argv[4], "Instrument", argv[2]);
    if (argc != 2 && argc != 3)
        return fail("usage: korvani_demo_kit <folder> [<kit folder as the plug-in sees it>]\n"
                    "       korvani_demo_kit --state <state file> <folder as the plug-in sees it> <instrument file>");
    const std::string root = argv[1];
    std::error_code error;
    const auto kitPath = std::filesystem::absolute(root, error) / "DemoKit";
    std::filesystem::create_directories(kitPath, error);
    const std::string kit = kitPath.lexically_normal().string();

    const auto soft = toneWav(220.0);
    const auto bright = toneWav(440.0);
    const auto lateLoop = toneWav(441.0, 2000, 2000);
    if (!writeFile(kit + "/soft.wav", soft.data(), soft.size())
        || !writeFile(kit + "/bright.wav", bright.data(), bright.size())
        || !writeFile(kit + "/demo.sfz", kSfzText, std::strlen(kSfzText))
        || !writeFile(kit + "/late-loop.wav", lateLoop.data(), lateLoop.size())
        || !writeFile(kit + "/late-loop.sfz", kLateLoopSfzText, std::strlen(kLateLoopSfzText)))
        return fail("cannot write the kit into " + kit);

    const std::string folder = argc == 3 ? normalisePath(argv[2], true) : normalisePath(kit, true);
    const std::string state = root + "/demo-state.bin";
    if (writeStateNaming(folder, "demo.sfz", "Demo Kit", state) != 0)
        return 1;
    std::printf("kit: %s/demo.sfz\nstate: %s\n", kit.c_str(), state.c_str());
    return 0;
}
