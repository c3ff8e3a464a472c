/*
 * Exercises Vorn's state chunks. getStateChunk writes a 40-byte header followed by either the
 * whole bank of kBankSize Patch records or only the current record. setStateChunk reads either
 * kind back and returns the program it names, or -1. Helpers build chunks from a filled engine,
 * rewrite header fields in place and reach records inside the bytes. With them the tests check
 * byte-for-byte round trips, which slots a single chunk writes, that refused chunks change
 * nothing, that header settings are not applied, and how records of an older version are
 * converted.
 */
#include "IoFixtures.h"
#include "StateChunk.h"
#include "Vorn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using iotest::Engine;

namespace
{
using Bytes = std::vector<uint8_t>;

// Reads a 32-bit field in host byte order through memcpy, so any offset works without aligned
// access.
int32_t le32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void putLe32(Bytes& b, size_t at, int32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}

// The bank's raw bytes, for comparing whole banks before and after a call.
Bytes bankBytes(const Vorn& v)
{
    const auto* p = reinterpret_cast<const uint8_t*>(v.bank);
    return Bytes(p, p + sizeof(Patch) * kBankSize);
}

// Without a caller buffer, getStateChunk fills the engine's chunkBuffer and returns the byte
// count, which bounds the copy.
Bytes chunkOf(Vorn& v, bool single)
{
    const int size = v.getStateChunk(single);
    return Bytes(v.chunkBuffer, v.chunkBuffer + size);
}

// Gives every record its own name, text, values and instrument.
void fillBank(Vorn& v, uint32_t seed)
{
    // A fixed seed makes each bank reproducible. The values lie in [0, 1), so every one is finite.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (int r = 0; r < kBankSize; ++r)
    {
        Patch& p = v.bank[r];
        // Zeroing first makes padding and string tails predictable, so byte comparisons of whole
        // records mean something.
        std::memset(&p, 0, sizeof(Patch));
        std::snprintf(p.name, sizeof(p.name), "Program %d", r);
        std::snprintf(p.description, sizeof(p.description), "Description of %u", static_cast<unsigned>(random()));
        for (int i = 0; i < kEngineIndexCount; ++i)
            p.values[i] = value(random);
        std::snprintf(p.sampleFolder, sizeof(p.sampleFolder), "C:\\Kits\\Set %d\\", r);
        std::snprintf(p.sampleFile, sizeof(p.sampleFile), "kit%d.sfz", r);
    }
}

// What applying a program does to the live values, for chunks that must
// come back unchanged.
void applyLiveValues(Vorn& v)
{
    // getStateChunk writes paramValues into the current record, as the 0.123 edit below shows.
    // Copying the record into them first keeps the chunk equal to the bank.
    std::memcpy(v.paramValues, v.bank[v.currentPatch].values, sizeof(v.paramValues));
}

// A whole-bank chunk of an older version with the given records.
Bytes olderChunk(int8_t version, int32_t recordCount, int32_t program)
{
    // Starts from a current-format chunk of a filled bank, then rewrites the version byte at
    // offset 24 and the record count at offset 4.
    Engine source;
    fillBank(*source, 7);
    source->currentPatch = program;
    applyLiveValues(*source);
    Bytes chunk = chunkOf(*source, false);
    chunk[24] = static_cast<uint8_t>(version);
    putLe32(chunk, 4, recordCount);
    return chunk;
}

Patch& recordIn(Bytes& chunk, int k)
{
    // Returns a reference into the chunk bytes, so edits through it change the chunk. Record k
    // starts at kChunkHeaderSize + k × sizeof(Patch).
    return *reinterpret_cast<Patch*>(chunk.data() + kChunkHeaderSize + k * sizeof(Patch));
}
} // namespace

