// Patch (".fxp") and bank (".fxb") files.
#include "PatchFiles.h"

#include "../../engine/Vorn.h"
#include "FileSystem.h"
#include "InstrumentImport.h"
#include "StateChunk.h"

#include <cstring>
#include <memory>
#include <new>

namespace
{
// Stores value most significant byte first; a negative value goes in as its two's-complement bit
// pattern, so 0x01020304 becomes bytes 01 02 03 04.
void putBe32(uint8_t* p, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Reads four big-endian bytes as a signed 32-bit value, widened to 64 bits so the size test in
// loadFile cannot overflow; FF FF FF FF gives -1, which that test refuses.
int64_t getBe32(const uint8_t* p)
{
    return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16)
                                | (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]));
}

void putId(uint8_t* p, const char* id)
{
    std::memcpy(p, id, 4);
}

// Deleter that lets every early return in loadFile and saveFile close its file.
struct FileCloser
{
    void operator()(std::FILE* f) const
    {
        if (f != nullptr)
            std::fclose(f);
    }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Returns -1 when the file cannot be opened, is too short or carries a foreign ID, else whatever
// readStateChunk returns.
int loadFile(Vorn& engine, const std::string& path, bool bank)
{
    FileHandle file(platform::openForReading(path));
    if (!file)
        return -1;

    // The folder is taken from the path as soon as the file opens. A folder
    // that does not fit is not cut short: the engine keeps the one it has.
    engine.folderFromFile = 1;
    copyToField(engine.sampleFolder, sizeof(engine.sampleFolder), patchFileSampleFolder(path));

    const int64_t fileSize = platform::fileSize(file.get());
    const int headerSize = bank ? kFxbHeaderSize : kFxpHeaderSize;
    // Sized for the larger bank header so either kind fits.
    uint8_t header[kFxbHeaderSize] = {};
    if (fileSize < headerSize || std::fread(header, 1, static_cast<size_t>(headerSize), file.get()) != size_t(headerSize))
        return -1;
    if (std::memcmp(header + 16, kFxId, 4) != 0)
        return -1;

    // A bank always carries a whole-bank chunk; a patch says how long its
    // chunk is, and that must be in the file.
    const int64_t chunkSize = bank ? kBankChunkSize : getBe32(header + 56);
    // The chunk must fit in the bytes after the header: a 100-byte patch file allows at most 40.
    if (chunkSize <= 0 || chunkSize > fileSize - headerSize)
        return -1;

    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[static_cast<size_t>(chunkSize)]);
    if (!chunk || std::fread(chunk.get(), 1, static_cast<size_t>(chunkSize), file.get()) != size_t(chunkSize))
        return -1;
    // The file is closed before the chunk is parsed.
    file.reset();
    return readStateChunk(engine, chunk.get(), chunkSize, !bank);
}

// Returns 0 on success and -1 on any failure, with the target left as it was.
int saveFile(Vorn& engine, const std::string& path, bool bank)
{
    // The old file is replaced only by a complete new one: the data goes to a
    // temporary file next to it first.
    const std::string temporary = path + kSaveTemporarySuffix;
    FileHandle file(platform::openForWriting(temporary));
    if (!file)
        return -1;

    const int headerSize = bank ? kFxbHeaderSize : kFxpHeaderSize;
    const int fileSize = bank ? kFxbFileSize : kFxpFileSize;
    // The trailing () zero-fills the buffer, so header fields not set below and any room after the
    // chunk are written as zeros.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(fileSize)]());
    if (!bytes)
    {
        file.reset();
        platform::removeFile(temporary);
        return -1;
    }
    uint8_t* header = bytes.get();
    // The chunk goes straight after the header; the header is filled in afterwards because two of
    // its fields need chunkSize.
    const int chunkSize = buildStateChunk(engine, !bank, header + headerSize);

    putId(header + 0, "CcnK");
    // Counts every byte after the ID and this size field, hence the minus 8.
    putBe32(header + 4, chunkSize + headerSize - 8);
    putId(header + 8, bank ? "FBCh" : "FPCh");
    putBe32(header + 12, 1);
    putId(header + 16, kFxId);
    putBe32(header + 20, 1);
    putBe32(header + 24, bank ? kBankSize : kEngineIndexCount);
    // The header's last four bytes; for a patch that is offset 56, the one loadFile reads.
    putBe32(header + headerSize - 4, chunkSize);

    bool written = std::fwrite(bytes.get(), 1, static_cast<size_t>(fileSize), file.get()) == size_t(fileSize);
    // Flush and close results are folded in, so a failure in any step counts.
    written = std::fflush(file.get()) == 0 && written;
    written = std::fclose(file.release()) == 0 && written;
    if (written)
    {
        FileHandle check(platform::openForReading(temporary));
        written = check && platform::fileSize(check.get()) == fileSize;
    }
    if (!written || !platform::replaceFile(temporary, path))
    {
        platform::removeFile(temporary);
        return -1;
    }
    return 0;
}
} // namespace

// The dot may lie in a folder name: D:\v1.2\Bank gives D:\v1\.
std::string patchFileSampleFolder(const std::string& path)
{
    std::string folder = path;
    const size_t dot = folder.find_last_of('.');
    if (dot != std::string::npos)
        folder.resize(dot);
    return normalisePath(folder, true);
}

int Vorn::loadSavePatchFile(const char* path, bool save, bool bank)
{
    if (path == nullptr)
        return -1;
    const std::string text = fieldText(path, kMaxDialogPath + 1);
    if (text.empty() || text.size() > kMaxDialogPath)
        return -1;
    // Held for the whole load or save, so it never overlaps an instrument swap.
    std::lock_guard<std::mutex> guard(instrumentLock);
    return save ? saveFile(*this, text, bank) : loadFile(*this, text, bank);
}
