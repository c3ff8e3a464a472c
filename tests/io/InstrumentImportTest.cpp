#include "../../bench/BenchHarness.h"
#include "InstrumentImport.h"
#include "IoFixtures.h"
#include "SfzWriter.h"
#include "Vorn.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using iotest::Engine;
using iotest::ErrorRecorder;
using iotest::TempFolder;
using iotest::writeInstrument;

namespace
{
std::string stored(const std::string& nativePath)
{
    return normalisePath(nativePath, false);
}

std::string storedFolder(const std::string& nativeFolder)
{
    return normalisePath(nativeFolder, true);
}

// Runs the search and tells where it found the file ("" when nowhere).
std::string search(const std::string& folder, const std::string& file)
{
    std::string found;
    std::FILE* f = findSampleFile(folder, file, found);
    if (f == nullptr)
        return "";
    std::fclose(f);
    return found;
}

// Imports the instrument into an engine with "Init Patch" settings at
// 44,100 Hz, plays one note from the first sample and renders `samples`
// samples in blocks of 441; false unless the import gave exactly `zones`
// zones.
bool playImported(const std::string& instrument, int note, int velocity, int samples, std::vector<float>& left,
                  int zones = 1)
{
    Engine engine;
    engine->setSampleRate(44100.0f);
    for (int i = 0; i < kEngineIndexCount; ++i)
        engine->setParameter(i, engine->bank[0].values[i]);
    engine->importInstrument(instrument.c_str());
    if (engine->regionCount != zones)
        return false;

    engine->events[0] = NoteEvent {};
    engine->events[0].status = 0x90;
    engine->events[0].note = static_cast<uint8_t>(note);
    engine->events[0].velocity = static_cast<uint8_t>(velocity);
    engine->eventCount = 1;
    left.assign(static_cast<size_t>(samples), 0.0f);
    std::vector<float> right(left.size());
    for (int at = 0; at < samples; at += 441)
        engine->processBlock(left.data() + at, right.data() + at, std::min(441, samples - at), 120.0f);
    return true;
}

void touch(const TempFolder& tmp, const std::string& relative)
{
    ASSERT_TRUE(sfzwriter::writeText(tmp.path(relative), "<region>\n"));
}

} // namespace

TEST(IoPathTest, HelpersSplitOnBothSeparators)
{
    EXPECT_EQ(folderOfPath("C:\\Kits\\Drums\\kit.sfz"), "C:\\Kits\\Drums\\");
    EXPECT_EQ(folderOfPath("/home/me/kit.sfz"), "/home/me/");
    EXPECT_EQ(folderOfPath("C:\\Kits/Drums/kit.sfz"), "C:\\Kits/Drums/");
    EXPECT_EQ(folderOfPath("kit.sfz"), "");   // a bare name has no folder
    EXPECT_EQ(fileNameOfPath("C:\\Kits\\Drums\\kit.sfz", true), "kit.sfz");
    EXPECT_EQ(fileNameOfPath("a\\b/c.sfz", false), "c");
    EXPECT_EQ(fileNameOfPath("kit.v2.sfz", false), "kit.v2");
    EXPECT_EQ(fileNameOfPath("", true), "---");
    EXPECT_EQ(normalisePath("C:/Kits/Drums", true), "C:\\Kits\\Drums\\");
    EXPECT_EQ(normalisePath("C:\\Kits\\", true), "C:\\Kits\\");
    EXPECT_EQ(normalisePath("a", true), "a");

    struct Kind
    {
        const char* name;
        InstrumentKind kind;
    };
    const Kind kinds[] = {
        { "Loop.rx2", InstrumentKind::rex }, { "beat.REX", InstrumentKind::rex }, { "old.rcy", InstrumentKind::rex },
        { "Kit.SFZ.bak", InstrumentKind::sfz }, { "kit.sfz", InstrumentKind::sfz }, { "Piano.wav", InstrumentKind::none },
        { "x.rex.sfz", InstrumentKind::rex },
    };
    for (const Kind& k : kinds)
        EXPECT_EQ(instrumentKindOfName(k.name), k.kind) << k.name;
}