TEST(IoStateChunkTest, NewInstanceWritesTheBankWithItsHeader)
{
    Engine engine;
    const Bytes chunk = chunkOf(*engine, false);
    // 40 header bytes plus 128 records of 12780 bytes: 40 + 1635840 = 1635880.
    ASSERT_EQ(chunk.size(), 1635880u);
    // These are the first six header words as a new instance writes them. Word 1 is the record
    // count and word 2 the program; the tests below rewrite them at offsets 4 and 8.
    const int32_t expected[] = { 337, 128, 0, 12, 2, 2 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(le32(chunk.data() + 4 * i), expected[i]) << i;
    // Byte 24 is the version. A chunk carrying 20 here is read as older and converted.
    EXPECT_EQ(chunk[24], 21);
    EXPECT_EQ(chunk[25] | chunk[26] | chunk[27], 0);
    EXPECT_EQ(le32(chunk.data() + 28), 0);
    EXPECT_EQ(le32(chunk.data() + 32), 20);
    EXPECT_EQ(le32(chunk.data() + 36), 0);
    EXPECT_EQ(std::memcmp(chunk.data() + 40, engine->bank, sizeof(Patch) * kBankSize), 0);
}

TEST(IoStateChunkTest, BankAndSingleChunksRoundTripByteForByte)
{
    Engine source;
    fillBank(*source, 1);
    source->currentPatch = 42;
    applyLiveValues(*source);
    source->paramValues[7] = 0.123f;   // an edit reaches the record
    const Bytes bank = chunkOf(*source, false);
    // Writing the chunk first stored the live edit into record 42.
    EXPECT_EQ(source->bank[42].values[7], 0.123f);

    Engine target;
    // The return value is the program the chunk names. reloadPending is set, so the next selection
    // of the same program reloads it.
    EXPECT_EQ(target->setStateChunk(bank.data(), static_cast<int>(bank.size()), false), 42);
    EXPECT_EQ(target->reloadPending, 1);
    EXPECT_EQ(std::memcmp(target->bank, bank.data() + 40, sizeof(Patch) * kBankSize), 0);
    target->currentPatch = 42;
    applyLiveValues(*target);
    // Given the same live values, the target writes back an identical chunk.
    EXPECT_EQ(chunkOf(*target, false), bank);

    // One record, into the slot it names, and through the caller's buffer.
    Bytes single(kSingleChunkSize);
    ASSERT_EQ(source->getStateChunk(true, single.data(), static_cast<int>(single.size())), kSingleChunkSize);
    // A caller buffer one byte short gets -1.
    EXPECT_EQ(source->getStateChunk(true, single.data(), kSingleChunkSize - 1), -1);
    EXPECT_EQ(le32(single.data() + 4), 1);
    Engine other;
    const Bytes before = bankBytes(*other);
    EXPECT_EQ(other->setStateChunk(single.data(), kSingleChunkSize, true), 42);
    EXPECT_EQ(other->currentPatch, 42);
    EXPECT_EQ(std::memcmp(&other->bank[42], single.data() + 40, sizeof(Patch)), 0);
    const Bytes after = bankBytes(*other);
    const size_t slot = 42 * sizeof(Patch);
    // These two comparisons cover every byte before slot 42 and every byte after it, so only that
    // record changed.
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + slot, before.begin()));
    EXPECT_TRUE(std::equal(after.begin() + slot + sizeof(Patch), after.end(), before.begin() + slot + sizeof(Patch)));
    applyLiveValues(*other);
    Bytes again(kSingleChunkSize);
    other->getStateChunk(true, again.data(), kSingleChunkSize);
    EXPECT_EQ(again, single);
}

TEST(IoStateChunkTest, SingleChunkWritesOnlyTheSlotItNames)
{
    Engine source;
    fillBank(*source, 3);
    source->currentPatch = 17;
    applyLiveValues(*source);
    const Bytes single = chunkOf(*source, true);
    // 40 header bytes plus one record of 12780 bytes.
    ASSERT_EQ(single.size(), 12820u);

    Engine target;
    fillBank(*target, 4);
    target->currentPatch = 9;
    const Patch keep = target->bank[16];
    EXPECT_EQ(target->setStateChunk(single.data(), static_cast<int>(single.size()), true), 17);
    EXPECT_EQ(target->currentPatch, 17);
    EXPECT_EQ(std::memcmp(&target->bank[17], &source->bank[17], sizeof(Patch)), 0);
    // Slot 16 is untouched, even though the target's bank was filled from a different seed.
    EXPECT_EQ(std::memcmp(&target->bank[16], &keep, sizeof(Patch)), 0);
}

