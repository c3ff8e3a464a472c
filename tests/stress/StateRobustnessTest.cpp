// Host state and patch/bank files from outside: truncated, oversized and
// random chunks and files change nothing (the bank stays byte-identical and
// the instance keeps playing), and a state saved by one instance restores
// the same sound in another.
#include "StressSupport.h"

#include "PatchFiles.h"
#include "StateChunk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{
std::vector<uint8_t> bankBytes(const KorvaniAudioProcessor& p)
{
    const auto* b = reinterpret_cast<const uint8_t*>(p.engine->bank);
    return std::vector<uint8_t>(b, b + sizeof(Patch) * kBankSize);
}

void putLe32(std::vector<uint8_t>& b, size_t at, int32_t v)
{
    for (int k = 0; k < 4; ++k)
        b[at + size_t(k)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k));
}

void putBe32(std::vector<uint8_t>& b, size_t at, int32_t v)
{
    for (int k = 0; k < 4; ++k)
        b[at + size_t(k)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (24 - 8 * k));
}

std::vector<uint8_t> readAll(const juce::String& path)
{
    juce::MemoryBlock m;
    juce::File(path).loadFileAsData(m);
    const auto* d = static_cast<const uint8_t*>(m.getData());
    return std::vector<uint8_t>(d, d + m.getSize());
}

void writeAll(const juce::String& path, const std::vector<uint8_t>& bytes)
{
    juce::File(path).replaceWithData(bytes.data(), bytes.size());
}

// A processor with an instrument, some edited values and a bank whose
// records differ, so that any stray write shows.
struct Fixture
{
    Fixture()
    {
        platform::setErrorHandler([](const std::string&, const std::string&) {});
        p = stress::makeSounding(instruments.one(), 48000.0, 512);
        for (int k = 0; k < kBankSize; k += 5)
            std::snprintf(p->engine->bank[k].name, sizeof(Patch::name), "Keep %d", k);
        p->setCurrentProgram(4);
        p->importInstrumentFile(instruments.one());   // program 4 names it now
        stress::setIndex(*p, 28, 0.4f);
        stress::setIndex(*p, stress::kVolume, 0.6f);
        // Store the edits once, so that the reference bank already holds them.
        juce::MemoryBlock ignored;
        p->getStateInformation(ignored);
    }
    ~Fixture() { platform::setErrorHandler({}); }

    // Nothing changed, and a note still sounds.
    void expectUntouched(const std::vector<uint8_t>& bank, const char* what)
    {
        EXPECT_TRUE(bankBytes(*p) == bank) << what << ": the bank changed";
        EXPECT_EQ(p->getCurrentProgram(), 4) << what;
        EXPECT_EQ(p->bankChanged.exchange(0), 0) << what << ": bankChanged raised";
        EXPECT_GT(stress::renderChecked(*p, 4800, 512, { 69 }), 0.01f) << what << ": the instance fell silent";
    }

    stress::Instruments instruments;
    stress::TempFolder tmp;
    std::unique_ptr<KorvaniAudioProcessor> p;
};
} // namespace

