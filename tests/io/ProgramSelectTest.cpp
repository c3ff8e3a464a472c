/*
 * Drives Vorn's program selection and the hand-over between loading and rendering. A fixture
 * writes two instrument files into a temporary folder and names them in bank programs 1 and 2.
 * Each test then calls selectProgram and inspects regionCount, regions, reloadPending and loading.
 * The hand-over tests set renderBusy the way a running block would, and call processBlock to
 * render. They show that a swap waits for a running block, that blocks rendered during the search
 * are silent, and that loads, imports and frees racing an audio thread never yield non-finite
 * samples.
 */
#include "InstrumentImport.h"
#include "IoFixtures.h"
#include "Vorn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using iotest::Engine;
using iotest::ErrorRecorder;
using iotest::TempFolder;
using iotest::writeInstrument;

namespace
{
// Stores the folder and the file in a record's fixed-size fields. An ASSERT that fails here
// returns only from this helper, so the calling test keeps running with the record half named.
void nameInstrument(Patch& record, const std::string& folder, const std::string& file)
{
    ASSERT_TRUE(copyToField(record.sampleFolder, sizeof(record.sampleFolder), folder));
    ASSERT_TRUE(copyToField(record.sampleFile, sizeof(record.sampleFile), file));
}

// Programs 1 and 2 name instruments of 2 and 3 zones; 0 and 3 name none.
struct Programs
{
    TempFolder tmp;
    Engine engine;
    Programs()
    {
        writeInstrument(tmp, "one.sfz", 2);
        writeInstrument(tmp, "two.sfz", 3);
        // The folder goes through normalisePath with true, the same stored form every helper in
        // these tests gives the records.
        const std::string folder = normalisePath(tmp.path(), true);
        nameInstrument(engine->bank[1], folder, "one.sfz");
        nameInstrument(engine->bank[2], folder, "two.sfz");
        // Zeroing the first byte of sampleFile is how a record names no instrument.
        engine->bank[0].sampleFile[0] = 0;
        engine->bank[3].sampleFile[0] = 0;
    }
};
} // namespace

TEST(IoProgramTest, SwapsOnlyWhenTheInstrumentMustChange)
{
    Programs p;
    Vorn& v = *p.engine;

    v.selectProgram(1);
    EXPECT_EQ(v.currentPatch, 1);
    ASSERT_EQ(v.regionCount, 2);
    // Keeping the pointer lets the following calls tell a real swap, which installs a new region
    // array, from a call that does nothing.
    const Region* one = v.regions;

    v.selectProgram(1);   // loaded, nothing pending: no swap
    EXPECT_EQ(v.regions, one);

    v.reloadPending = 1;   // after a chunk load the same program reloads
    v.selectProgram(1);
    EXPECT_EQ(v.reloadPending, 0);
    EXPECT_EQ(v.regionCount, 2);
    // A reload builds a fresh array even for the same file, so the pointer changes while the count
    // stays 2.
    EXPECT_NE(v.regions, one);

    v.selectProgram(2);
    EXPECT_EQ(v.regionCount, 3);

    v.selectProgram(3);   // no instrument after one with an instrument
    EXPECT_EQ(v.regionCount, 0);
    EXPECT_EQ(v.regions, nullptr);

    // Program numbers outside the bank are ignored: currentPatch stays at 3 and loading is back at
    // 0.
    v.selectProgram(128);
    v.selectProgram(-1);
    EXPECT_EQ(v.currentPatch, 3);
    EXPECT_EQ(v.loading.load(), 0);
}

TEST(IoProgramTest, ProgramWithoutInstrumentKeepsZonesLoadedBeforeARestore)
{
    Programs p;
    Vorn& v = *p.engine;
    v.selectProgram(1);
    ASSERT_EQ(v.regionCount, 2);
    // A restore replaced the bank: program 1 now names nothing.
    v.bank[1].sampleFile[0] = 0;
    v.reloadPending = 1;
    // Switching to an empty program drops to 0 zones, as program 3 did above. A pending reload of
    // the same program that now names nothing is different: it keeps its 2 zones but still clears
    // reloadPending.
    v.selectProgram(1);
    EXPECT_EQ(v.regionCount, 2);
    EXPECT_EQ(v.reloadPending, 0);
}

TEST(IoProgramTest, ProgramWhoseFileIsMissingHasNoZones)
{
    Programs p;
    Vorn& v = *p.engine;
    v.selectProgram(1);
    ASSERT_EQ(v.regionCount, 2);
    // Program 5 names a file that does not exist in the temporary folder.
    nameInstrument(v.bank[5], normalisePath(p.tmp.path(), true), "gone.sfz");
    ErrorRecorder errors;
    v.selectProgram(5);
    EXPECT_EQ(v.regionCount, 0);
    // The record keeps its file name and only the zones are gone. The message names the file
    // without its folder.
    EXPECT_EQ(std::string(v.bank[5].sampleFile), "gone.sfz");
    ASSERT_EQ(errors.all().size(), 1u);
    EXPECT_EQ(errors.all()[0], "Error: File not found (gone.sfz)");
}

