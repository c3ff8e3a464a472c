// Blocks as the host hands them over: long blocks, the mono bus, no
// allocation on the audio thread, and parameter changes from other threads
// while blocks render.
#include "KorvaniAudioProcessor.h"
#include "TempFolder.h"

#include "Random.h"
#include "SfzWriter.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <thread>

// Counts the allocations made by a thread while it asks for counting, and how
// many of the blocks it allocated or freed meanwhile are still out. The rest
// of the process allocates as usual.
namespace
{
thread_local bool countAllocations = false;
std::atomic<int> allocationCount { 0 };
std::atomic<int> liveAllocations { 0 };
} // namespace

// GCC takes the replacement operators' malloc and free for a mismatched
// pair; they are this file's own matching pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    if (countAllocations)
    {
        ++allocationCount;
        ++liveAllocations;
    }
    if (void* p = std::malloc(size > 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    if (countAllocations && p != nullptr)
        --liveAllocations;
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    if (countAllocations && p != nullptr)
        --liveAllocations;
    std::free(p);
}

#pragma GCC diagnostic pop

namespace
{
// A sine instrument over the whole keyboard, so that notes sound.
struct SineInstrument
{
    SineInstrument()
    {
        ok = wavwriter::writeFile(tmp.path("tone.wav").toStdString(), wavwriter::sineWav(440.0, 44100, 88200))
             && sfzwriter::writeText(tmp.path("tone.sfz").toStdString(),
                                     sfzwriter::region("sample=tone.wav lokey=0 hikey=127 pitch_keycenter=69"));
    }
    juce::String sfz() const { return tmp.path("tone.sfz"); }
    TempFolder tmp;
    bool ok = false;
};

// A processor with the instrument loaded, prepared at 48 kHz, with the shared
// random generator at a known state so that two of them render alike.
std::unique_ptr<KorvaniAudioProcessor> makeSounding(const SineInstrument& instrument, bool mono = false)
{
    auto p = std::make_unique<KorvaniAudioProcessor>();
    if (mono)
    {
        auto layout = p->getBusesLayout();
        layout.outputBuses.getReference(0) = juce::AudioChannelSet::mono();
        EXPECT_TRUE(p->setBusesLayout(layout));
    }
    p->importInstrumentFile(instrument.sfz());
    EXPECT_GT(p->engine->regionCount, 0);
    platform::seedRand15(11);
    p->prepareToPlay(48000.0, 512);
    platform::seedRand15(12);
    return p;
}

// Renders `total` samples in host blocks of the given lengths (repeating the
// last), with a chord at the start of the first block and its end at `release`.
juce::AudioBuffer<float> render(KorvaniAudioProcessor& p, int channels, int total, std::vector<int> blocks,
                                int release)
{
    juce::AudioBuffer<float> out(channels, total);
    out.clear();
    int done = 0;
    size_t b = 0;
    while (done < total)
    {
        const int n = std::min(blocks[std::min(b, blocks.size() - 1)], total - done);
        ++b;
        juce::AudioBuffer<float> block(channels, n);
        juce::MidiBuffer midi;
        if (done == 0)
            for (int note : { 57, 64, 69 })
                midi.addEvent(juce::MidiMessage::noteOn(1, note, static_cast<juce::uint8>(110)), 0);
        if (release >= done && release < done + n)
            for (int note : { 57, 64, 69 })
                midi.addEvent(juce::MidiMessage::noteOff(1, note), release - done);
        p.processBlock(block, midi);
        for (int c = 0; c < channels; ++c)
            out.copyFrom(c, done, block, c, 0, n);
        done += n;
    }
    return out;
}

bool allFinite(const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (!std::isfinite(b.getSample(c, i)) || std::fpclassify(b.getSample(c, i)) == FP_SUBNORMAL)
                return false;
    return true;
}

float peak(const juce::AudioBuffer<float>& b, int from, int to)
{
    float m = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = from; i < to; ++i)
            m = std::max(m, std::abs(b.getSample(c, i)));
    return m;
}
} // namespace

