// Instrument loading: zone ownership, path helpers, the sample-file search and
// the engine operations that swap an instrument in.
#include "InstrumentImport.h"

#include "../../engine/Vorn.h"
#include "ErrorBox.h"
#include "FileSystem.h"
#include "Memory.h"
#include "Wait.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

// ---- zone ownership ----

InstrumentData::~InstrumentData()
{
    release();
}

bool InstrumentData::allocate(int n)
{
    release();
    if (n <= 0)
        return true;
    regions = new (std::nothrow) Region[static_cast<size_t>(n)];
    if (regions == nullptr)
        return false;
    capacity = n;
    return true;
}

Region* InstrumentData::next()
{
    if (regions == nullptr || count >= capacity)
        return nullptr;
    Region* r = &regions[count++];
    *r = Region {};
    return r;
}

void InstrumentData::release()
{
    delete[] regions;
    regions = nullptr;
    count = 0;
    capacity = 0;
    rexSliceCount = -1;
    std::memset(keyMap, 0, sizeof(keyMap));
}

void adoptSamples(Region& r, float* data)
{
    r.sampleData.reset(data);
    r.samples = data;
}

void markRegionKeys(uint8_t* keyMap, const Region& r)
{
    const int lo = std::clamp(static_cast<int>(r.loKey) - 24, 0, kKeyMapSize - 1);
    const int hi = std::clamp(static_cast<int>(r.hiKey) - 24, 0, kKeyMapSize - 1);
    for (int k = lo; k <= hi; ++k)
        keyMap[k] = 1;
}

// ---- path helpers ----

namespace
{
bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

size_t lastSeparator(const std::string& path)
{
    return path.find_last_of("\\/");
}

std::string upperCase(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}
} // namespace