TEST(IoSearchTest, FindsTheFileInSearchOrder)
{
    TempFolder tmp;
    tmp.makeFolder("Old/A");
    tmp.makeFolder("Old/B");
    tmp.makeFolder("Old/.hidden");
    tmp.makeFolder("Kit");
    const std::string missing = storedFolder(tmp.path("Old/Drums"));   // does not exist
    const std::string old = stored(tmp.path("Old"));
    const std::string root = stored(tmp.path());

    touch(tmp, "Kit/kit.sfz");
    EXPECT_EQ(search(storedFolder(tmp.path("Kit")), "kit.sfz"), storedFolder(tmp.path("Kit")));
    EXPECT_EQ(search(missing, "kit.sfz"), "");

    // Grandparent, then a sibling, then the parent take over as each appears.
    touch(tmp, "s.sfz");
    EXPECT_EQ(search(missing, "s.sfz"), root + "\\");
    touch(tmp, "Old/B/s.sfz");
    EXPECT_EQ(search(missing, "s.sfz"), old + "\\B\\");
    touch(tmp, "Old/A/s.sfz");
    EXPECT_EQ(search(missing, "s.sfz"), old + "\\A\\");   // sub-folders in name order
    touch(tmp, "Old/s.sfz");
    EXPECT_EQ(search(missing, "s.sfz"), old + "\\");

    // Folders whose names begin with "." are skipped.
    touch(tmp, "Old/.hidden/h.sfz");
    EXPECT_EQ(search(missing, "h.sfz"), "");
}

TEST(IoSearchTest, NameThatExistsAsAFolderEndsTheSearch)
{
    TempFolder tmp;
    tmp.makeFolder("Kit/kit.sfz");   // a folder, not a file
    touch(tmp, "kit.sfz");           // would be found in the parent
    std::string found;
    EXPECT_EQ(findSampleFile(storedFolder(tmp.path("Kit")), "kit.sfz", found), nullptr);
}

TEST(IoSearchTest, ShortParentIsNotSearchedAndStopsTheSearch)
{
    // The parent "/tmp" has fewer than 6 characters: neither its sub-folders
    // nor the grandparent are searched, though a sub-folder holds the file.
    if (std::filesystem::temp_directory_path() != "/tmp")
        GTEST_SKIP() << "needs the temporary folder /tmp";
    TempFolder tmp;
    const std::string name = "korvani-only-" + std::filesystem::path(tmp.path()).filename().string() + ".sfz";
    touch(tmp, name);
    EXPECT_EQ(search("\\tmp\\korvani-missing-folder\\", name), "");
    // The same tree one level deeper is searched.
    tmp.makeFolder("deep/B");
    touch(tmp, "deep/B/" + name);
    EXPECT_EQ(search(storedFolder(tmp.path("deep/missing")), name), stored(tmp.path("deep")) + "\\B\\");

    // A relative folder of one level has no parent to try.
    EXPECT_EQ(search("x\\", name), "");
    EXPECT_EQ(search("", "no-such-file.sfz"), "");
}

TEST(IoInstrumentTest, ImportStoresThePairAndLoadsTheZones)
{
    TempFolder tmp;
    tmp.makeFolder("Kits/Drums");
    writeInstrument(tmp, "Kits/Drums/kit.sfz", 3);
    Engine engine;
    ErrorRecorder errors;
    engine->currentPatch = 4;
    engine->importInstrument(tmp.path("Kits/Drums/kit.sfz").c_str());

    ASSERT_EQ(engine->regionCount, 3);
    EXPECT_EQ(engine->loading.load(), 0);
    EXPECT_EQ(engine->regions[2].loKey, 62);
    EXPECT_EQ(engine->regions[0].frameCount, 500);
    EXPECT_EQ(std::string(engine->sampleFolder), storedFolder(tmp.path("Kits/Drums")));
    EXPECT_EQ(std::string(engine.current().sampleFolder), storedFolder(tmp.path("Kits/Drums")));
    EXPECT_EQ(std::string(engine.current().sampleFile), "kit.sfz");
    EXPECT_EQ(engine->bank[0].sampleFile[0], 0);
    for (int k = 0; k < kKeyMapSize; ++k)
        EXPECT_EQ(engine->keyMap[k], k >= 36 && k <= 38 ? 1 : 0) << k;
    EXPECT_TRUE(errors.all().empty());
}

