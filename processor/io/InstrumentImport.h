#pragma once

// Instrument import: the sample-file search, the SFZ reader, the WAV reader
// and the hand-over that swaps loaded zones into a running engine.
//
// Zones are always read off to the side into an InstrumentData and only
// swapped into the engine, under the loading/renderBusy hand-over, once they
// are complete. A program change holds the hand-over (silent blocks) from
// before the search to the end of the swap; a user's import holds it only for
// the swap itself, so an import that fails leaves the playing zones alone.
//
// Paths keep their stored form inside: both "\" and "/" separate folders, and
// folders are written with a trailing backslash as the bank records hold them.
// platform/FileSystem turns them into native paths.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../../engine/Region.h"
#include "FileSystem.h"

class Vorn;

// Capacities of the fixed text fields that paths end up in (characters, the
// terminating NUL not counted).
constexpr size_t kMaxDialogPath = 1007;      // a path handed in by the editor
constexpr size_t kMaxEngineFolder = 255;     // Vorn::sampleFolder
constexpr size_t kMaxPatchFolder = 999;      // Patch::sampleFolder
constexpr size_t kMaxPatchFile = 219;        // Patch::sampleFile

constexpr int kKeyMapSize = 60;              // keys 24..83
constexpr int kSampleTailFloats = 1024;      // zero floats after every zone's data
constexpr size_t kMaxSfzBytes = 1000000;     // how much of an instrument file is read
constexpr uint32_t kMaxWavSampleRate = 1000000;

// A set of zones owned outside the engine. The array holds `capacity`
// Regions, of which the first `count` are in use; each Region holds a share of
// its sample data, which goes when the last zone naming it is freed.
struct InstrumentData
{
    InstrumentData() = default;
    ~InstrumentData();
    InstrumentData(const InstrumentData&) = delete;
    InstrumentData& operator=(const InstrumentData&) = delete;

    // Replaces the contents by an array of n default Regions, none in use.
    bool allocate(int n);
    // The next Region in use, reset to the defaults; null when the array is full.
    Region* next();
    void release();

    Region* regions = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t rexSliceCount = -1;              // -1: leave the engine's count as it is
    uint8_t keyMap[kKeyMapSize] = {};
};

// Hands r sample data made with new[], which r then owns (shared with the
// zones it is copied to).
void adoptSamples(Region& r, float* data);

// Marks the keys of r (24..83 only) in keyMap.
void markRegionKeys(uint8_t* keyMap, const Region& r);

// ---- path helpers (stored form) ----

// The folder part of path, up to and including its last separator ("\" or
// "/"); empty for a bare name.
std::string folderOfPath(const std::string& path);
// The text after the last separator; without keepExtension also cut at its
// last "."; "---" for an empty path.
std::string fileNameOfPath(const std::string& path, bool keepExtension);
// Every "/" becomes "\"; with appendSeparator a "\" is added when the path has
// at least 2 characters and does not end in one.
std::string normalisePath(const std::string& path, bool appendSeparator);
// The file's kind by its upper-cased name: ".REX", ".RX2" or ".RCY" anywhere
// make a REX loop, else ".SFZ" an SFZ instrument.
enum class InstrumentKind
{
    none,
    sfz,
    rex
};
InstrumentKind instrumentKindOfName(const std::string& fileName);
// The text of a fixed field up to its first NUL, never past `capacity` bytes.
std::string fieldText(const char* field, size_t capacity);
// Copies text into a fixed field when it fits (with its NUL); false, and the
// field unchanged, when it does not.
bool copyToField(char* field, size_t capacity, const std::string& text);

// Shows "File not found (" text ")" titled "Error".
void showFileNotFound(const std::string& text);
// Shows the refusal of a path too long for the field it has to go into.
void showPathTooLong(const std::string& path);
// Shows that a sample file was found but holds no data the reader can use.
void showUnreadableSample(const std::string& path);
// Shows that only the first kMaxSfzBytes of an instrument file were read.
void showInstrumentCut(const std::string& path);

// ---- sample-file search ----

