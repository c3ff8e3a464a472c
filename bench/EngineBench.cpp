// korvani_bench: how fast the engine renders and loads.
//
//   korvani_bench            every case, full length (about a minute)
//   korvani_bench --quick    every case briefly (the CTest smoke test)
//   korvani_bench --case N   only case N (1..7)
//   korvani_bench --reps N   N timed repetitions (default 7)
//
// All figures are for one thread at 48,000 Hz in blocks of 64 samples, timed
// by the thread's CPU clock (loading: the wall clock); pin the process to
// one core (taskset -c 2 ...) for steadier numbers.

#include "BenchHarness.h"
#include "EngineScenes.h"

#include "Effects.h"
#include "InstrumentImport.h"
#include "SfzWriter.h"
#include "WavWriter.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

using namespace bench;
using namespace scenes;

namespace
{
// Counts every one of the kVoiceSlots slots whose active flag is nonzero. The cases call it after
// timing, so the printed count is the state at the end of the last repetition, not at note-on.
int activeVoices(const Vorn& engine)
{
    int n = 0;
    for (int i = 0; i < kVoiceSlots; ++i)
        n += engine.voices[i].active != 0 ? 1 : 0;
    return n;
}

// Renders `samples` in blocks of 64 through processBlock.
void renderFor(Scene& scene, int samples)
{
    // The output is thrown away; only the time matters. The loop runs whole blocks, so the default
    // 2 s, which is 96,000 samples, is exactly 1,500 calls of 64.
    float left[kBlock], right[kBlock];
    for (int done = 0; done < samples; done += kBlock)
        scene.process(left, right, kBlock);
}

// Sets to 0 the same six indices 116 to 121 that allEffectsSettings sets to 1.0.
Settings effectsOff()
{
    return { { 116, 0.0f }, { 117, 0.0f }, { 118, 0.0f }, { 119, 0.0f }, { 120, 0.0f }, { 121, 0.0f } };
}

// Scene applies the list in order, so a later entry overrides an earlier one. filterSettings(5,
// ...) gives a type value of 5 / 5 = 1.0.
Settings fullLoadSettings(bool effects)
{
    return concat({ voiceBasics(), filterSettings(5, 0.35f, 0.75f, 0.45f, 0.5f), lfoMatrixSettings(),
                    effects ? allEffectsSettings() : effectsOff() });
}

// Velocities are 60 + (i * 37) % 68, which stays in 60..127. For example, i = 1 gives 97 and i = 2
// gives 60 + 134 % 68 = 66. Unless the arpeggiator is on, Scene::noteOn only queues events at
// offset 0, so the notes start in the first rendered block, which is timePerSample's warm-up.
void startFullLoad(Scene& scene)
{
    for (int i = 0; i < kPlayableVoices; ++i)
        scene.noteOn(fullLoadKey(i), 60 + (i * 37) % 68);
}

// ---- cases 1 to 3: voices through processBlock ----

void caseOneVoice(const Config& config, Instrument& instrument)
{
    // Key 60 is the looped zone's key centre, but its data is at 44.1 kHz, so even this note
    // resamples at 44,100 / 48,000.
    Scene scene(instrument, concat({ voiceBasics(), filterSettings(0, 0.5f, 0.0f, 0.0f, 0.0f), effectsOff() }));
    scene.noteOn(60, 100);
    // Warm-up and repetitions render one continuous stream from the same scene. The looped zone
    // and a sustain of 0.8 keep the note sounding throughout.
    const Stats s = timePerSample(config, [&](int n) { renderFor(scene, n); });
    std::printf("case 1: one voice, looped stereo zone, filter off (%d voice active)\n", activeVoices(*scene.engine));
    printRealTime("processBlock", s);
}

Stats caseFullLoad(const Config& config, Instrument& instrument, bool effects)
{
    Scene scene(instrument, fullLoadSettings(effects));
    startFullLoad(scene);
    const Stats s = timePerSample(config, [&](int n) { renderFor(scene, n); });
    // The per-voice line divides by this count. std::max(1, voices) keeps it defined if every
    // voice has ended by then.
    const int voices = activeVoices(*scene.engine);
    if (! effects)
    {
        std::printf("case 2: 40 voices, ladder 24 dB, three LFOs, 12 slots (%d voices active)\n", voices);
        printRealTime("processBlock", s);
        // For example, a median of 400 ns with 40 voices active prints 10.00 ns/voice-sample.
        std::printf("  %-44s %9.2f ns/voice-sample\n", "per voice", s.median / std::max(1, voices));
    }
    else
    {
        std::printf("case 3: case 2 with drive, EQ 1, EQ 2, chorus, delay, reverb \"Cathedral\" (%d voices active)\n",
                    voices);
        printRealTime("processBlock", s);
    }
    return s;
}

// ---- case 4: the effects on their own ----

void caseEffects(const Config& config, Instrument& instrument)
{
    std::printf("case 4: effects alone (drive, EQ 1, EQ 2, chorus, delay, reverb \"Cathedral\")\n");

    // On silence through processBlock with no zone loaded: the voices are
    // skipped and, once the reverb's tail has died away, so is the reverb.
    {
        Scene scene(instrument, allEffectsSettings());
        // With no zone, no note can sound. The warm-up is then stretched by the reverb's decay
        // plus 0.5 s so the tail is gone before timing starts. A decay of 4.0 gives a 4.5 s
        // warm-up, which is 216,000 samples.
        scene.engine->regionCount = 0;
        const float decay = scene.engine->reverb->decay.load();
        // A copy, so only this sub-case's warm-up changes.
        Config silent = config;
        silent.warmUp = double(decay) + 0.5;
        const Stats s = timePerSample(silent, [&](int n) { renderFor(scene, n); });
        printRealTime("silence, whole chain (reverb tail over)", s);
    }

    // On noise, each stage on its own, fed from a fixed noise block.
    Scene scene(instrument, allEffectsSettings());
    // Every stage below runs on this one engine, so delay lines and reverb state carry over from
    // one stage to the next.
    Vorn& e = *scene.engine;
    // Holds 4,096 left frames followed by 4,096 right frames. Lcg values in -1..1 are scaled to
    // ±0.5.
    std::vector<float> noise(2 * 4096);
    Lcg lcg { 7u };
    for (float& x : noise)
        x = 0.5f * lcg.next();
    float left[kBlock], right[kBlock];
    size_t cursor = 0;
    // The stages process in place, so each block is refilled before use. 4,096 is a multiple of
    // 64, so the cursor wraps after 64 blocks and neither copy reads past its half.
    auto feed = [&]()
    {
        std::memcpy(left, noise.data() + cursor, sizeof(left));
        std::memcpy(right, noise.data() + 4096 + cursor, sizeof(right));
        cursor = (cursor + kBlock) % 4096;
    };

    struct Stage
    {
        const char* name;
        int mask;
    };
    // Each mask bit selects one stage; 63 sets all six bits. Mask 0 times only feed() and comes
    // first, so the baseline exists before any other stage subtracts it.
    const Stage stages[] = {
        { "noise: feeding the block only", 0 },  { "noise: drive", 1 },   { "noise: EQ 1 (peaking)", 2 },
        { "noise: EQ 2 (high shelf)", 4 },       { "noise: chorus", 8 },  { "noise: delay", 16 },
        { "noise: reverb \"Cathedral\"", 32 },   { "noise: whole chain", 63 },
    };
    double baseline = 0.0;
    for (const Stage& stage : stages)
    {
        const Stats s = timePerSample(config, [&](int n) {
            for (int done = 0; done < n; done += kBlock)
            {
                feed();
                if (stage.mask & 1)
                    e.processDrive(left, right, kBlock);
                if (stage.mask & 2)
                    e.processEqBand(0, left, right, kBlock);
                if (stage.mask & 4)
                    e.processEqBand(1, left, right, kBlock);
                if (stage.mask & 8)
                    e.phaser->process(left, right, kBlock);
                // Driven at a fixed 120 BPM, the same tempo Scene::process uses by default.
                if (stage.mask & 16)
                    e.delay->process(left, right, kBlock, 120.0f, &e.fxLfo);
                if (stage.mask & 32)
                    e.reverb->process(left, right, kBlock);
            }
        });
        // The feed-only figure is kept as the baseline and never printed itself.
        if (stage.mask == 0)
        {
            baseline = s.median;
            continue;
        }
        // The feed cost is subtracted from all three figures. For example, 20.0 ns measured with
        // 1.5 ns of feeding prints 18.5 ns.
        Stats net = s;
        net.median -= baseline;
        net.fastest -= baseline;
        net.slowest -= baseline;
        printRealTime(stage.name, net);
    }
    std::printf("  (noise figures have the %.1f ns/sample of feeding the block taken off)\n", baseline);
}

// ---- case 5: loading an SFZ instrument of 24-bit WAV files ----

struct LoadFixture
{
    // Ends with '/', so file names are appended directly.
    std::string folder;
    // The sum of the WAV sizes actually written; case 5 uses it for its MB/s rate.
    double wavBytes = 0.0;
    // Set only once every file has been written. The callers treat 0 as a failed write.
    int files = 0;
};

LoadFixture writeInstrument(double megabytes)
{
    LoadFixture f;
    // The process id in the folder name keeps runs that overlap apart.
    f.folder = (std::filesystem::temp_directory_path() / ("korvani-bench-" + std::to_string(getpid()))).string() + "/";
    std::error_code error;
    std::filesystem::create_directories(f.folder, error);
    if (error)
        return f;

    // Stereo 24-bit files of about 2.5 MB each (quick mode: 0.5 MB), one
    // key each.
    const double fileBytes = megabytes >= 20.0 ? 2.5e6 : 0.5e6;
    // Rounds to the nearest whole file. 100 MB / 2.5 MB gives 40 files, and the quick 4 MB / 0.5
    // MB gives 8.
    const int files = std::max(1, int(megabytes * 1e6 / fileBytes + 0.5));
    // A stereo 24-bit frame is 6 bytes, so 2.5e6 bytes is 416,666 frames.
    const uint32_t frames = uint32_t(fileBytes / 6.0);
    std::string sfz;
    Lcg lcg { 3u };
    // One buffer is reused and refilled with fresh noise for each file, so no two files hold the
    // same data. Values of at most 4,000,000 stay inside the 24-bit range.
    std::vector<int32_t> samples(size_t(frames) * 2);
    for (int k = 0; k < files; ++k)
    {
        for (auto& s : samples)
            s = int32_t(lcg.next() * 4000000.0f);
        wavwriter::WavSpec spec;
        spec.channels = 2;
        spec.sampleRate = 48000;
        spec.bitsPerSample = 24;
        spec.data = wavwriter::pcm24(samples);
        spec.withLoop = true;
        spec.loopStart = 100;
        // The loop leaves 100 frames free at each end of the file.
        spec.loopEnd = frames - 100;
        const wavwriter::Bytes bytes = wavwriter::makeWav(spec);
        const std::string name = "s" + std::to_string(k) + ".wav";
        if (! wavwriter::writeFile(f.folder + name, bytes))
            return f;
        f.wavBytes += double(bytes.size());
        // 40 files map to keys 24..63, one key each; a file count above 100 would start sharing
        // keys.
        const int key = 24 + k % 100;
        sfz += sfzwriter::region("sample=" + name + " lokey=" + std::to_string(key) + " hikey="
                                 + std::to_string(key) + " pitch_keycenter=" + std::to_string(key));
    }
    sfzwriter::writeText(f.folder + "bench.sfz", sfz);
    f.files = files;
    return f;
}

// Loads fixture's bench.sfz once to fill the page cache, then `repetitions`
// times timed; prints the seconds per load (and, given wavBytes, the rate)
// and the heap the loaded zones hold.
void timeLoads(const LoadFixture& fixture, int repetitions, double heapEmptyEngine)
{
    // A fresh engine, so the heap difference taken below covers only what loading adds.
    auto engine = std::make_unique<Vorn>();
    engine->setSampleRate(48000.0f);
    const double heapBefore = heapBytes();
    // This untimed load fills the page cache, so the timed loads read from memory. Its zone count
    // is the one printed.
    engine->loadInstrument(fixture.folder.c_str(), "bench.sfz");
    const int zones = engine->regionCount;

    std::vector<double> seconds;
    for (int r = 0; r < repetitions; ++r)
    {
        // Loads use the wall clock, not the thread clock, so time the thread spends waiting also
        // counts.
        const double start = nowSeconds();
        engine->loadInstrument(fixture.folder.c_str(), "bench.sfz");
        seconds.push_back(nowSeconds() - start);
    }
    const Stats s = summarise(seconds);
    const double heapLoaded = heapBytes();
    // The rate is wavBytes / 1e6 / median seconds. For example, 100 MB loaded in 0.5 s prints
    // 200.0 MB/s.
    std::printf("  %-44s %9.1f ms (min %.1f, max %.1f, median of %d), %d zones, %.1f MB/s\n", "loadInstrument",
                1e3 * s.median, 1e3 * s.fastest, 1e3 * s.slowest, s.runs, zones, fixture.wavBytes / 1e6 / s.median);
    // The instrument's figure is the empty engine's heap plus the heap growth since before the
    // first load. Where heapBytes reports 0, every figure here prints 0.
    std::printf("  memory: engine %.2f MB; with this instrument %.2f MB (+%.2f MB of zones)\n",
                heapEmptyEngine / 1e6, (heapEmptyEngine + heapLoaded - heapBefore) / 1e6,
                (heapLoaded - heapBefore) / 1e6);
    // Resident size is read before and after freeRegions, to show how much of the freed memory
    // went back to the system.
    const double residentLoaded = residentBytes();
    engine->freeRegions();
    std::printf("  resident: %.2f MB with the instrument, %.2f MB once it is freed\n", residentLoaded / 1e6,
                residentBytes() / 1e6);
}

// A failed removal is only reported; the run goes on.
void removeFixture(const LoadFixture& fixture)
{
    std::error_code error;
    std::filesystem::remove_all(fixture.folder, error);
    if (error)
        std::printf("  could not remove %s\n", fixture.folder.c_str());
}

void caseLoading(const Config& config, double heapEmptyEngine)
{
    const double megabytes = config.quick ? 4.0 : 100.0;
    const LoadFixture fixture = writeInstrument(megabytes);
    std::printf("case 5: loading an SFZ of %d stereo 24-bit WAV files, %.1f MB, from the page cache\n", fixture.files,
                fixture.wavBytes / 1e6);
    if (fixture.files == 0)
    {
        std::printf("  could not write the instrument into /tmp\n");
        return;
    }
    // The number of loads is fixed at 2 or 5 and does not follow --reps.
    timeLoads(fixture, config.quick ? 2 : 5, heapEmptyEngine);
    removeFixture(fixture);
}

// ---- case 7: loading an SFZ whose zones share their samples ----

// `zones` zones over `files` mono 16-bit samples of `seconds` at 44.1 kHz,
// zone z naming sample z mod files: a zone per key and velocity layer, as
// instruments built from a few long recordings are.
LoadFixture writeSharedInstrument(int zones, int files, double seconds)
{
    LoadFixture f;
    f.folder = (std::filesystem::temp_directory_path() / ("korvani-bench-shared-" + std::to_string(getpid()))).string()
               + "/";
    std::error_code error;
    std::filesystem::create_directories(f.folder, error);
    if (error)
        return f;
    for (int k = 0; k < files; ++k)
    {
        // File k is a sine at 110 × (k + 1) Hz. Six seconds at 44.1 kHz is 264,600 frames.
        const wavwriter::Bytes bytes = wavwriter::sineWav(110.0 * (k + 1), 44100, uint32_t(seconds * 44100.0));
        if (! wavwriter::writeFile(f.folder + "layer" + std::to_string(k) + ".wav", bytes))
            return f;
        f.wavBytes += double(bytes.size());
    }
    std::string sfz;
    for (int z = 0; z < zones; ++z)
    {
        // The key cycles through 0..127, and the layer steps up every 128 zones, wrapping after 8.
        // For example, z = 300 gives key 44 and layer 2, which covers velocities 32..47.
        const int key = z % 128, layer = z / 128 % 8;
        // z % files alternates between the files, so 1,000 zones name only two samples.
        sfz += sfzwriter::region("sample=layer" + std::to_string(z % files) + ".wav lokey=" + std::to_string(key)
                                 + " hikey=" + std::to_string(key) + " pitch_keycenter=" + std::to_string(key)
                                 + " lovel=" + std::to_string(16 * layer) + " hivel=" + std::to_string(16 * layer + 15));
    }
    sfzwriter::writeText(f.folder + "bench.sfz", sfz);
    f.files = files;
    return f;
}

void caseSharedLoading(const Config& config, double heapEmptyEngine)
{
    const int zones = config.quick ? 100 : 1000;
    const int files = 2;
    const double seconds = config.quick ? 1.0 : 6.0;
    const LoadFixture fixture = writeSharedInstrument(zones, files, seconds);
    std::printf("case 7: loading an SFZ of %d zones naming %d mono 16-bit WAV files of %.0f s, %.1f MB, from the "
                "page cache\n",
                zones, fixture.files, seconds, fixture.wavBytes / 1e6);
    if (fixture.files == 0)
    {
        std::printf("  could not write the instrument into /tmp\n");
        return;
    }
    timeLoads(fixture, config.quick ? 2 : 5, heapEmptyEngine);
    removeFixture(fixture);
}

// The heap growth from building one engine and setting its rate. The engine is destroyed on
// return.
double engineHeapBytes()
{
    const double before = heapBytes();
    auto engine = std::make_unique<Vorn>();
    engine->setSampleRate(48000.0f);
    return heapBytes() - before;
}
} // namespace