TEST(IoStateChunkTest, RefusedChunksChangeNothing)
{
    Engine source;
    fillBank(*source, 5);
    source->currentPatch = 3;
    applyLiveValues(*source);
    const Bytes good = chunkOf(*source, false);
    auto with = [&](size_t at, int32_t value) {
        Bytes b = good;
        putLe32(b, at, value);
        return b;
    };
    struct Case
    {
        const char* what;
        Bytes chunk;
        bool single;
    };
    // Each case fails a size or header check. The total must cover the header and every record the
    // count claims; counts of 0, -1 or 129 and programs of -1 or 128 are refused.
    const Case cases[] = {
        { "empty", Bytes(), false },
        { "header only", Bytes(good.begin(), good.begin() + 40), false },
        { "bank one byte short", Bytes(good.begin(), good.end() - 1), false },
        { "single one byte short", Bytes(good.begin(), good.begin() + kSingleChunkSize - 1), true },
        { "no records", with(4, 0), false },
        { "too many records", with(4, 129), false },
        { "negative records", with(4, -1), true },
        { "program below 0", with(8, -1), false },
        { "program 128", with(8, 128), true },
    };
    Engine target;
    fillBank(*target, 6);
    target->currentPatch = 11;
    // folderFromFile is set so the checks can show that a refused chunk leaves it alone, while an
    // accepted older chunk clears it.
    target->folderFromFile = 1;
    const Bytes before = bankBytes(*target);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The empty case passes null rather than an empty vector's data pointer.
        EXPECT_EQ(target->setStateChunk(c.chunk.empty() ? nullptr : c.chunk.data(), static_cast<int>(c.chunk.size()), c.single), -1);
        EXPECT_EQ(bankBytes(*target), before);
        EXPECT_EQ(target->currentPatch, 11);
        EXPECT_EQ(target->reloadPending, 0);
        EXPECT_EQ(target->folderFromFile, 1);
    }
    // Random garbage of bank length: refused, or read into records that are
    // all terminated and finite.
    std::mt19937 random(99);
    for (int round = 0; round < 20; ++round)
    {
        Bytes garbage(good.size());
        for (auto& b : garbage)
            b = static_cast<uint8_t>(random());
        // Count 1 + round and program round stay valid, so the garbage passes the header checks.
        // It must be accepted and return round.
        garbage[4] = static_cast<uint8_t>(1 + round);
        garbage[5] = garbage[6] = garbage[7] = 0;
        garbage[8] = static_cast<uint8_t>(round);
        garbage[9] = garbage[10] = garbage[11] = 0;
        ASSERT_EQ(target->setStateChunk(garbage.data(), static_cast<int>(garbage.size()), false), round);
        // All 128 records, read or not, must end each text field with a zero byte and hold only
        // finite values.
        for (int r = 0; r < kBankSize; ++r)
        {
            const Patch& p = target->bank[r];
            ASSERT_EQ(p.name[sizeof(p.name) - 1], 0);
            ASSERT_EQ(p.description[sizeof(p.description) - 1], 0);
            ASSERT_EQ(p.sampleFolder[sizeof(p.sampleFolder) - 1], 0);
            ASSERT_EQ(p.sampleFile[sizeof(p.sampleFile) - 1], 0);
            for (float x : p.values)
                ASSERT_TRUE(std::isfinite(x));
        }
    }
}

TEST(IoStateChunkTest, HeaderSettingsAreNotApplied)
{
    Engine source;
    Bytes chunk = chunkOf(*source, false);
    // Writes 40, 12 and 12 into the header words at offsets 12, 16 and 20. The target still keeps
    // polyphony 12 and bend ranges of 2.
    putLe32(chunk, 12, 40);
    putLe32(chunk, 16, 12);
    putLe32(chunk, 20, 12);
    Engine target;
    ASSERT_EQ(target->setStateChunk(chunk.data(), static_cast<int>(chunk.size()), false), 0);
    EXPECT_EQ(target->bendRangeUp, 2);
    EXPECT_EQ(target->bendRangeDown, 2);
    EXPECT_EQ(target->polyphony, 12);
}

