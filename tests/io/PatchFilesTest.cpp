/*
 * Tests saving and loading of patch (.fxp) and bank (.fxb) files through Vorn::loadSavePatchFile,
 * where the second argument chooses save and the third chooses bank. A save returns 0. A load
 * returns the program slot recorded in the file, and any failure returns -1. The tests check the
 * big-endian headers byte by byte and the round trip of the whole bank. They also check that
 * damaged files are refused with the bank untouched, that a failed save keeps the old file, and
 * how a sample folder is derived from the file path. Each save must follow makeCurrent, so the
 * live values written out match the record being compared.
 */
#include "IoFixtures.h"
#include "PatchFiles.h"
#include "StateChunk.h"
#include "Vorn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

using iotest::Engine;
using iotest::TempFolder;

namespace
{
using Bytes = std::vector<uint8_t>;

// A file that cannot be opened reads as an empty vector, so a missing file shows up as a size
// mismatch, not an exception.
Bytes readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates or truncates the file, so an empty vector leaves a zero-length file.
void writeAll(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads the most significant byte first; `at + 3` must lie inside `b`, since nothing checks the
// bounds.
uint32_t be32(const Bytes& b, size_t at)
{
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | uint32_t(b[at + 3]);
}

// Inverse of be32: for example, 0x3214 is written as bytes 00 00 32 14.
void putBe32(Bytes& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v >> 24);
    b[at + 1] = static_cast<uint8_t>(v >> 16);
    b[at + 2] = static_cast<uint8_t>(v >> 8);
    b[at + 3] = static_cast<uint8_t>(v);
}

// The four bytes at `at` as text, used for the magic tags such as "CcnK".
std::string text(const Bytes& b, size_t at)
{
    return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}

// Checks the half-open range [from, to).
bool allZero(const Bytes& b, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (b[i] != 0)
            return false;
    return true;
}

void nameProgram(Vorn& v, int program, const char* name)
{
    // snprintf cuts the name to the field's size and always ends it with a zero.
    std::snprintf(v.bank[program].name, sizeof(v.bank[program].name), "%s", name);
}

// Saving stores the live values of the current program; these tests keep
// them equal to the record so the records stay as written.
void makeCurrent(Vorn& v, int program)
{
    v.currentPatch = program;
    std::memcpy(v.paramValues, v.bank[program].values, sizeof(v.paramValues));
}
} // namespace

TEST(IoPatchFileTest, SavedFilesHaveTheBigEndianHeaders)
{
    TempFolder tmp;
    Engine engine;
    makeCurrent(*engine, 5);
    ASSERT_EQ(engine->loadSavePatchFile(tmp.path("p.fxp").c_str(), true, false), 0);
    ASSERT_EQ(engine->loadSavePatchFile(tmp.path("b.fxb").c_str(), true, true), 0);
    Bytes single(kSingleChunkSize), bank(kBankChunkSize);
    engine->getStateChunk(true, single.data(), kSingleChunkSize);
    engine->getStateChunk(false, bank.data(), kBankChunkSize);

    const Bytes fxp = readAll(tmp.path("p.fxp"));
    // 12880 is the 60-byte header plus the 12820-byte chunk whose size sits at offset 56 (0x3214);
    // the word at 4 counts the bytes after the first eight, 12880 - 8 = 12872 = 0x3248.
    ASSERT_EQ(fxp.size(), 12880u);
    EXPECT_EQ(text(fxp, 0), "CcnK");
    EXPECT_EQ(be32(fxp, 4), 0x3248u);
    EXPECT_EQ(text(fxp, 8), "FPCh");
    EXPECT_EQ(be32(fxp, 12), 1u);
    EXPECT_EQ(text(fxp, 16), "KRVN");
    EXPECT_EQ(be32(fxp, 20), 1u);
    EXPECT_EQ(be32(fxp, 24), 337u);
    EXPECT_TRUE(allZero(fxp, 28, 56));
    EXPECT_EQ(be32(fxp, 56), 0x3214u);
    // The chunk after the header must equal getStateChunk's single-program output byte for byte.
    EXPECT_EQ(Bytes(fxp.begin() + 60, fxp.end()), single);

    const Bytes fxb = readAll(tmp.path("b.fxb"));
    // 1636040 is the 160-byte header plus the chunk size stored at 156 (0x18F628 = 1635880); the
    // word at 4 is 1636040 - 8 = 0x18F6C0.
    ASSERT_EQ(fxb.size(), 1636040u);
    EXPECT_EQ(text(fxb, 0), "CcnK");
    EXPECT_EQ(be32(fxb, 4), 0x18F6C0u);
    EXPECT_EQ(text(fxb, 8), "FBCh");
    EXPECT_EQ(be32(fxb, 12), 1u);
    EXPECT_EQ(text(fxb, 16), "KRVN");
    EXPECT_EQ(be32(fxb, 20), 1u);
    EXPECT_EQ(be32(fxb, 24), 128u);
    EXPECT_TRUE(allZero(fxb, 28, 156));
    EXPECT_EQ(be32(fxb, 156), 0x18F628u);
    EXPECT_EQ(Bytes(fxb.begin() + 160, fxb.end()), bank);

    // No temporary file is left behind.
    EXPECT_FALSE(std::filesystem::exists(tmp.path("p.fxp") + kSaveTemporarySuffix));
}