TEST(ProcessorRender, LongHostBlocksRenderLikeTheirPieces)
{
    SineInstrument instrument;
    ASSERT_TRUE(instrument.ok);
    auto whole = makeSounding(instrument);
    auto pieces = makeSounding(instrument);
    const int total = 20000;
    const auto a = render(*whole, 2, total, { total }, total);
    const auto b = render(*pieces, 2, total, { 8192, 8192, 3616 }, total);

    ASSERT_TRUE(allFinite(a));
    // The chord sounds in every piece of the long block.
    EXPECT_GT(peak(a, 0, 8192), 0.01f);
    EXPECT_GT(peak(a, 8192, 16384), 0.01f);
    EXPECT_GT(peak(a, 16384, total), 0.01f);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(std::memcmp(a.getReadPointer(c), b.getReadPointer(c), sizeof(float) * total), 0) << c;
}

TEST(ProcessorRender, MonoBusCarriesTheMeanOfThePair)
{
    SineInstrument instrument;
    ASSERT_TRUE(instrument.ok);
    auto stereo = makeSounding(instrument);
    auto mono = makeSounding(instrument, true);
    ASSERT_EQ(mono->getTotalNumOutputChannels(), 1);
    const int total = 12000;
    // Notes reach the engine at the start of their block, so the chord is
    // released in a later block than the one that starts it.
    const auto s = render(*stereo, 2, total, { 9000, 512 }, 9500);
    const auto m = render(*mono, 1, total, { 9000, 512 }, 9500);
    EXPECT_GT(peak(m, 0, total), 0.01f);
    for (int i = 0; i < total; ++i)
        ASSERT_EQ(m.getSample(0, i), 0.5f * (s.getSample(0, i) + s.getSample(1, i))) << i;
}

TEST(ProcessorRender, BusLayouts)
{
    KorvaniAudioProcessor p;
    EXPECT_EQ(p.getBusCount(true), 0);
    ASSERT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getMainBusNumOutputChannels(), 2);
    auto layout = p.getBusesLayout();
    for (const auto& set : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() })
    {
        layout.outputBuses.getReference(0) = set;
        EXPECT_TRUE(p.checkBusesLayoutSupported(layout));
    }
    for (const auto& set : { juce::AudioChannelSet::quadraphonic(), juce::AudioChannelSet::create5point1() })
    {
        layout.outputBuses.getReference(0) = set;
        EXPECT_FALSE(p.checkBusesLayoutSupported(layout));
    }
    EXPECT_EQ(p.getName(), "Korvani 3");
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_TRUE(p.hasEditor());
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ(p.getLatencySamples(), 0);
}

TEST(ProcessorRender, ZeroLengthBlocksKeepTheirNotesForTheNextBlock)
{
    SineInstrument instrument;
    ASSERT_TRUE(instrument.ok);
    auto p = makeSounding(instrument);
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 69, static_cast<juce::uint8>(100)), 0);
    p->processBlock(empty, midi);
    juce::AudioBuffer<float> block(2, 2048);
    midi.clear();
    p->processBlock(block, midi);
    EXPECT_GT(peak(block, 0, 2048), 0.01f);
}

TEST(ProcessorRender, TheAudioThreadAllocatesNothing)
{
    SineInstrument instrument;
    ASSERT_TRUE(instrument.ok);
    auto stereo = makeSounding(instrument);
    auto mono = makeSounding(instrument, true);

    // Everything the blocks need is made before counting starts.
    juce::AudioBuffer<float> big(2, 20000), small(2, 256), single(1, 700);
    juce::MidiBuffer busy, bend, empty;
    busy.ensureSize(8192);
    bend.ensureSize(1024);
    for (int i = 0; i < 300; ++i)
        busy.addEvent(juce::MidiMessage::noteOn(1 + i % 16, 30 + i % 60, static_cast<juce::uint8>(1 + i % 127)), i % 256);
    for (int i = 0; i < 100; ++i)
        busy.addEvent(juce::MidiMessage::noteOff(1, 30 + i % 60), 100 + i);
    bend.addEvent(juce::MidiMessage::pitchWheel(1, 100), 3);
    bend.addEvent(juce::MidiMessage::controllerEvent(1, 1, 90), 4);
    bend.addEvent(juce::MidiMessage::controllerEvent(1, 64, 127), 5);
    const juce::MidiBuffer busyCopy(busy), bendCopy(bend);
    auto* preset = stereo->parameters.getParameter("322");
    auto* arp = stereo->parameters.getParameter("115");

    std::thread audio([&] {
        countAllocations = true;
        for (int round = 0; round < 3; ++round)
        {
            busy = busyCopy;
            bend = bendCopy;
            stereo->processBlock(small, busy);
            stereo->processBlock(big, bend);
            mono->processBlock(single, empty);
            // Host automation of "Preset" and of the arpeggiator arrives here.
            preset->setValueNotifyingHost(round == 1 ? 0.5f : 0.25f);
            arp->setValueNotifyingHost(round == 1 ? 1.0f : 0.0f);
            stereo->processBlock(small, empty);
        }
        countAllocations = false;
    });
    audio.join();
    EXPECT_EQ(allocationCount.load(), 0);
    EXPECT_TRUE(allFinite(big));
}