TEST(StateRobustness, BrokenChunksChangeNothing)
{
    Fixture f;
    ASSERT_TRUE(f.instruments.ok);
    juce::MemoryBlock state;
    f.p->getStateInformation(state);
    const auto* s = static_cast<const uint8_t*>(state.getData());
    const std::vector<uint8_t> good(s, s + state.getSize());
    ASSERT_EQ(good.size(), size_t(kBankChunkSize));
    const auto bank = bankBytes(*f.p);
    f.p->bankChanged = 0;

    std::vector<std::pair<std::string, std::vector<uint8_t>>> chunks;
    // Truncated: inside the header, at the header, one record, one byte short.
    for (size_t n : { size_t(1), size_t(39), size_t(40), size_t(kSingleChunkSize), size_t(kBankChunkSize - 1) })
        chunks.push_back({ "truncated to " + std::to_string(n), std::vector<uint8_t>(good.begin(), good.begin() + long(n)) });
    // Counts and indices beyond the bank, in a chunk of full length.
    for (auto [at, value] : std::vector<std::pair<size_t, int32_t>> {
             { 4, 0 }, { 4, 129 }, { 4, 0x7FFFFFFF }, { 4, -1 }, { 8, 128 }, { 8, -1 }, { 8, 0x40000000 } })
    {
        auto bad = good;
        putLe32(bad, at, value);
        chunks.push_back({ "header word " + std::to_string(at) + " = " + std::to_string(value), bad });
    }
    // Random bytes of the lengths that matter.
    std::mt19937 rng(13);
    for (size_t n : { size_t(40), size_t(kSingleChunkSize), size_t(kBankChunkSize) })
    {
        std::vector<uint8_t> noise(n);
        for (auto& b : noise)
            b = static_cast<uint8_t>(rng());
        putLe32(noise, 4, 200 + static_cast<int32_t>(rng() % 1000));   // a count no bank has
        chunks.push_back({ "random " + std::to_string(n), noise });
    }

    for (const auto& [what, bytes] : chunks)
    {
        f.p->setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
        f.expectUntouched(bank, what.c_str());
    }
}

TEST(StateRobustness, RandomRecordsInAValidHeaderAreMadeSafe)
{
    Fixture f;
    ASSERT_TRUE(f.instruments.ok);
    juce::MemoryBlock state;
    f.p->getStateInformation(state);
    std::vector<uint8_t> chunk(static_cast<const uint8_t*>(state.getData()),
                               static_cast<const uint8_t*>(state.getData()) + state.getSize());
    // Random records behind a header the engine accepts: texts without end,
    // NaN and huge values, names of files that are nowhere.
    std::mt19937 rng(29);
    for (size_t i = kChunkHeaderSize; i < chunk.size(); ++i)
        chunk[i] = static_cast<uint8_t>(rng());
    f.p->setStateInformation(chunk.data(), static_cast<int>(chunk.size()));
    for (int k = 0; k < kBankSize; ++k)
    {
        const Patch& r = f.p->engine->bank[k];
        ASSERT_NE(std::memchr(r.name, 0, sizeof(r.name)), nullptr);
        ASSERT_NE(std::memchr(r.sampleFolder, 0, sizeof(r.sampleFolder)), nullptr);
        ASSERT_NE(std::memchr(r.sampleFile, 0, sizeof(r.sampleFile)), nullptr);
        for (float v : r.values)
            ASSERT_TRUE(std::isfinite(v));
    }
    // Whatever those values do to the sound, it stays finite and bounded.
    for (int program : { 0, 63, 127 })
    {
        f.p->setCurrentProgram(program);
        EXPECT_GE(stress::renderChecked(*f.p, 9600, 256), 0.0f) << "program " << program;
    }
}