std::string folderOfPath(const std::string& path)
{
    const size_t cut = lastSeparator(path);
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string fileNameOfPath(const std::string& path, bool keepExtension)
{
    if (path.empty())
        return "---";
    const size_t cut = lastSeparator(path);
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (!keepExtension)
    {
        const size_t dot = name.find_last_of('.');
        if (dot != std::string::npos)
            name.resize(dot);
    }
    return name;
}

std::string normalisePath(const std::string& path, bool appendSeparator)
{
    std::string result = path;
    std::replace(result.begin(), result.end(), '/', '\\');
    if (appendSeparator && result.size() >= 2 && result.back() != '\\')
        result += '\\';
    return result;
}

InstrumentKind instrumentKindOfName(const std::string& fileName)
{
    const std::string upper = upperCase(fileName);
    if (upper.find(".REX") != std::string::npos || upper.find(".RX2") != std::string::npos
        || upper.find(".RCY") != std::string::npos)
        return InstrumentKind::rex;
    if (upper.find(".SFZ") != std::string::npos)
        return InstrumentKind::sfz;
    return InstrumentKind::none;
}

std::string fieldText(const char* field, size_t capacity)
{
    if (field == nullptr)
        return {};
    size_t length = 0;
    while (length < capacity && field[length] != 0)
        ++length;
    return std::string(field, length);
}

bool copyToField(char* field, size_t capacity, const std::string& text)
{
    if (text.size() + 1 > capacity || text.find('\0') != std::string::npos)
        return false;
    std::memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

void showFileNotFound(const std::string& text)
{
    platform::showError("Error", "File not found (" + text + ")");
}

void showPathTooLong(const std::string& path)
{
    platform::showError("Error", "Path too long (" + path + ")");
}

void showUnreadableSample(const std::string& path)
{
    platform::showError("Error", "Cannot read the sample file (" + path + ")");
}

void showInstrumentCut(const std::string& path)
{
    platform::showError("Error", "Only the first 1,000,000 bytes of the instrument file were read (" + path + ")");
}

// ---- sample-file search ----

namespace
{
// The folder above a folder text: one trailing backslash removed, then cut
// at the last remaining separator. False when there is none.
bool parentFolder(const std::string& folder, std::string& parent)
{
    std::string text = folder;
    if (!text.empty() && isSeparator(text.back()))
        text.pop_back();
    const size_t cut = lastSeparator(text);
    if (cut == std::string::npos)
        return false;
    parent = text.substr(0, cut);
    return true;
}
} // namespace

std::FILE* findSampleFile(const std::string& folder, const std::string& file, std::string& foundFolder,
                          platform::FolderListings* folders)
{
    // 1. The stored folder. A name that exists there ends the search, also
    //    when it is a folder or cannot be opened.
    const std::string stored = folder + file;
    if (platform::pathExists(stored, folders))
    {
        foundFolder = folder;
        return platform::openForReading(stored, folders);
    }

    // 2. The parent.
    if (folder.size() <= 1)
        return nullptr;
    std::string parent;
    if (!parentFolder(folder, parent))
        return nullptr;
    if (std::FILE* f = platform::openForReading(parent + "\\" + file, folders))
    {
        foundFolder = parent + "\\";
        return f;
    }

    // 3. Every sub-folder of the parent; a short parent (a drive or the root)
    //    is not searched, and then the grandparent is not tried either.
    if (parent.size() < 6 || !platform::pathExists(parent, folders))
        return nullptr;
    for (const std::string& sub : platform::listSubfolders(parent, folders))
    {
        const std::string subFolder = parent + "\\" + sub + "\\";
        if (std::FILE* f = platform::openForReading(subFolder + file, folders))
        {
            foundFolder = subFolder;
            return f;
        }
    }

    // 4. The grandparent.
    std::string grandparent;
    if (parent.size() < 2 || !parentFolder(parent, grandparent))
        return nullptr;
    if (std::FILE* f = platform::openForReading(grandparent + "\\" + file, folders))
    {
        foundFolder = grandparent + "\\";
        return f;
    }
    return nullptr;
}

// ---- preparing and swapping ----

InstrumentLoad prepareInstrument(const std::string& folderIn, const std::string& fileIn, PreparedInstrument& out)
{
    out.data.release();

    // The pair as the current record will store it. A bare name has no folder.
    std::string folder = folderIn;
    if (!folder.empty())
    {
        folder = normalisePath(folder, true);
        out.engineFolder = folder;
        out.patchFolder = folder;
        out.patchFile = fileIn;
    }
    else
    {
        out.engineFolder = normalisePath(folderOfPath(fileIn), true);
        out.patchFolder = out.engineFolder;
        out.patchFile = fileNameOfPath(fileIn, true);
    }
    if (out.engineFolder.size() > kMaxEngineFolder || out.patchFolder.size() > kMaxPatchFolder
        || out.patchFile.size() > kMaxPatchFile)
    {
        showPathTooLong(folder + fileIn);
        return InstrumentLoad::refused;
    }

    // One record of listed folders serves the search and every sample name.
    platform::FolderListings folders;
    std::string found;
    std::FILE* file = findSampleFile(folder, fileIn, found, &folders);
    if (file == nullptr)
    {
        showFileNotFound(fileIn);
        return InstrumentLoad::notFound;
    }
    if (!found.empty())
    {
        if (found.size() > kMaxEngineFolder)
        {
            std::fclose(file);
            showPathTooLong(found + fileIn);
            return InstrumentLoad::refused;
        }
        out.engineFolder = found;
    }

    switch (instrumentKindOfName(fileIn))
    {
        case InstrumentKind::rex:
            if (! importRexLoop(file, out.data))
                return InstrumentLoad::unreadable;
            break;
        case InstrumentKind::sfz:
            readSfz(file, out.engineFolder, out.data, platform::nativePath(out.engineFolder + fileIn), &folders);
            break;
        case InstrumentKind::none:
            std::fclose(file);
            break;
    }
    return InstrumentLoad::loaded;
}

void storeInstrumentPaths(Vorn& engine, const PreparedInstrument& prepared)
{
    // prepareInstrument refused everything that does not fit, so these copies
    // always succeed.
    copyToField(engine.sampleFolder, sizeof(engine.sampleFolder), prepared.engineFolder);
    if (engine.currentPatch < 0 || engine.currentPatch >= kBankSize)
        return;
    Patch& record = engine.bank[engine.currentPatch];
    copyToField(record.sampleFolder, sizeof(record.sampleFolder), prepared.patchFolder);
    copyToField(record.sampleFile, sizeof(record.sampleFile), prepared.patchFile);
}

void beginSampleHandOver(Vorn& engine)
{
    engine.loading.store(1);
    while (engine.renderBusy.load() != 0)
        platform::waitOneMillisecond();
}

void endSampleHandOver(Vorn& engine)
{
    engine.loading.store(0);
}

void freeReplacedZones(InstrumentData& old)
{
    old.release();
    platform::returnFreedMemory();
}

void exchangeZones(Vorn& engine, InstrumentData& data)
{
    // Voices point into the zones they play, so none may outlive the swap.
    for (int i = 0; i < kVoiceSlots; ++i)
        engine.voices[i] = Voice {};

    std::swap(engine.regions, data.regions);
    std::swap(engine.regionCapacity, data.capacity);
    int32_t oldCount = engine.regionCount;
    engine.regionCount = data.count;
    data.count = oldCount;
    if (data.rexSliceCount >= 0)
        engine.rexSliceCount = data.rexSliceCount;
    std::memcpy(engine.keyMap, data.keyMap, sizeof(engine.keyMap));
}

// ---- engine operations ----

bool Vorn::importInstrument(const char* path)
{
    std::lock_guard<std::mutex> guard(instrumentLock);
    const std::string text = path != nullptr ? fieldText(path, kMaxDialogPath + 1) : std::string();
    if (text.size() > kMaxDialogPath)
    {
        showPathTooLong(text + "...");
        return false;
    }

    if (text.empty())
    {
        // Nothing chosen: the current program's instrument is dropped.
        const bool namesFile = currentPatch >= 0 && currentPatch < kBankSize && bank[currentPatch].sampleFile[0] != 0;
        if (!namesFile)
            return false;
        InstrumentData none;
        beginSampleHandOver(*this);
        exchangeZones(*this, none);
        endSampleHandOver(*this);
        freeReplacedZones(none);
        return false;
    }

    // The file is read before the blocks go silent. A file that cannot be
    // used (not found, unreadable, a REX loop the library refuses, or one that
    // gives no zones) has already had its message; the user chose it to
    // replace what plays, so the instance keeps playing the old instrument and
    // the program keeps naming it. Nothing the user had is lost to a bad file.
    PreparedInstrument prepared;
    const InstrumentLoad result = prepareInstrument(folderOfPath(text), fileNameOfPath(text, true), prepared);
    if (result != InstrumentLoad::loaded || prepared.data.count < 1)
        return false;

    beginSampleHandOver(*this);
    storeInstrumentPaths(*this, prepared);
    exchangeZones(*this, prepared.data);
    endSampleHandOver(*this);
    // prepared.data now holds the old zones, freed after the blocks have been
    // let go again.
    freeReplacedZones(prepared.data);
    return true;
}

bool Vorn::loadInstrument(const char* folder, const char* file)
{
    std::lock_guard<std::mutex> guard(instrumentLock);
    PreparedInstrument prepared;
    const InstrumentLoad result = prepareInstrument(fieldText(folder, kMaxDialogPath + 1),
                                                    fieldText(file, kMaxDialogPath + 1), prepared);
    beginSampleHandOver(*this);
    if (result != InstrumentLoad::refused)
        storeInstrumentPaths(*this, prepared);
    exchangeZones(*this, prepared.data);
    endSampleHandOver(*this);
    freeReplacedZones(prepared.data);
    return result == InstrumentLoad::loaded;
}

void Vorn::freeRegions()
{
    std::lock_guard<std::mutex> guard(instrumentLock);
    if (regions == nullptr && regionCount == 0)
        return;
    InstrumentData none;
    beginSampleHandOver(*this);
    exchangeZones(*this, none);
    endSampleHandOver(*this);
    freeReplacedZones(none);
}
