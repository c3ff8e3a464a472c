// The REX import against our test library, loaded through the real loader:
// the zones it builds, the order of its calls, its error paths and the
// bounds it puts on what the library reports.
#include "RexFixture.h"

#include "Region.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

using namespace rextest;

namespace
{
// Members are built in declaration order: control opens the test library and resets its log before
// setting points the library variable at it, and they are destroyed in reverse, so the variable is
// restored before the handle is closed; errors collects the messages the whole test shows.
class RexImportTest : public ::testing::Test
{
protected:
    // All six control calls must resolve, so a wrong or missing test library stops here with its
    // path instead of calling through a null pointer.
    void SetUp() override { ASSERT_TRUE(control.ready()) << "test library " << KORVANI_REX_TEST_LIBRARY; }

    // Encodes the loop into the temporary folder and returns the path even if the write failed;
    // the name's extension varies between tests (.rx2, .rex, .rcy).
    std::string writeLoop(const rexwriter::Loop& loop, const std::string& name = "loop.rx2")
    {
        const std::string path = tmp.path(name);
        EXPECT_TRUE(rexwriter::writeFile(path, loop));
        return path;
    }

    Control control;
    LibrarySetting setting;
    TempFolder tmp;
    ErrorRecorder errors;
};

// Two channels at 48 kHz, slice k a sine at sliceHertz(k), sixteen slices unless asked otherwise.
rexwriter::Loop stereoLoop(int slices = 16)
{
    return rexwriter::sineLoop(slices, 2, 48000, sliceHertz);
}
} // namespace

TEST_F(RexImportTest, StereoLoopOfSixteenSlicesGivesSlicesOnKeysAndTheMarker)
{
    const rexwriter::Loop loop = stereoLoop();
    const std::string path = writeLoop(loop);
    Engine engine;
    engine->importInstrument(path.c_str());

    ASSERT_EQ(engine->regionCount, 17);
    EXPECT_EQ(engine->rexSliceCount, 16);
    // Every zone is compared with slice 0's length, so the loop's slices are taken to be equally
    // long.
    const int frames = loop.slices[0].frameCount;
    for (int i = 0; i < 16; ++i)
    {
        SCOPED_TRACE(i);
        const Region& r = engine->regions[i];
        EXPECT_EQ(r.loKey, 36 + i);
        EXPECT_EQ(r.hiKey, 36 + i);
        EXPECT_EQ(r.keyCenter, 36 + i);
        EXPECT_EQ(r.channelCount, 2);
        EXPECT_EQ(r.sampleRate, 48000.0);
        EXPECT_EQ(r.frameCount, frames);
        EXPECT_EQ(r.ppqPosition, i * rexwriter::kTicksPerQuarter);
        // Imported slices carry 32-bit float data and are not flagged as the loop marker.
        EXPECT_EQ(r.bitDepth, 32);
        EXPECT_EQ(r.isRexLoop, 0);
        ASSERT_NE(r.samples, nullptr);
        // The library's frames, interleaved, then 256 zero frames.
        const std::vector<float>& source = loop.slices[size_t(i)].frames;
        // The zone starts with the library's interleaved frames, float for float, so for two
        // channels the padding begins at 2 * frames.
        EXPECT_TRUE(std::equal(source.begin(), source.end(), r.samples));
        for (int k = 0; k < 2 * 256; ++k)
            ASSERT_EQ(r.samples[2 * frames + k], 0.0f) << k;
    }
    const Region& marker = engine->regions[16];
    EXPECT_EQ(marker.loKey, 35);
    EXPECT_EQ(marker.hiKey, 35);
    EXPECT_EQ(marker.keyCenter, 35);
    EXPECT_EQ(marker.isRexLoop, 1);
    EXPECT_EQ(marker.samples, nullptr);
    EXPECT_EQ(marker.frameCount, 0);
    EXPECT_EQ(marker.channelCount, 2);
    EXPECT_EQ(marker.sampleRate, 48000.0);
    // The marker sits one quarter past the last slice, at 16 quarters; keyMap below is indexed by
    // key minus 24, so keys 35..51 land on entries 11..27.
    EXPECT_EQ(marker.ppqPosition, 16 * rexwriter::kTicksPerQuarter);

    // Keys 35..51 are marked, nothing else.
    for (int k = 0; k < 60; ++k)
        EXPECT_EQ(engine->keyMap[k], (k >= 35 - 24 && k <= 51 - 24) ? 1 : 0) << k;
    // Only the file name is kept as the program's sample file, not the folder.
    EXPECT_EQ(std::string(engine.current().sampleFile), "loop.rx2");
    EXPECT_TRUE(errors.all().empty());
}