TEST(IoStateChunkTest, OlderBankRecordsAreConverted)
{
    // Version 20, five records, program 2.
    Bytes chunk = olderChunk(20, 5, 2);
    Patch& r0 = recordIn(chunk, 0);
    std::snprintf(r0.sampleFile, sizeof(r0.sampleFile), "C:\\Old\\Drums\\kit.sfz");
    r0.values[192] = 3.0f;      // "Volume"
    r0.values[128] = 22.0f;     // "Amp Env"
    r0.values[193] = 999.0f;    // no such destination: the row before (23)
    r0.values[129] = 7.0f;      // "Const", row 6
    r0.values[194] = NAN;       // becomes 0, id 0, row 0
    r0.values[125] = 5.0f;
    r0.values[126] = 5.0f;
    Patch& r1 = recordIn(chunk, 1);
    std::snprintf(r1.sampleFile, sizeof(r1.sampleFile), "a/b/c.sfz");
    r1.values[125] = 1.0f;
    r1.values[126] = 2.0f;
    Patch& r2 = recordIn(chunk, 2);
    r2.sampleFile[0] = 0;
    r2.sampleFolder[0] = 0;
    Patch& r6 = recordIn(chunk, 6);   // beyond the record count: left as stored
    r6.values[125] = 5.0f;
    r6.values[192] = 3.0f;
    std::snprintf(r6.sampleFile, sizeof(r6.sampleFile), "D:\\x\\y.sfz");

    Engine target;
    // The target's own sampleFolder, which records of the older chunk take over.
    std::snprintf(target->sampleFolder, sizeof(target->sampleFolder), "E:\\Banks\\Strings\\");
    target->folderFromFile = 1;
    ASSERT_EQ(target->setStateChunk(chunk.data(), static_cast<int>(chunk.size()), false), 2);
    const Patch* bank = target->bank;

    // Older file names keep only the part after the last slash or backslash, and a record that
    // names a file takes the target's folder.
    EXPECT_EQ(std::string(bank[0].sampleFile), "kit.sfz");
    EXPECT_EQ(std::string(bank[0].sampleFolder), "E:\\Banks\\Strings\\");
    EXPECT_EQ(std::string(bank[1].sampleFile), "c.sfz");
    EXPECT_EQ(std::string(bank[2].sampleFolder), "");
    EXPECT_EQ(std::string(bank[6].sampleFile), "D:\\x\\y.sfz");
    // Reading an older bank chunk clears folderFromFile.
    EXPECT_EQ(target->folderFromFile, 0);

    EXPECT_EQ(bank[0].values[192], 1.0f);
    EXPECT_EQ(bank[0].values[128], 1.0f);
    // Rows are stored as fractions whose divisor depends on the field: 23/31 at index 193, 6/23 at
    // index 129.
    EXPECT_EQ(bank[0].values[193], 23.0f / 31.0f);
    EXPECT_EQ(bank[0].values[129], 6.0f / 23.0f);
    EXPECT_EQ(bank[0].values[194], 0.0f);
    // Fields 125 and 126 are converted too: a pair of 5 and 5 gives 1 and 1, and 1 and 2 gives 0
    // and 0.4.
    EXPECT_EQ(bank[0].values[125], 1.0f);
    EXPECT_EQ(bank[0].values[126], 1.0f);
    EXPECT_EQ(bank[1].values[125], 0.0f);
    EXPECT_EQ(bank[1].values[126], 0.4f);
    // Record 6 lies beyond the count of 5, so it keeps its raw values and full path.
    EXPECT_EQ(bank[6].values[125], 5.0f);
    EXPECT_EQ(bank[6].values[192], 3.0f);

    struct Mode
    {
        float stored, converted;
    };
    // Each stored value of field 125 maps to a converted value of its own; 3 and 7 become 0.
    const Mode modes[] = { { 0, 0.801f }, { 2, 0.601f }, { 4, 0.401f }, { 5, 1.0f }, { 6, 0.201f }, { 3, 0.0f }, { 7, 0.0f } };
    for (const Mode& m : modes)
    {
        Bytes c = olderChunk(static_cast<int8_t>(0x80), 1, 0);   // a negative version is older too
        recordIn(c, 0).values[125] = m.stored;
        Engine e;
        ASSERT_EQ(e->setStateChunk(c.data(), static_cast<int>(c.size()), false), 0);
        EXPECT_EQ(e->bank[0].values[125], m.converted) << m.stored;
    }
}

TEST(IoStateChunkTest, OlderSingleRecordConvertsOnlyModulationIds)
{
    Engine source;
    fillBank(*source, 8);
    source->currentPatch = 4;
    Patch& p = source->bank[4];
    p.values[192] = 3.0f;
    p.values[128] = 22.0f;
    p.values[125] = 5.0f;
    p.values[126] = 5.0f;
    std::snprintf(p.sampleFile, sizeof(p.sampleFile), "C:\\x\\kit.sfz");
    applyLiveValues(*source);
    Bytes single = chunkOf(*source, true);
    // Marks the single chunk as version 20.
    single[24] = 20;

    Engine target;
    ASSERT_EQ(target->setStateChunk(single.data(), static_cast<int>(single.size()), true), 4);
    const Patch& r = target->bank[4];
    // A single older record has its ids at 192 and 128 converted, but keeps fields 125 and 126 and
    // its full path.
    EXPECT_EQ(r.values[192], 1.0f);
    EXPECT_EQ(r.values[128], 1.0f);
    EXPECT_EQ(r.values[125], 5.0f);
    EXPECT_EQ(r.values[126], 5.0f);
    EXPECT_EQ(std::string(r.sampleFile), "C:\\x\\kit.sfz");
}