TEST(IoInstrumentTest, FoundInAnotherFolderResolvesSamplesThere)
{
    TempFolder tmp;
    tmp.makeFolder("Old/Kit2");
    writeInstrument(tmp, "Old/Kit2/kit.sfz", 2);
    Engine engine;
    ASSERT_TRUE(engine->loadInstrument(stored(tmp.path("Old/Drums")).c_str(), "kit.sfz"));
    ASSERT_EQ(engine->regionCount, 2);
    EXPECT_NE(engine->regions[0].samples, nullptr);
    EXPECT_EQ(std::string(engine->sampleFolder), storedFolder(tmp.path("Old/Kit2")));
    // The record keeps the folder it was given.
    EXPECT_EQ(std::string(engine.current().sampleFolder), storedFolder(tmp.path("Old/Drums")));
}

TEST(IoInstrumentTest, RefusedImportKeepsThePlayingInstrument)
{
    TempFolder tmp;
    writeInstrument(tmp, "kit.sfz", 2);
    Engine engine;
    engine->importInstrument(tmp.path("kit.sfz").c_str());
    ASSERT_EQ(engine->regionCount, 2);
    const Region* before = engine->regions;
    const Patch record = engine.current();

    ErrorRecorder errors;
    engine->importInstrument((std::string(1100, 'x') + ".sfz").c_str());
    engine->importInstrument((tmp.path() + "/" + std::string(300, 'd') + "/kit.sfz").c_str());

    EXPECT_EQ(engine->regions, before);
    EXPECT_EQ(engine->regionCount, 2);
    EXPECT_EQ(std::memcmp(&record, &engine.current(), sizeof(Patch)), 0);
    const auto messages = errors.all();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].rfind("Error: Path too long (", 0), 0u);
    EXPECT_EQ(messages[1].rfind("Error: Path too long (", 0), 0u);
}

TEST(IoInstrumentTest, ImportOfAnUnusableFileKeepsThePlayingInstrument)
{
    TempFolder tmp;
    writeInstrument(tmp, "kit.sfz", 2);
    sfzwriter::writeText(tmp.path("empty.sfz"), "// no regions\n");
    Engine engine;
    engine->importInstrument(tmp.path("kit.sfz").c_str());
    ASSERT_EQ(engine->regionCount, 2);
    const Region* playing = engine->regions;
    const Patch record = engine.current();

    ErrorRecorder errors;
    for (const char* name : { "missing.sfz", "empty.sfz", "Loop.rx2", "notes.txt" })
    {
        if (std::string(name) == "Loop.rx2" || std::string(name) == "notes.txt")
            sfzwriter::writeText(tmp.path(name), "not what it claims to be");
        engine->importInstrument(tmp.path(name).c_str());
        EXPECT_EQ(engine->regions, playing) << name;
        EXPECT_EQ(engine->regionCount, 2) << name;
        EXPECT_EQ(std::memcmp(&record, &engine.current(), sizeof(Patch)), 0) << name;
    }
    const auto messages = errors.all();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Error: File not found (missing.sfz)");
    EXPECT_EQ(messages[1].rfind("REX Error: ", 0), 0u);
}

TEST(IoInstrumentTest, EmptyPathDropsTheProgramsInstrument)
{
    TempFolder tmp;
    writeInstrument(tmp, "kit.sfz", 1);
    Engine engine;
    engine->importInstrument(tmp.path("kit.sfz").c_str());
    ASSERT_EQ(engine->regionCount, 1);
    engine->importInstrument("");
    EXPECT_EQ(engine->regionCount, 0);
    EXPECT_EQ(engine->regions, nullptr);
    EXPECT_EQ(std::string(engine.current().sampleFile), "kit.sfz");   // the record still names it
}