TEST_F(RexImportTest, CallsComeInOrderAndTheLibraryIsReleased)
{
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE(channels);
        // Clears the call log, so each channel count's log is compared on its own.
        control.reset();
        const rexwriter::Loop loop = rexwriter::sineLoop(3, channels, 22050, sliceHertz);
        InstrumentData data;
        ASSERT_TRUE(importFile(writeLoop(loop), data));
        EXPECT_EQ(control.log(), expectedCalls(loop));
        EXPECT_EQ(control.liveObjects(), 0);
        EXPECT_FALSE(rex::isLibraryLoaded());
        // Three slices plus the marker zone.
        EXPECT_EQ(data.count, 4);
        EXPECT_EQ(data.rexSliceCount, 3);
        // Mono slices keep their channel buffer: 1,000 floats after the data.
        if (channels == 1)
        {
            for (int k = 0; k < 1000; ++k)
                ASSERT_EQ(data.regions[0].samples[loop.slices[0].frameCount + k], 0.0f);
        }
    }
    EXPECT_TRUE(errors.all().empty());
}

// Alternating a 16-slice stereo loop with a 4-slice mono one shows each import replaces the zones
// and slice count rather than adding to them.
TEST_F(RexImportTest, TwoImportsInARowBothWork)
{
    const std::string a = writeLoop(stereoLoop(16), "a.rx2");
    const std::string b = writeLoop(rexwriter::sineLoop(4, 1, 44100, sliceHertz), "b.rex");
    Engine engine;
    for (int round = 0; round < 3; ++round)
    {
        engine->importInstrument(a.c_str());
        ASSERT_EQ(engine->regionCount, 17);
        EXPECT_EQ(engine->rexSliceCount, 16);
        engine->importInstrument(b.c_str());
        ASSERT_EQ(engine->regionCount, 5);
        EXPECT_EQ(engine->rexSliceCount, 4);
        EXPECT_EQ(engine->regions[0].channelCount, 1);
    }
    // Also after a failed slice the library was released, so the next import works.
    control.reset();
    // Occurrence counts calls from zero, so the third render, of slice 2, fails.
    control.fail("REXRenderSlice", kREXOutOfMemory, 2);
    engine->importInstrument(a.c_str());
    // Slices 0 and 1 whole, slice 2 kept without data, and no marker.
    EXPECT_EQ(engine->regionCount, 3);
    // Clears the injected failure, so the mono loop imports cleanly.
    control.reset();
    engine->importInstrument(b.c_str());
    EXPECT_EQ(engine->regionCount, 5);
    EXPECT_FALSE(rex::isLibraryLoaded());
    EXPECT_TRUE(errors.all().empty());
}