TEST(StateRobustness, BrokenPatchAndBankFilesChangeNothing)
{
    Fixture f;
    ASSERT_TRUE(f.instruments.ok);
    const juce::String fxp = f.tmp.path("good.fxp"), fxb = f.tmp.path("good.fxb");
    ASSERT_TRUE(f.p->savePatchFile(fxp));
    ASSERT_TRUE(f.p->saveBankFile(fxb));
    const auto goodFxp = readAll(fxp), goodFxb = readAll(fxb);
    ASSERT_EQ(goodFxp.size(), size_t(kFxpFileSize));
    ASSERT_EQ(goodFxb.size(), size_t(kFxbFileSize));
    const auto bank = bankBytes(*f.p);
    f.p->bankChanged = 0;

    struct BadFile
    {
        std::string what;
        bool isBank;
        std::vector<uint8_t> bytes;
    };
    std::vector<BadFile> files;
    for (size_t n : { size_t(0), size_t(59), size_t(60), size_t(kFxpFileSize - 1) })
        files.push_back({ "patch truncated to " + std::to_string(n), false,
                          std::vector<uint8_t>(goodFxp.begin(), goodFxp.begin() + long(n)) });
    for (size_t n : { size_t(159), size_t(160), size_t(kFxbFileSize / 2), size_t(kFxbFileSize - 1) })
        files.push_back({ "bank truncated to " + std::to_string(n), true,
                          std::vector<uint8_t>(goodFxb.begin(), goodFxb.begin() + long(n)) });
    {
        auto bad = goodFxp;
        putBe32(bad, 56, kSingleChunkSize + 1000);   // chunk size beyond the file
        files.push_back({ "patch chunk size beyond the file", false, bad });
        putBe32(bad, 56, -5);
        files.push_back({ "negative patch chunk size", false, bad });
        bad = goodFxp;
        bad[16] = 'X';
        files.push_back({ "another fx ID", false, bad });
        bad = goodFxp;
        putLe32(bad, kFxpHeaderSize + 8, 300);   // program index in the chunk
        files.push_back({ "patch naming program 300", false, bad });
        bad = goodFxb;
        putLe32(bad, kFxbHeaderSize + 4, 129);   // record count in the chunk
        files.push_back({ "bank of 129 records", true, bad });
    }
    std::mt19937 rng(31);
    for (bool isBank : { false, true })
    {
        std::vector<uint8_t> noise(isBank ? goodFxb.size() : goodFxp.size());
        for (auto& b : noise)
            b = static_cast<uint8_t>(rng());
        files.push_back({ isBank ? "random bank" : "random patch", isBank, noise });
    }

    const juce::String path = f.tmp.path("bad.fxp");
    for (const auto& bad : files)
    {
        writeAll(path, bad.bytes);
        EXPECT_FALSE(bad.isBank ? f.p->loadBankFile(path) : f.p->loadPatchFile(path)) << bad.what;
        f.expectUntouched(bank, bad.what.c_str());
    }
    // A file that is not there at all.
    EXPECT_FALSE(f.p->loadPatchFile(f.tmp.path("missing.fxp")));
    f.expectUntouched(bank, "missing file");
}

TEST(StateRobustness, AStateRestoresTheSameSoundInAnotherInstance)
{
    stress::Instruments instruments;
    ASSERT_TRUE(instruments.ok);
    platform::setErrorHandler([](const std::string&, const std::string&) {});

    auto first = stress::makeSounding(instruments.two(), 48000.0, 512);
    first->setCurrentProgram(9);
    first->importInstrumentFile(instruments.two());
    stress::everythingOn(*first);
    stress::setIndex(*first, stress::kArpOn, 0.0f);   // plain notes, so both start alike
    juce::MemoryBlock state;
    first->getStateInformation(state);

    auto second = std::make_unique<KorvaniAudioProcessor>();
    second->prepareToPlay(48000.0, 512);
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(second->getCurrentProgram(), 9);
    EXPECT_GT(second->engine->regionCount, 0);

    // The restored instance starts from a reset; so does the first one.
    first->setCurrentProgram(9);
    second->setCurrentProgram(9);
    auto renderFresh = [](KorvaniAudioProcessor& p) {
        platform::seedRand15(99);
        p.engine->reset();
        juce::AudioBuffer<float> out(2, 24000);
        juce::MidiBuffer midi;
        for (int note : { 50, 62, 77 })
            midi.addEvent(juce::MidiMessage::noteOn(1, note, static_cast<juce::uint8>(90)), 0);
        p.processBlock(out, midi);
        return out;
    };
    const auto a = renderFresh(*first);
    const auto b = renderFresh(*second);
    ASSERT_GT(a.getMagnitude(0, 24000), 0.01f);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(std::memcmp(a.getReadPointer(c), b.getReadPointer(c), sizeof(float) * 24000), 0) << "channel " << c;
    platform::setErrorHandler({});
}