TEST(IoInstrumentTest, BareNameHasAnEmptyFolderAndOtherKindsLoadNothing)
{
    TempFolder tmp;
    ASSERT_TRUE(sfzwriter::writeText(tmp.path("Piano.wav"), "RIFF"));
    ASSERT_TRUE(sfzwriter::writeText(tmp.path("Loop.rx2"), "REX"));
    Engine engine;
    ErrorRecorder errors;

    EXPECT_FALSE(engine->loadInstrument("", "no-such-kit.sfz"));
    EXPECT_EQ(engine.current().sampleFolder[0], 0);
    EXPECT_EQ(std::string(engine.current().sampleFile), "no-such-kit.sfz");
    EXPECT_EQ(engine->sampleFolder[0], 0);

    EXPECT_TRUE(engine->loadInstrument(stored(tmp.path()).c_str(), "Piano.wav"));
    EXPECT_EQ(engine->regionCount, 0);
    // No REX library is installed for these tests: the loop gets the
    // library's "REX Error" box and no zones.
    EXPECT_FALSE(engine->loadInstrument("", tmp.path("Loop.rx2").c_str()));
    EXPECT_EQ(engine->regionCount, 0);
    EXPECT_EQ(std::string(engine.current().sampleFile), "Loop.rx2");
    EXPECT_EQ(std::string(engine.current().sampleFolder), storedFolder(tmp.path()));
    ASSERT_EQ(errors.all().size(), 2u);
    EXPECT_EQ(errors.all()[0], "Error: File not found (no-such-kit.sfz)");
    EXPECT_EQ(errors.all()[1].rfind("REX Error: ", 0), 0u);
}

TEST(IoInstrumentTest, ReplacingTheInstrumentManyTimesKeepsOneSet)
{
    // Run under the address sanitiser, this also shows that every replaced
    // set of zones is freed.
    TempFolder tmp;
    writeInstrument(tmp, "a.sfz", 2);
    writeInstrument(tmp, "b.sfz", 5);
    Engine engine;
    for (int i = 0; i < 100; ++i)
    {
        engine->importInstrument(tmp.path(i % 2 == 0 ? "a.sfz" : "b.sfz").c_str());
        ASSERT_EQ(engine->regionCount, i % 2 == 0 ? 2 : 5);
        ASSERT_EQ(engine->regionCapacity, engine->regionCount);
    }
    engine->freeRegions();
    EXPECT_EQ(engine->regionCount, 0);
    EXPECT_EQ(engine->regions, nullptr);
}

TEST(IoInstrumentTest, ImportedInstrumentPlaysAtItsPitchInItsRanges)
{
    TempFolder tmp;
    ASSERT_TRUE(wavwriter::writeFile(tmp.path("tone.wav"), wavwriter::sineWav(440.0, 44100, 88200)));
    ASSERT_TRUE(sfzwriter::writeText(tmp.path("kit.sfz"),
                                     "<region> sample=tone.wav pitch_keycenter=69 lokey=60 hikey=84 lovel=1 hivel=90\n"));
    struct Case
    {
        int note, velocity;
        double hertz;   // 0: silent
    };
    const Case cases[] = { { 81, 80, 880.0 }, { 69, 80, 440.0 }, { 81, 100, 0.0 }, { 90, 80, 0.0 }, { 59, 80, 0.0 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.note * 1000 + c.velocity);
        std::vector<float> left;
        ASSERT_TRUE(playImported(tmp.path("kit.sfz"), c.note, c.velocity, 22050, left));

        // Count rising zero crossings from 0.1 s to 0.5 s.
        int crossings = 0;
        double energy = 0.0;
        for (int i = 4411; i < 22050; ++i)
        {
            ASSERT_TRUE(std::isfinite(left[i]));
            energy += double(left[i]) * left[i];
            if (left[i - 1] < 0.0f && left[i] >= 0.0f)
                ++crossings;
        }
        if (c.hertz == 0.0)
        {
            EXPECT_EQ(energy, 0.0);
        }
        else
        {
            EXPECT_GT(energy, 1.0);
            EXPECT_NEAR(crossings / 0.4, c.hertz, c.hertz * 0.02);
        }
    }
}