// Each failure the library can report, with what the import must leave.
TEST_F(RexImportTest, EachFailureGivesItsResultAndMessage)
{
    // Each case either injects one failure into a named library call or points the setting at a
    // missing library, and lists what the import must leave.
    struct Case
    {
        const char* name;
        const char* call;        // nullptr: the library is missing
        int32_t code;
        int32_t occurrence;
        bool shown;              // the code's text appears in a "REX Error" box
        int32_t zones;           // InstrumentData count afterwards
        int32_t sliceCount;      // InstrumentData rexSliceCount (-1: left alone)
        bool created;            // REXDelete is due
    };
    // Reading a row: with creator info failing the import still gives 4 slices plus the marker (5
    // zones) but shows the code's text, while the no-creator-info code gives the same result
    // silently; failures up to REXGetInfo leave no zones, and slice failures show nothing.
    const Case cases[] = {
        { "library missing", nullptr, kREXDLLNotFound, -1, true, 0, -1, false },
        { "library refuses to load", "REXLoadDLL", kREXDLLTooOld, -1, true, 0, -1, false },
        { "create fails", "REXCreate", kREXFileCorrupt, -1, true, 0, -1, false },
        { "first rate fails", "REXSetOutputSampleRate", kREXInvalidSampleRate, 0, true, 0, -1, true },
        { "info fails", "REXGetInfo", kREXInvalidSize, -1, true, 0, -1, true },
        { "creator info fails", "REXGetCreatorInfo", kREXOutOfMemory, -1, true, 5, 4, true },
        { "no creator info", "REXGetCreatorInfo", kREXNoCreatorInfoAvailable, -1, false, 5, 4, true },
        { "second rate fails", "REXSetOutputSampleRate", kREXInvalidSampleRate, 1, true, 5, 4, true },
        { "slice 2 info fails", "REXGetSliceInfo", kREXInvalidSlice, 2, false, 3, -1, true },
        { "slice 0 render fails", "REXRenderSlice", kREXBufferTooSmall, 0, false, 1, -1, true },
        { "slice 3 render fails", "REXRenderSlice", kREXOutOfMemory, 3, false, 4, -1, true },
    };
    // Four stereo slices, so a clean import would give five zones.
    const rexwriter::Loop loop = rexwriter::sineLoop(4, 2, 48000, sliceHertz);
    const std::string path = writeLoop(loop);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        control.reset();
        // A second setting nested inside the fixture's: it saves the test library's path and puts
        // it back when it goes out of scope at the end of the case.
        std::unique_ptr<LibrarySetting> missing;
        if (c.call == nullptr)
            missing = std::make_unique<LibrarySetting>(tmp.path("no such library.so"));
        else
            control.fail(c.call, c.code, c.occurrence);
        // A recorder of its own per case, so box.all() is compared with this case's message alone.
        ErrorRecorder box;

        InstrumentData data;
        const bool opened = importFile(path, data);
        const std::vector<std::string> log = control.log();

        // The import reports success exactly when some zone came out.
        EXPECT_EQ(opened, c.zones > 0);
        EXPECT_EQ(data.count, c.zones);
        EXPECT_EQ(data.rexSliceCount, c.sliceCount);
        if (c.shown)
            EXPECT_EQ(box.all(), std::vector<std::string> { rexMessage(c.code) });
        else
            EXPECT_TRUE(box.all().empty());
        // REXDelete belongs only to cases where REXCreate succeeded.
        EXPECT_EQ(logHas(log, "REXDelete"), c.created);
        // Unloading is expected whenever loading succeeded: not with the library missing and not
        // when REXLoadDLL itself failed.
        EXPECT_EQ(logHas(log, "REXUnloadDLL"), c.call != nullptr && std::string(c.call) != "REXLoadDLL");
        // Whatever failed, no library object is left alive and the library is not left loaded.
        EXPECT_EQ(control.liveObjects(), 0);
        EXPECT_FALSE(rex::isLibraryLoaded());

        // A slice that fails keeps its zone, without data, and ends the loop
        // without a marker; the slices before it are whole.
        if (c.sliceCount < 0 && c.zones > 0)
        {
            // The last zone is the failed slice, e.g. slice 2's info failing gives three zones
            // with zone 2 on key 38 and no samples.
            EXPECT_EQ(data.regions[c.zones - 1].samples, nullptr);
            EXPECT_EQ(data.regions[c.zones - 1].loKey, 36 + c.zones - 1);
            for (int i = 0; i < c.zones - 1; ++i)
                EXPECT_NE(data.regions[i].samples, nullptr);
            for (int i = 0; i < c.zones; ++i)
                EXPECT_EQ(data.regions[i].isRexLoop, 0);
        }
    }
}

TEST_F(RexImportTest, SecondRateRefusedRendersAtTheFirstRate)
{
    control.fail("REXSetOutputSampleRate", kREXInvalidSampleRate, 1);
    // 44,100 Hz is exactly twice the loop's 22,050, so each slice arrives with twice its frames.
    const rexwriter::Loop loop = rexwriter::sineLoop(2, 1, 22050, sliceHertz);
    InstrumentData data;
    ASSERT_TRUE(importFile(writeLoop(loop), data));
    // The library delivered the slices at 44,100 Hz; the zones still carry
    // the loop's own rate.
    EXPECT_EQ(data.regions[0].frameCount, 2 * loop.slices[0].frameCount);
    EXPECT_EQ(data.regions[0].sampleRate, 22050.0);
}