TEST(IoPatchFileTest, PatchReturnsToTheSlotItWasSavedFrom)
{
    TempFolder tmp;
    Engine engine;
    nameProgram(*engine, 5, "Five");
    nameProgram(*engine, 9, "Nine");
    makeCurrent(*engine, 5);
    ASSERT_EQ(engine->loadSavePatchFile(tmp.path("five.fxp").c_str(), true, false), 0);

    nameProgram(*engine, 5, "Changed");
    makeCurrent(*engine, 9);
    // Loading goes back to slot 5, where the file was saved from, and overwrites its changed name;
    // slot 9 keeps its own name.
    EXPECT_EQ(engine->loadSavePatchFile(tmp.path("five.fxp").c_str(), false, false), 5);
    EXPECT_EQ(engine->currentPatch, 5);
    EXPECT_STREQ(engine->bank[5].name, "Five");
    EXPECT_STREQ(engine->bank[9].name, "Nine");
    EXPECT_EQ(engine->reloadPending, 1);
    EXPECT_EQ(engine->folderFromFile, 1);
    // The folder is the file path cut at its last dot, "five.fxp" becoming "five", in stored form
    // with a trailing separator.
    EXPECT_EQ(std::string(engine->sampleFolder), normalisePath(tmp.path("five"), true));
}

TEST(IoPatchFileTest, BankRoundTripsAndOnlyTheFxIdIsChecked)
{
    TempFolder tmp;
    Engine source;
    for (int p = 0; p < kBankSize; ++p)
        nameProgram(*source, p, ("P" + std::to_string(p)).c_str());
    makeCurrent(*source, 3);
    ASSERT_EQ(source->loadSavePatchFile(tmp.path("all.fxb").c_str(), true, true), 0);
    ASSERT_EQ(source->loadSavePatchFile(tmp.path("one.fxp").c_str(), true, false), 0);

    Engine target;
    // The load returns 3, the program that was current when the bank was saved.
    EXPECT_EQ(target->loadSavePatchFile(tmp.path("all.fxb").c_str(), false, true), 3);
    EXPECT_EQ(std::memcmp(target->bank, source->bank, sizeof(Patch) * kBankSize), 0);

    // A bank whose chunk size word says one record is still read whole.
    Bytes fxb = readAll(tmp.path("all.fxb"));
    // 12820 is the size of a single-program chunk; with this word changed and the magic at offset
    // 8 overwritten, the bank is still read whole, so neither is checked.
    putBe32(fxb, 156, 12820);
    std::memcpy(fxb.data() + 8, "XXXX", 4);
    writeAll(tmp.path("odd.fxb"), fxb);
    Engine third;
    EXPECT_EQ(third->loadSavePatchFile(tmp.path("odd.fxb").c_str(), false, true), 3);
    EXPECT_EQ(std::memcmp(third->bank, source->bank, sizeof(Patch) * kBankSize), 0);

    // A patch with the bank's magic but our fx ID is read as a patch.
    Bytes fxp = readAll(tmp.path("one.fxp"));
    // Tagged as a bank but loaded with the bank flag off, the file is still read as a patch and
    // lands in slot 3.
    std::memcpy(fxp.data() + 8, "FBCh", 4);
    writeAll(tmp.path("odd.fxp"), fxp);
    Engine fourth;
    EXPECT_EQ(fourth->loadSavePatchFile(tmp.path("odd.fxp").c_str(), false, false), 3);
    EXPECT_STREQ(fourth->bank[3].name, "P3");
}

