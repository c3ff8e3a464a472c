// Program records, the "Init Patch" template and the bank order.
#include "InitPatch.h"
#include "Patch.h"
#include "Vorn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
std::unique_ptr<Patch> namedPatch(const char* name)
{
    auto patch = std::make_unique<Patch>();
    std::memset(patch.get(), 0, sizeof(Patch));
    std::strncpy(patch->name, name, sizeof(patch->name) - 1);
    return patch;
}

bool allZero(const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}
} // namespace

TEST(PatchRecord, LayoutIsTheStoredFormat)
{
    // These checks pin the stored byte layout: name takes 32 bytes, description 480, values 2048
    // (512 floats), reserved 9000, sampleFolder 1000 and sampleFile 220. 1635840 / 12780 = 128, so
    // the bank size must stay 128 records.
    EXPECT_EQ(sizeof(Patch), 12780u);
    EXPECT_EQ(offsetof(Patch, name), 0u);
    EXPECT_EQ(offsetof(Patch, description), 32u);
    EXPECT_EQ(offsetof(Patch, values), 512u);
    EXPECT_EQ(offsetof(Patch, reserved), 2560u);
    EXPECT_EQ(offsetof(Patch, sampleFolder), 11560u);
    EXPECT_EQ(offsetof(Patch, sampleFile), 12560u);
    EXPECT_EQ(sizeof(Patch) * kBankSize, 1635840u);
}

TEST(PatchRecord, InitTemplateHoldsExactlyItsValues)
{
    // expected starts all zero, so every engine index not listed in a group must be exactly 0 in
    // the template.
    struct Group { float value; std::vector<int> indices; };
    std::vector<int> halves = { 1, 2, 6, 7, 16, 31, 34, 35, 43, 44, 52, 53, 58, 72, 73, 88, 89, 99,
                                102, 103, 104, 105, 107, 108, 109, 110, 288 };
    // Indices 161 to 191 inclusive add 31 more slots at 0.5.
    for (int i = 161; i <= 191; ++i)
        halves.push_back(i);
    const Group groups[] = {
        { 0.5f, halves },
        { 1.0f, { 20, 24, 28, 83, 98, 100, 114 } },
        { 0.505f, { 19, 81, 86, 94 } },
        { 0.495f, { 23 } },
        { float(2.0 / 3.0), { 33, 42, 51 } },
        { 0.65f, { 71 } },
        { 0.365001f, { 74 } },
        { 0.515f, { 90 } },
        { 0.51f, { 92 } },
        { 0.58f, { 93 } },
        { 1.000001f, { 128, 160 } },
        { 3.000001f, { 192 } },
        { 0.007815f, { 256, 258, 260 } },
        { 0.01f, { 262 } },
        { 0.230003f, { 320 } },
        { 0.140001f, { 321 } },
    };
    float expected[512] = {};
    for (const auto& group : groups)
        for (int index : group.indices)
            expected[index] = group.value;
    for (int i = 0; i < 512; ++i)
        EXPECT_EQ(initPatchTemplate.values[i], expected[i]) << "engine index " << i;

    EXPECT_STREQ(initPatchTemplate.name, "Init Patch");
    // "Init Patch" is 10 characters, so from its terminator at offset 10 to the end of the array
    // every byte must be zero.
    EXPECT_TRUE(allZero(initPatchTemplate.name + 10, sizeof(initPatchTemplate.name) - 10));
    EXPECT_TRUE(allZero(initPatchTemplate.description, sizeof(initPatchTemplate.description)));
    EXPECT_TRUE(allZero(initPatchTemplate.reserved, sizeof(initPatchTemplate.reserved)));
    EXPECT_TRUE(allZero(initPatchTemplate.sampleFolder, sizeof(initPatchTemplate.sampleFolder)));
    EXPECT_TRUE(allZero(initPatchTemplate.sampleFile, sizeof(initPatchTemplate.sampleFile)));
}