TEST_F(RexImportTest, WithoutTheLibraryAClearMessageAndNothingLost)
{
    const std::string loop = writeLoop(stereoLoop(4), "beat.rcy");
    Engine engine;
    // Rendering below needs a sample rate set first.
    engine->setSampleRate(44100.0f);
    // A bank entry's name, to show the failed import leaves the bank as it was.
    std::strcpy(engine->bank[7].name, "Kept");
    {
        LibrarySetting missing(tmp.path("missing.so"));
        engine->importInstrument(loop.c_str());
        // The instance goes on rendering.
        std::vector<float> left(4096), right(4096);
        // A note-on for key 35, the loop marker's key, written straight into the engine's event
        // list.
        engine->events[0] = NoteEvent {};
        engine->events[0].status = 0x90;
        engine->events[0].note = 35;
        engine->events[0].velocity = 100;
        engine->eventCount = 1;
        // 4096 frames at 120 BPM with no loop loaded; every left sample must stay finite.
        engine->processBlock(left.data(), right.data(), 4096, 120.0f);
        for (float v : left)
            ASSERT_TRUE(std::isfinite(v));
    }
    // The inner setting is gone here, so the fixture's setting points at the test library again;
    // exactly one message was shown.
    ASSERT_EQ(errors.all(), std::vector<std::string> { rexMessage(kREXDLLNotFound) });
    EXPECT_EQ(errors.all()[0], "REX Error: The REX DLL could not be found. Maybe REX is not installed on this system?");
    EXPECT_EQ(std::string(engine->bank[7].name), "Kept");

    // Nothing the program had is lost: it does not name the loop it could
    // not read, and once the library is there the same import works.
    EXPECT_EQ(std::string(engine.current().sampleFile), "");
    // The same path now imports: four slices plus the marker.
    engine->importInstrument(loop.c_str());
    EXPECT_EQ(engine->regionCount, 5);
    EXPECT_EQ(engine->rexSliceCount, 4);
    EXPECT_EQ(std::string(engine.current().sampleFile), "beat.rcy");
    // A successful import adds no message.
    EXPECT_EQ(errors.all().size(), 1u);

    // A file the library refuses reads the same way, with the library's text.
    control.fail("REXCreate", kREXFileCorrupt);
    // The load fails with the library's text for the code, and the program still names the loop it
    // had.
    EXPECT_FALSE(engine->loadInstrument(engine.current().sampleFolder, engine.current().sampleFile));
    EXPECT_EQ(errors.all().back(), rexMessage(kREXFileCorrupt));
    EXPECT_EQ(std::string(engine.current().sampleFile), "beat.rcy");
}

// What the library reports is bounded before the import allocates from it.
TEST_F(RexImportTest, ImplausibleLoopsAreRefusedBeforeAnythingIsAllocated)
{
    // Each case changes only the header of an otherwise valid four-slice stereo loop.
    struct Case
    {
        const char* name;
        int32_t channels, rate, sliceCount;
    };
    // Channel counts other than one or two, rates of zero or below, and negative or huge slice
    // counts.
    const Case cases[] = {
        { "no channels", 0, 44100, 4 },   { "three channels", 3, 44100, 4 }, { "rate 0", 2, 0, 4 },
        { "negative rate", 2, -44100, 4 }, { "negative slices", 2, 44100, -5 },
        { "a billion slices", 2, 44100, 1000000000 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        control.reset();
        ErrorRecorder box;
        rexwriter::Loop loop = rexwriter::sineLoop(4, 2, 44100, sliceHertz);
        loop.channels = c.channels;
        loop.sampleRate = c.rate;
        loop.sliceCount = c.sliceCount;
        InstrumentData data;
        EXPECT_FALSE(importFile(writeLoop(loop), data));
        EXPECT_EQ(data.count, 0);
        EXPECT_EQ(data.regions, nullptr);
        // Every such loop is reported as a corrupt file.
        EXPECT_EQ(box.all(), std::vector<std::string> { rexMessage(kREXFileCorrupt) });
        // Refused before any slice is asked about, yet after creation, so REXDelete still runs.
        EXPECT_FALSE(logHas(control.log(), "REXGetSliceInfo"));
        EXPECT_TRUE(logHas(control.log(), "REXDelete"));
        EXPECT_FALSE(rex::isLibraryLoaded());
    }
}

// Neither a file of plain text nor an empty file is a loop the library accepts.
TEST_F(RexImportTest, AFileTheLibraryCannotReadShowsItsText)
{
    for (const char* bytes : { "not a loop at all", "" })
    {
        SCOPED_TRACE(bytes);
        control.reset();
        ErrorRecorder box;
        ASSERT_TRUE(sfzwriter::writeText(tmp.path("broken.rex"), bytes));
        InstrumentData data;
        EXPECT_FALSE(importFile(tmp.path("broken.rex"), data));
        EXPECT_EQ(data.count, 0);
        EXPECT_EQ(box.all(), std::vector<std::string> { rexMessage(kREXFileCorrupt) });
        // The log ends after create with only the unload: REXCreate got the file's byte count,
        // failed, and so no REXDelete is due.
        EXPECT_EQ(control.log(), (std::vector<std::string> { "REXLoadDLL",
                                                             "REXCreate " + std::to_string(std::strlen(bytes)),
                                                             "REXUnloadDLL" }));
    }
}

TEST_F(RexImportTest, SlicesThatClaimTooManyFramesEndTheLoopThere)
{
    // A negative count, a count of 2^30 and the largest int32 all fail the bound on slice 2.
    for (int32_t claim : { -1, 1 << 30, int32_t(0x7fffffff) })
    {
        SCOPED_TRACE(claim);
        control.reset();
        rexwriter::Loop loop = rexwriter::sineLoop(4, 2, 44100, sliceHertz);
        loop.slices[2].frameCount = claim;
        loop.slices[2].frames.clear();
        InstrumentData data;
        // The import still succeeds because slices 0 and 1 came out whole.
        EXPECT_TRUE(importFile(writeLoop(loop), data));
        // Slices 0 and 1 plus slice 2 kept without data, and no marker.
        EXPECT_EQ(data.count, 3);
        EXPECT_EQ(data.regions[2].samples, nullptr);
        // The oversized slice is never rendered, and the library is still unloaded.
        EXPECT_FALSE(logHas(control.log(), "REXRenderSlice 2"));
        EXPECT_TRUE(logHas(control.log(), "REXUnloadDLL"));
    }
}

TEST_F(RexImportTest, RenderedSamplesAreKeptFiniteAndInRange)
{
    // NaN, both infinities and the subnormal 1e-40 are expected as 0, ±1e30 clamped to ±1e6, and
    // 0.25 passes unchanged.
    const float odd[] = { std::nanf(""), INFINITY, -INFINITY, 1.0e-40f, 1.0e30f, -1.0e30f, 0.25f };
    const int n = int(sizeof(odd) / sizeof(odd[0]));
    const float kept[] = { 0.0f, 0.0f, 0.0f, 0.0f, 1.0e6f, -1.0e6f, 0.25f };
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE(channels);
        rexwriter::Loop loop = rexwriter::sineLoop(1, channels, 44100, sliceHertz);
        loop.slices[0].frameCount = n;
        loop.slices[0].frames.clear();
        // Each odd value is written once per channel, so sample i of the zone expects kept[i /
        // channels].
        for (float v : odd)
            for (int c = 0; c < channels; ++c)
                loop.slices[0].frames.push_back(v);
        InstrumentData data;
        ASSERT_TRUE(importFile(writeLoop(loop), data));
        for (int i = 0; i < n * channels; ++i)
            EXPECT_EQ(data.regions[0].samples[i], kept[i / channels]) << i;
    }
}