TEST(IoSearchTest, NamesMatchWhateverTheirCaseAndAnExactNameWins)
{
    // Instruments made on Windows name their files in any case.
    TempFolder tmp;
    tmp.makeFolder("Kits/Drums");
    tmp.makeFolder("Kits/Samples");
    ASSERT_TRUE(wavwriter::writeFile(tmp.path("Kits/Samples/dummy1.wav"), wavwriter::sineWav(440.0, 44100, 100)));
    ASSERT_TRUE(wavwriter::writeFile(tmp.path("Kits/Samples/Both.wav"), wavwriter::sineWav(440.0, 44100, 200)));
#ifdef _WIN32
    // Two names that differ only in case are one file here.
    const int frames[] = { 100, 200, 200, 200 };
#else
    ASSERT_TRUE(wavwriter::writeFile(tmp.path("Kits/Samples/both.wav"), wavwriter::sineWav(440.0, 44100, 300)));
    // Of Both.wav and both.wav each name finds its own file; a third spelling
    // takes the first of them in byte order.
    const int frames[] = { 100, 200, 300, 200 };
#endif
    ASSERT_TRUE(sfzwriter::writeText(tmp.path("Kits/Drums/Kit.sfz"),
                                     "<region> sample=../SAMPLES/Dummy1.WAV lokey=1 hikey=1\n"
                                     "<region> sample=../samples/Both.wav lokey=2 hikey=2\n"
                                     "<region> sample=../Samples/both.wav lokey=3 hikey=3\n"
                                     "<region> sample=../Samples/BOTH.wav lokey=4 hikey=4\n"));

    // The instrument file, its folder and the search's other places.
    EXPECT_EQ(search(storedFolder(tmp.path("kits/drums")), "KIT.SFZ"), storedFolder(tmp.path("kits/drums")));
    EXPECT_EQ(search(storedFolder(tmp.path("Kits/Gone")), "kit.sfz"), stored(tmp.path("Kits")) + "\\Drums\\");
    EXPECT_EQ(search(storedFolder(tmp.path("Kits/Drums")), "other.sfz"), "");

    ErrorRecorder errors;
    Engine engine;
    engine->importInstrument(tmp.path("KITS/drums/kit.SFZ").c_str());
    EXPECT_TRUE(errors.all().empty()) << errors.all().front();
    ASSERT_EQ(engine->regionCount, 4);
    for (int z = 0; z < 4; ++z)
        EXPECT_EQ(engine->regions[z].frameCount, frames[z]) << z;
}

TEST(IoInstrumentTest, LoopEndingOneFrameLateSustains)
{
    // A 2,000-frame sine of 20 whole cycles whose "smpl" loop end names the
    // frame count itself, as loop editors often write it, against the same
    // loop written one frame shorter.
    TempFolder tmp;
    std::vector<int16_t> sine;
    for (int i = 0; i < 2000; ++i)
        sine.push_back(static_cast<int16_t>(std::lround(16000.0 * std::sin(2.0 * 3.14159265358979 * i / 100.0))));
    for (const uint32_t end : { 2000u, 1999u })
    {
        SCOPED_TRACE(end);
        wavwriter::WavSpec spec;
        spec.data = wavwriter::pcm16(sine);
        spec.withLoop = true;
        spec.loopEnd = end;
        ASSERT_TRUE(wavwriter::writeFile(tmp.path("loop.wav"), wavwriter::makeWav(spec)));
        ASSERT_TRUE(sfzwriter::writeText(tmp.path("loop.sfz"), "<region> sample=loop.wav pitch_keycenter=60\n"));

        std::vector<float> left;
        ASSERT_TRUE(playImported(tmp.path("loop.sfz"), 60, 100, 44100, left));

        // The level a second into the note matches the level early on.
        auto rms = [&](int from, int to) {
            double sum = 0.0;
            for (int i = from; i < to; ++i)
                sum += double(left[i]) * left[i];
            return std::sqrt(sum / (to - from));
        };
        const double early = rms(4410, 8820);
        const double late = rms(39690, 44100);
        EXPECT_GT(early, 0.01);
        EXPECT_NEAR(late, early, early * 0.05);
    }
}