// An unknown argument, or --case or --reps without a value, prints usage and exits with 2. A
// --case value that atoi reads as 0 selects every case.
int main(int argc, char** argv)
{
    Config config;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--quick") == 0)
            config.quick = true;
        else if (std::strcmp(argv[i], "--case") == 0 && i + 1 < argc)
            config.only = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc)
            config.repetitions = std::max(1, std::atoi(argv[++i]));
        else
        {
            std::printf("usage: korvani_bench [--quick] [--case 1..7] [--reps n]\n");
            return 2;
        }
    }
    // Applied after parsing, so --quick overrides any --reps given.
    if (config.quick)
    {
        config.repetitions = 2;
        config.seconds = 0.05;
        config.warmUp = 0.02;
    }
    auto wanted = [&](int c) { return config.only == 0 || config.only == c; };

    // The processor renders with flush-to-zero and denormals-are-zero set;
    // so does every case here.
#if defined(__SSE2__)
    _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
    std::printf("korvani_bench%s: 48,000 Hz, blocks of %d, one thread\n", config.quick ? " --quick" : "", kBlock);
    // Cases 1 to 4 share this instrument. Each Scene only borrows its zones, so the instrument
    // must outlive every scene.
    Instrument instrument;
    if (wanted(1))
        caseOneVoice(config, instrument);
    if (wanted(2))
        caseFullLoad(config, instrument, false);
    if (wanted(3))
        caseFullLoad(config, instrument, true);
    if (wanted(4))
        caseEffects(config, instrument);
    // Measured even when cases 5 and 7 are skipped, because the last line always prints it.
    const double engineHeap = engineHeapBytes();
    if (wanted(5))
        caseLoading(config, engineHeap);
#if KORVANI_BENCH_PLUGIN
    if (wanted(6))
        runPluginCase(config);
#else
    if (wanted(6))
        std::printf("case 6: the plug-in is not part of this build\n");
#endif
    if (wanted(7))
        caseSharedLoading(config, engineHeap);
    std::printf("memory: one engine (no instrument) %.2f MB of heap\n", engineHeap / 1e6);
    return 0;
}