TEST(ProcessorRender, ParameterChangesFromOtherThreadsWhileBlocksRender)
{
    SineInstrument instrument;
    ASSERT_TRUE(instrument.ok);
    auto p = makeSounding(instrument);
    std::atomic<bool> running { true };
    std::atomic<bool> finite { true };

    std::thread audio([&] {
        juce::AudioBuffer<float> block(2, 480);
        juce::MidiBuffer midi;
        for (int i = 0; i < 600; ++i)
        {
            midi.clear();
            if (i % 10 == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 40 + i % 40, static_cast<juce::uint8>(100)), 0);
            if (i % 10 == 7)
                midi.addEvent(juce::MidiMessage::noteOff(1, 40 + (i - 7) % 40), 0);
            p->processBlock(block, midi);
            if (!allFinite(block))
                finite = false;
        }
        running = false;
    });
    std::thread controller([&] {
        std::mt19937 random(5);
        std::uniform_int_distribution<int> position(0, 179);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        const auto& params = p->getParameters();
        while (running)
            params[position(random)]->setValueNotifyingHost(value(random));
    });
    // The message thread meanwhile selects what "Preset" asked for.
    while (running)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    audio.join();
    controller.join();
    EXPECT_TRUE(finite.load());
}

TEST(ProcessorInstrument, ReplacingTheInstrumentAHundredTimesLeaksNothing)
{
    SineInstrument instrument;
    ASSERT_TRUE(instrument.ok);
    // A second kit of five zones beside the first one's single zone.
    std::string zones;
    for (int k = 0; k < 5; ++k)
        zones += sfzwriter::region("sample=tone.wav lokey=" + std::to_string(20 * k) + " hikey="
                                   + std::to_string(20 * k + 19) + " pitch_keycenter=69");
    ASSERT_TRUE(sfzwriter::writeText(instrument.tmp.path("five.sfz").toStdString(), zones));
    const juce::String kits[] = { instrument.sfz(), instrument.tmp.path("five.sfz") };

    // Once through before counting, so that what JUCE and the library set up
    // on first use is not taken for a leak.
    for (int round = 0; round < 2; ++round)
    {
        liveAllocations = 0;
        struct Counting
        {
            Counting() { countAllocations = true; }
            ~Counting() { countAllocations = false; }
        } counting;
        KorvaniAudioProcessor p;
        for (int i = 0; i < 100; ++i)
        {
            p.importInstrumentFile(kits[i % 2]);
            ASSERT_EQ(p.engine->regionCount, i % 2 == 0 ? 1 : 5);
        }
        // The last kit is still loaded when the processor goes away (before
        // the counting stops).
    }
    EXPECT_EQ(liveAllocations.load(), 0);
}

TEST(ProcessorRender, OddHostTemposKeepTheOutputFinite)
{
    struct Head : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm(bpm);
            return info;
        }
        double bpm = 120.0;
    };

    SineInstrument instrument;
    ASSERT_TRUE(instrument.ok);
    for (double bpm : { 0.0, -120.0, 1e-9, 1e9, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE(bpm);
        auto p = makeSounding(instrument);
        // Everything that follows the tempo: the arpeggiator, synced LFOs and
        // the delay.
        for (const char* id : { "115", "37", "46", "55", "117" })
            p->parameters.getParameter(id)->setValueNotifyingHost(1.0f);
        Head head;
        head.bpm = bpm;
        p->setPlayHead(&head);
        const auto out = render(*p, 2, 24000, { 512 }, 12000);
        EXPECT_TRUE(allFinite(out));
        p->setPlayHead(nullptr);
    }
}