namespace
{
// A 250 Hz cosine at 32 kHz, 128 frames a cycle, so a loop over whole cycles
// is seamless; it starts at its peak, where a dip at the wrap is deepest.
wavwriter::WavSpec cosineWav(int frames, int channels)
{
    std::vector<int16_t> pcm;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm.push_back(static_cast<int16_t>(std::lround(16000.0 * std::cos(2.0 * 3.14159265358979 * i / 128.0))));
    wavwriter::WavSpec spec;
    spec.channels = static_cast<uint16_t>(channels);
    spec.sampleRate = 32000;
    spec.data = wavwriter::pcm16(pcm);
    return spec;
}

// The largest sample-to-sample jump of x over every wrap, against the
// largest of the first half of the first pass (after the attack): 1.0 for a
// seamless loop.
double wrapJumpRatio(const std::vector<float>& x, int firstWrap)
{
    double normal = 0.0, largest = 0.0;
    for (size_t i = 441; i < x.size(); ++i)
    {
        const double jump = std::fabs(x[i] - x[i - 1]);
        largest = std::max(largest, jump);
        if (i < static_cast<size_t>(firstWrap / 2))
            normal = std::max(normal, jump);
    }
    return normal > 0.0 ? largest / normal : 1e9;
}
} // namespace

TEST(IoInstrumentTest, LoopEndingAtTheDataEndWrapsWithoutAClick)
{
    // 3,200 frames (25 cycles) looped whole, the way whole-file and
    // single-cycle loops are written: a "smpl" end at the last frame or at
    // the frame count, or "loopend=" at the last frame; and, as a control, the
    // same loop with data after its end.
    struct Case
    {
        const char* name;
        int fileFrames;
        bool smpl;
        uint32_t smplEnd;
        const char* opcodes;
    };
    const Case cases[] = {
        { "smpl end at the last frame", 3200, true, 3199, "" },
        { "smpl end at the frame count", 3200, true, 3200, "" },
        { "loopend at the last frame", 3200, false, 0, " loopstart=0 loopend=3199 loopmode=loop_continuous" },
        { "data after the loop's end", 3328, true, 3199, "" },
    };
    TempFolder tmp;
    for (const Case& c : cases)
    {
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE(std::string(c.name) + (channels == 1 ? ", mono" : ", stereo"));
            wavwriter::WavSpec spec = cosineWav(c.fileFrames, channels);
            spec.withLoop = c.smpl;
            spec.loopEnd = c.smplEnd;
            ASSERT_TRUE(wavwriter::writeFile(tmp.path("loop.wav"), wavwriter::makeWav(spec)));
            ASSERT_TRUE(sfzwriter::writeText(tmp.path("loop.sfz"),
                                             std::string("<region> sample=loop.wav pitch_keycenter=60") + c.opcodes
                                                 + "\n"));
            std::vector<float> left;
            ASSERT_TRUE(playImported(tmp.path("loop.sfz"), 60, 100, 44100, left));
            // 3,200 frames at 32 kHz last 0.1 s: ten wraps in the second.
            EXPECT_LE(wrapJumpRatio(left, 4410), 1.5);
        }
    }
}