// Looks for file in folder, its parent, the parent's sub-folders (when the
// parent exists and has at least 6 characters) and the grandparent, in that
// order. Returns the open file or null; foundFolder receives the folder it was
// found in, with a trailing backslash (the stored folder as given for the
// first place).
std::FILE* findSampleFile(const std::string& folder, const std::string& file, std::string& foundFolder,
                          platform::FolderListings* folders = nullptr);

// ---- readers ----

// Reads an SFZ instrument from an open file (closed here) into out, resolving
// relative sample paths against sampleFolder. Every sample file is read once,
// and the zones that name it share its data. Missing and unreadable samples
// are reported once per path. Of a file over kMaxSfzBytes only the zones that
// lie whole within the first kMaxSfzBytes are read, and that is reported
// under name. folders, when given, is the import's record of the folders
// already listed for names in another case.
void readSfz(std::FILE* file, const std::string& sampleFolder, InstrumentData& out, const std::string& name,
             platform::FolderListings* folders = nullptr);
// The same on text already in memory (need not be NUL-terminated).
void readSfzText(const char* text, size_t length, const std::string& sampleFolder, InstrumentData& out,
                 platform::FolderListings* folders = nullptr);

// Value tokens and note names of the SFZ opcodes; text is NUL-terminated.
int32_t sfzIntegerToken(const char* text);
double sfzDecimalToken(const char* text);
int sfzNoteNumber(const char* text);

// Reads a RIFF WAVE file held in memory into region: 16- and 24-bit PCM and
// 32-bit float, plus the first loop of a "smpl" chunk. Nothing is read past
// data + size. True when sample data was read.
bool readWav(const uint8_t* data, Region& region, uint32_t size);

// What one WAV file gives a zone, read once and then given to every zone that
// names the file; the zones share its sample data. `fields` holds the values,
// the flags say which of them the file set.
struct WavSample
{
    bool riff = false;          // a RIFF file: the zone's loop is cleared first
    bool hasFormat = false;     // a "data" chunk was met: channels and rate
    bool hasLoopEnd = false;    // a "smpl" chunk named a loop: its end
    bool read = false;          // sample data, frame count and bit depth
    Region fields;
};
WavSample readWavSample(const uint8_t* data, uint32_t size);
// Sets in region what the file set, exactly as reading it into region would.
void applyWavSample(const WavSample& sample, Region& region);
void convertPcm16(float* out, const uint8_t* in, int32_t count);
void convertPcm24(float* out, const uint8_t* in, int32_t count);

// Reads a REX loop from an open file (closed here) into out through the REX
// library. False, with out empty, when the loop could not be opened at all:
// no library, a file that cannot be read or one the library refuses (the
// library's failures are shown in a "REX Error" box).
bool importRexLoop(std::FILE* file, InstrumentData& out);

// ---- engine side (instrumentLock held by the caller) ----

// The outcome of preparing an instrument for the current program.
enum class InstrumentLoad
{
    loaded,     // found and read (possibly to no zones)
    notFound,   // not found anywhere; the box was shown
    unreadable, // found, but its reader could not open it
    refused     // a path does not fit its field; the box was shown
};

struct PreparedInstrument
{
    InstrumentData data;
    std::string engineFolder;   // next Vorn::sampleFolder
    std::string patchFolder;    // next Patch::sampleFolder of the current record
    std::string patchFile;      // next Patch::sampleFile of the current record
};

// Finds and reads the instrument named by folder and file without touching
// the engine's zones.
InstrumentLoad prepareInstrument(const std::string& folder, const std::string& file, PreparedInstrument& out);

// Writes the prepared folder and file pair into the engine and the current
// record.
void storeInstrumentPaths(Vorn& engine, const PreparedInstrument& prepared);

// The hand-over: raise loading, then wait (1 ms sleeps) until no block renders.
void beginSampleHandOver(Vorn& engine);
void endSampleHandOver(Vorn& engine);

// Under the hand-over: frees every voice and exchanges the engine's zones with
// data, which then holds the old zones for the caller to free once the
// hand-over has ended.
void exchangeZones(Vorn& engine, InstrumentData& data);
// After the hand-over: frees the zones a swap gave back and returns their
// memory to the system.
void freeReplacedZones(InstrumentData& old);