TEST_F(RexImportTest, ALoopWithoutSlicesLeavesNothing)
{
    // Default-constructed, the loop has no slices; it is given two channels and a length of four
    // quarters.
    rexwriter::Loop loop;
    loop.channels = 2;
    loop.ppqLength = 4 * rexwriter::kTicksPerQuarter;
    Engine engine;
    // A four-slice loop first, so the empty one has something to replace.
    engine->importInstrument(writeLoop(stereoLoop(4), "four.rx2").c_str());
    ASSERT_EQ(engine->rexSliceCount, 4);
    // Selecting a program that names it: the loop's (empty) zones replace
    // the old ones. An import of it would keep the old loop playing.
    const std::string empty = writeLoop(loop);
    engine->importInstrument(empty.c_str());
    EXPECT_EQ(engine->rexSliceCount, 4);
    // Loading the program replaces the zones even when the loop yields none.
    engine->loadInstrument("", empty.c_str());
    EXPECT_EQ(engine->regionCount, 0);
    EXPECT_EQ(engine->regions, nullptr);
    EXPECT_EQ(engine->rexSliceCount, 0);
    EXPECT_TRUE(errors.all().empty());
    // The library object was still created and deleted for the empty loop.
    EXPECT_TRUE(logHas(control.log(), "REXDelete"));
}

// The library's state is process-wide: imports from several instances at once
// take turns, and none sees the library "already loaded".
TEST_F(RexImportTest, ConcurrentImportsTakeTurns)
{
    // Eight slices, so each good import gives nine zones.
    const std::string path = writeLoop(stereoLoop(8));
    // A 5 ms delay in each REXCreate widens the window in which imports would overlap.
    control.setCreateDelay(5);
    std::atomic<int> good { 0 };
    std::vector<std::thread> threads;
    // Four threads of five imports each: 20 imports, every one of which must come out whole.
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&] {
            Engine engine;
            for (int round = 0; round < 5; ++round)
            {
                engine->importInstrument(path.c_str());
                if (engine->regionCount == 9 && engine->rexSliceCount == 8)
                    ++good;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 20);
    // The library never saw two loads at once.
    EXPECT_EQ(control.maxConcurrentLoads(), 1);
    EXPECT_TRUE(errors.all().empty());
}