TEST(IoInstrumentTest, ZonesNamingOneSampleShareOneReadOfIt)
{
    // 1,000 zones (125 keys, 8 velocity layers) name one sample. A third of
    // them loop it whole, a third loop an inner part with data after its end,
    // a third play it once; each must sound as it does alone.
    constexpr int kZones = 1000;
    constexpr int kFrames = 19968;   // 156 cycles
    TempFolder tmp;
    ASSERT_TRUE(wavwriter::writeFile(tmp.path("one.wav"), wavwriter::makeWav(cosineWav(kFrames, 1))));
    auto zoneText = [](int z) {
        const int key = 2 + z / 8, loVel = (z % 8) * 16;
        const char* loops[] = { " loopstart=0 loopend=19967 loopmode=loop_continuous",
                                " loopstart=128 loopend=12799 loopmode=loop_continuous", "" };
        return sfzwriter::region("sample=one.wav lokey=" + std::to_string(key) + " hikey=" + std::to_string(key)
                                 + " pitch_keycenter=" + std::to_string(key) + " lovel=" + std::to_string(loVel)
                                 + " hivel=" + std::to_string(loVel + 15) + loops[z % 3]);
    };
    std::string text;
    for (int z = 0; z < kZones; ++z)
        text += zoneText(z);
    ASSERT_TRUE(sfzwriter::writeText(tmp.path("many.sfz"), text));

    {
        Engine engine;
        const double heapBefore = bench::heapBytes();
        engine->importInstrument(tmp.path("many.sfz").c_str());
        const double heapGrowth = bench::heapBytes() - heapBefore;
        ASSERT_EQ(engine->regionCount, kZones);
        // The instrument holds about one sample's data, not one per zone.
        const double sampleBytes = sizeof(float) * (kFrames + kSampleTailFloats);
        EXPECT_LT(heapGrowth, 2.0 * sampleBytes + double(kZones) * sizeof(Region));
        for (int z = 0; z < kZones; ++z)
        {
            ASSERT_EQ(engine->regions[z].samples, engine->regions[0].samples) << z;
            ASSERT_EQ(engine->regions[z].frameCount, kFrames) << z;
        }
    }

    // A zone of each kind, among the thousand and alone.
    for (int z : { 3, 4, 5, 996, 997, 998 })
    {
        SCOPED_TRACE(z);
        ASSERT_TRUE(sfzwriter::writeText(tmp.path("alone.sfz"), zoneText(z)));
        const int key = 2 + z / 8, velocity = (z % 8) * 16 + 8;
        std::vector<float> shared, alone;
        ASSERT_TRUE(playImported(tmp.path("many.sfz"), key, velocity, 44100, shared, kZones));
        ASSERT_TRUE(playImported(tmp.path("alone.sfz"), key, velocity, 44100, alone));
        double energy = 0.0;
        for (float x : shared)
            energy += double(x) * x;
        EXPECT_GT(energy, 1.0);
        EXPECT_EQ(shared, alone);
        if (z % 3 == 0)
        {
            EXPECT_LE(wrapJumpRatio(shared, int(kFrames / (32000.0 / 44100.0))), 1.5);
        }
    }
}

TEST(IoInstrumentTest, NamesInAnotherCaseLoadAboutAsFastAsExactOnes)
{
#ifdef _WIN32
    GTEST_SKIP() << "the system itself matches names whatever their case";
#else
    // 3,000 zones, each naming its own file in one folder. Looked up in
    // another case, each name needs the folder's entries; the folder is read
    // once for the import, not once per zone.
    constexpr int kZones = 3000;
    TempFolder tmp;
    tmp.makeFolder("samples");
    const wavwriter::Bytes tiny = wavwriter::sineWav(440.0, 44100, 100);
    std::string exact, other;
    for (int z = 0; z < kZones; ++z)
    {
        ASSERT_TRUE(wavwriter::writeFile(tmp.path("samples/note_" + std::to_string(z) + ".wav"), tiny));
        exact += sfzwriter::region("sample=samples/note_" + std::to_string(z) + ".wav");
        other += sfzwriter::region("sample=SAMPLES/NOTE_" + std::to_string(z) + ".WAV");
    }
    ASSERT_TRUE(sfzwriter::writeText(tmp.path("exact.sfz"), exact));
    ASSERT_TRUE(sfzwriter::writeText(tmp.path("other.sfz"), other));

    // The quickest of three loads each, so that a busy machine only slows a
    // load down and never decides the comparison.
    ErrorRecorder errors;
    auto quickestLoad = [&](const char* name) {
        double quickest = 1e9;
        for (int run = 0; run < 3; ++run)
        {
            Engine engine;
            const auto start = std::chrono::steady_clock::now();
            engine->importInstrument(tmp.path(name).c_str());
            quickest = std::min(quickest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            EXPECT_EQ(engine->regionCount, kZones);
            EXPECT_EQ(engine->regions[kZones - 1].frameCount, 100);
        }
        return quickest;
    };
    const double exactSeconds = quickestLoad("exact.sfz");
    const double otherSeconds = quickestLoad("other.sfz");
    EXPECT_TRUE(errors.all().empty());
    EXPECT_LE(otherSeconds, 2.0 * exactSeconds) << "exact " << exactSeconds << " s, other case " << otherSeconds << " s";
#endif
}