TEST(PatchRecord, FreshBankIs128IdenticalInitPatches)
{
    Vorn engine;
    const Patch* bank = engine.bank;
    for (int r = 0; r < kBankSize; ++r)
    {
        const Patch& patch = bank[r];
        EXPECT_STREQ(patch.name, "Init Patch");
        // Each fresh record stores 0 to 5 in values 323 to 328. The template has zero there, as
        // the first test shows.
        for (int slot = 0; slot < 6; ++slot)
            EXPECT_EQ(patch.values[323 + slot], float(slot));
        EXPECT_EQ(patch.sampleFile[0], 0);
        EXPECT_EQ(patch.sampleFolder[0], 0);
        EXPECT_TRUE(allZero(patch.reserved, sizeof(patch.reserved)));
        // memcmp covers the whole record, reserved bytes included, so all 128 records must be
        // byte-identical to the first.
        EXPECT_EQ(std::memcmp(&patch, &bank[0], sizeof(Patch)), 0) << "record " << r;
    }
    // Everything but the effect-order slots is the template's.
    Patch copy;
    std::memcpy(&copy, &bank[0], sizeof(Patch));
    // Clearing the six order slots back to zero should leave a record equal to the template byte
    // for byte.
    for (int slot = 323; slot <= 328; ++slot)
        copy.values[slot] = 0.0f;
    EXPECT_EQ(std::memcmp(&copy, &initPatchTemplate, sizeof(Patch)), 0);
}

TEST(PatchRecord, CompareNamesCases)
{
    // expected is the exact return value. A name starting with '-' against one that does not gives
    // 100 or -100. Otherwise only -1, 0 or 1 appear.
    struct Case { const char* a; const char* b; int expected; };
    const Case cases[] = {
        { "-Init", "Bass", 100 },
        { "Bass", "-Init", -100 },
        { "Init Patch", "Init Patch", 0 },
        { "Init Patch", "Init Patch 2", -1 },
        { "Init Patch 2", "Init Patch", 1 },
        { "Bass", "bass", -1 },
        { "\xe9t\xe9", "zoo", 1 },   // bytes compare unsigned
        { "-a", "-b", -1 },          // two dashed names keep a consistent order
        { "-b", "-a", 1 },
        { "-a", "-a", 0 },
        { "", "A", -1 },
    };
    for (const auto& c : cases)
    {
        auto a = namedPatch(c.a);
        auto b = namedPatch(c.b);
        // The streamed pair of names identifies which case failed.
        EXPECT_EQ(comparePatchNames(a.get(), b.get()), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
    }
}

TEST(PatchRecord, CompareNamesStopsAtTheEndOfUnterminatedNames)
{
    auto a = namedPatch("");
    auto b = namedPatch("");
    // Both names fill the whole array with 'x' and have no terminator. The descriptions that
    // follow them differ, so a result of 0 shows the comparison reads no further than
    // sizeof(name).
    std::memset(a->name, 'x', sizeof(a->name));
    std::memset(b->name, 'x', sizeof(b->name));
    std::memset(a->description, 'a', sizeof(a->description));
    std::memset(b->description, 'b', sizeof(b->description));
    EXPECT_EQ(comparePatchNames(a.get(), b.get()), 0);
}

TEST(PatchRecord, SortedBankPutsDashedNamesLastInOrder)
{
    const char* names[] = { "-b", "Pad", "-a", "Bass 2", "Bass", "-c", "Arp", "Bass" };
    std::vector<Patch> bank(std::size(names));
    for (size_t i = 0; i < bank.size(); ++i)
    {
        std::memset(&bank[i], 0, sizeof(Patch));
        std::strncpy(bank[i].name, names[i], sizeof(bank[i].name) - 1);
        // values[0] keeps the record's original index, so after sorting each name can be checked
        // against the content it started with.
        bank[i].values[0] = float(i); // content travels with its name
    }
    // qsort is not stable. The two "Bass" records may swap, but their names are equal, so both the
    // order check and the index check still pass.
    std::qsort(bank.data(), bank.size(), sizeof(Patch), comparePatchNames);

    const std::vector<std::string> expected = { "Arp", "Bass", "Bass", "Bass 2", "Pad", "-a", "-b", "-c" };
    std::vector<std::string> sorted;
    for (const auto& patch : bank)
    {
        sorted.emplace_back(patch.name);
        EXPECT_STREQ(names[size_t(patch.values[0])], patch.name);
    }
    EXPECT_EQ(sorted, expected);
}