TEST(IoPatchFileTest, DamagedFilesAreRefusedWithTheBankIntact)
{
    TempFolder tmp;
    Engine source;
    makeCurrent(*source, 2);
    ASSERT_EQ(source->loadSavePatchFile(tmp.path("ok.fxp").c_str(), true, false), 0);
    ASSERT_EQ(source->loadSavePatchFile(tmp.path("ok.fxb").c_str(), true, true), 0);
    const Bytes fxp = readAll(tmp.path("ok.fxp"));
    const Bytes fxb = readAll(tmp.path("ok.fxb"));

    // Takes the bytes by value, so each case gets its own changed copy and `fxp` stays intact.
    auto changed = [](Bytes b, size_t at, uint32_t value) {
        putBe32(b, at, value);
        return b;
    };
    Bytes foreign = fxp;
    std::memcpy(foreign.data() + 16, "ABCD", 4);
    struct Case
    {
        const char* what;
        Bytes file;
        bool bank;
    };
    // 59 bytes is one short of the 60-byte header, 12821 is one more than the chunk that follows,
    // and 0xFFFFFFFF is -1 when read as a signed size.
    const Case cases[] = {
        { "empty patch", Bytes(), false },
        { "patch header cut", Bytes(fxp.begin(), fxp.begin() + 59), false },
        { "patch chunk cut", Bytes(fxp.begin(), fxp.end() - 1), false },
        { "patch chunk size past the file", changed(fxp, 56, 12821), false },
        { "patch chunk size negative", changed(fxp, 56, 0xFFFFFFFFu), false },
        { "patch chunk too small for a record", changed(Bytes(fxp.begin(), fxp.end()), 56, 100), false },
        { "other fx ID", foreign, false },
        { "bank chunk cut", Bytes(fxb.begin(), fxb.end() - 1), true },
        { "bank header only", Bytes(fxb.begin(), fxb.begin() + 160), true },
        { "patch read as bank", fxp, true },
    };
    Engine target;
    for (int p = 0; p < kBankSize; ++p)
        nameProgram(*target, p, "Keep");
    target->currentPatch = 7;
    // Snapshot of the whole bank, taken after every slot is named "Keep", so each refused load can
    // be checked against it byte for byte.
    std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(target->bank),
                                reinterpret_cast<uint8_t*>(target->bank) + sizeof(Patch) * kBankSize);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        writeAll(tmp.path("bad.bin"), c.file);
        EXPECT_EQ(target->loadSavePatchFile(tmp.path("bad.bin").c_str(), false, c.bank), -1);
        EXPECT_EQ(std::memcmp(before.data(), target->bank, before.size()), 0);
        EXPECT_EQ(target->currentPatch, 7);
        // A refused load must not leave a reload pending.
        EXPECT_EQ(target->reloadPending, 0);
    }
    EXPECT_EQ(target->loadSavePatchFile(tmp.path("missing.fxp").c_str(), false, false), -1);
    tmp.makeFolder("folder.fxp");
    EXPECT_EQ(target->loadSavePatchFile(tmp.path("folder.fxp").c_str(), false, false), -1);
    // A path of 1008 characters and a null path are both refused without touching the file system.
    EXPECT_EQ(target->loadSavePatchFile(std::string(1008, 'a').c_str(), false, false), -1);
    EXPECT_EQ(target->loadSavePatchFile(nullptr, false, false), -1);
}

TEST(IoPatchFileTest, FailedSaveLeavesTheOldFile)
{
    TempFolder tmp;
    Engine engine;
    const Bytes old = { 'o', 'l', 'd' };
    writeAll(tmp.path("keep.fxb"), old);
    // The temporary file cannot be created where a folder of its name stands.
    tmp.makeFolder(std::string("keep.fxb") + kSaveTemporarySuffix);
    EXPECT_EQ(engine->loadSavePatchFile(tmp.path("keep.fxb").c_str(), true, true), -1);
    EXPECT_EQ(readAll(tmp.path("keep.fxb")), old);
    EXPECT_EQ(engine->loadSavePatchFile(tmp.path("no/such/folder/x.fxp").c_str(), true, false), -1);

    // A save that works replaces the old file.
    std::filesystem::remove(tmp.path(std::string("keep.fxb") + kSaveTemporarySuffix));
    EXPECT_EQ(engine->loadSavePatchFile(tmp.path("keep.fxb").c_str(), true, true), 0);
    EXPECT_EQ(readAll(tmp.path("keep.fxb")).size(), 1636040u);
}

TEST(IoPatchFileTest, SampleFolderComesFromTheFilePath)
{
    struct Case
    {
        const char* path;
        const char* folder;
    };
    // Separators become backslashes and a trailing one is added; a path with neither a dot nor a
    // separator, such as "x", comes back unchanged.
    const Case cases[] = {
        { "D:\\Sounds\\Strings.fxb", "D:\\Sounds\\Strings\\" },
        { "C:\\Banks\\Vol.2\\Pads.fxb", "C:\\Banks\\Vol.2\\Pads\\" },
        { "C:\\Banks\\Vol.2\\Pads", "C:\\Banks\\Vol\\" },   // cut at the last dot of the whole path
        { "/home/me/banks/Keys.fxp", "\\home\\me\\banks\\Keys\\" },
        { "x", "x" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(patchFileSampleFolder(c.path), c.folder) << c.path;

    // A folder too long for the engine is not cut: the engine keeps its own.
    TempFolder tmp;
    Engine engine;
    // The nested folders make the derived sample folder longer than the engine is expected to
    // take.
    const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e');
    tmp.makeFolder(deep);
    makeCurrent(*engine, 0);
    const std::string path = tmp.path(deep + "/bank.fxb");
    ASSERT_EQ(engine->loadSavePatchFile(path.c_str(), true, true), 0);
    // Seeding a known value shows that a successful load, which still returns 0, left sampleFolder
    // alone.
    std::snprintf(engine->sampleFolder, sizeof(engine->sampleFolder), "E:\\Before\\");
    EXPECT_EQ(engine->loadSavePatchFile(path.c_str(), false, true), 0);
    EXPECT_STREQ(engine->sampleFolder, "E:\\Before\\");
}