TEST(IoHandOverTest, SwapWaitsForTheRunningBlock)
{
    Programs p;
    Vorn& v = *p.engine;
    v.selectProgram(1);
    ASSERT_EQ(v.regionCount, 2);

    // With renderBusy set, selectProgram on the loader thread raises loading and then waits
    // instead of swapping the zones.
    v.renderBusy.store(1);   // a block is rendering
    std::thread loader([&] { v.selectProgram(2); });
    // Spinning until loading is raised makes sure the checks below see the loader waiting, not a
    // loader that has not started yet.
    while (v.loading.load() == 0)
        std::this_thread::yield();
    // The 20 ms pause gives a loader that did not wait time to swap, so an unchanged count means
    // it is holding back.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Still waiting: the zones the block reads are untouched.
    EXPECT_EQ(v.regionCount, 2);
    EXPECT_EQ(v.loading.load(), 1);
    // Clearing the flag, as the end of a block would, lets the loader finish. After join the count
    // is 3 and loading is 0.
    v.renderBusy.store(0);
    loader.join();
    EXPECT_EQ(v.regionCount, 3);
    EXPECT_EQ(v.loading.load(), 0);
}

TEST(IoHandOverTest, BlocksRenderedWhileTheNewInstrumentIsSoughtAreSilent)
{
    Programs p;
    Vorn& v = *p.engine;
    // One zone of 44100 frames lasts a second at this rate. That covers the 21 blocks of 256
    // frames (5376 frames) rendered before the swap.
    v.setSampleRate(44100.0f);
    writeInstrument(p.tmp, "long.sfz", 1, 44100);
    nameInstrument(v.bank[6], normalisePath(p.tmp.path(), true), "long.sfz");
    v.selectProgram(6);
    ASSERT_EQ(v.regionCount, 1);
    std::vector<float> left(256), right(256);
    // Renders one 256-frame block and returns the largest absolute sample of either channel.
    auto peakOfOneBlock = [&] {
        v.processBlock(left.data(), right.data(), 256, 120.0f);
        float peak = 0.0f;
        for (int i = 0; i < 256; ++i)
            peak = std::max({ peak, std::fabs(left[i]), std::fabs(right[i]) });
        return peak;
    };
    v.setParameter(20, 1.0f);   // Amp Sustain: the note holds
    v.events[0] = NoteEvent {};
    v.events[0].status = 0x90;
    v.events[0].note = 60;
    v.events[0].velocity = 100;
    v.eventCount = 1;
    for (int i = 0; i < 20; ++i)
        peakOfOneBlock();
    ASSERT_GT(peakOfOneBlock(), 0.01f) << "the old instrument sounds";

    // The message about the missing file comes from inside the search; a
    // block rendered then, while the program changes, is silent.
    nameInstrument(v.bank[5], normalisePath(p.tmp.path(), true), "gone.sfz");
    float peakDuringSearch = -1.0f;
    // The handler runs from inside selectProgram's search, so a block rendered there shows what
    // audio gets in the middle of a change. The previous handler is kept and put back afterwards.
    const auto previous = platform::setErrorHandler([&](const std::string&, const std::string&) {
        peakDuringSearch = peakOfOneBlock();
    });
    v.selectProgram(5);
    platform::setErrorHandler(previous);
    // The check is for exactly 0.0, not just quiet. A value of -1 would mean the handler never
    // ran.
    EXPECT_EQ(peakDuringSearch, 0.0f);
    EXPECT_EQ(v.loading.load(), 0);
}

TEST(IoHandOverTest, LoadsWhileBlocksRenderNeverBreakTheAudio)
{
    Programs p;
    Vorn& v = *p.engine;
    v.setSampleRate(48000.0f);
    v.selectProgram(1);

    // These flags are shared with the audio thread: stop ends its loop, blocks counts the rendered
    // blocks, and finite turns false on any NaN or infinity.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread audio([&] {
        std::vector<float> left(256), right(256);
        // Each block sends a note-on for one of the notes 60 and 62 and a note-off for the other,
        // alternating. Voices keep starting and stopping while the main thread swaps.
        int note = 60;
        while (!stop.load())
        {
            v.events[0] = NoteEvent {};
            v.events[0].status = 0x90;
            v.events[0].note = static_cast<uint8_t>(note);
            v.events[0].velocity = 100;
            v.events[1] = NoteEvent {};
            v.events[1].status = 0x80;
            v.events[1].note = static_cast<uint8_t>(note == 60 ? 62 : 60);
            v.eventCount = 2;
            note = note == 60 ? 62 : 60;
            v.processBlock(left.data(), right.data(), 256, 120.0f);
            for (int i = 0; i < 256; ++i)
                if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                    finite = false;
            blocks.fetch_add(1);
        }
    });

    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int swaps = 0;
    while (std::chrono::steady_clock::now() < until)
    {
        // Passes 0, 3, 6 and so on pick program 2, the rest pick 1. Every fifth pass also imports
        // an instrument by parity (0 gives one.sfz, 5 gives two.sfz, 10 gives one.sfz), and every
        // seventh frees the regions outright.
        v.selectProgram(swaps % 3 == 0 ? 2 : 1);
        if (swaps % 5 == 0)
            v.importInstrument(p.tmp.path(swaps % 2 == 0 ? "one.sfz" : "two.sfz").c_str());
        if (swaps % 7 == 0)
            v.freeRegions();
        ++swaps;
    }
    stop = true;
    audio.join();
    // At least one block and more than 10 swaps show the two threads really overlapped.
    EXPECT_GT(blocks.load(), 0);
    EXPECT_GT(swaps, 10);
    EXPECT_TRUE(finite.load());
    EXPECT_EQ(v.loading.load(), 0);
}
