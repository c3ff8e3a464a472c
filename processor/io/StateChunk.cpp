// The bank state chunk: building, reading and converting records written by
// older versions.
#include "StateChunk.h"

#include "../../engine/Vorn.h"
#include "InstrumentImport.h"
#include "ModTables.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

static_assert(kBankChunkSize == kChunkBufferSize, "the chunk buffer holds one bank chunk");
static_assert(kSingleChunkSize == kChunkHeaderSize + int(sizeof(Patch)), "single chunk layout");
static_assert(kBankChunkSize == kChunkHeaderSize + kBankSize * int(sizeof(Patch)), "bank chunk layout");

namespace
{
void putLe32(uint8_t* p, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

int32_t getLe32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
                                | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

constexpr int kSourceValue = 128;
constexpr int kDestinationValue = 192;
constexpr int kArpModeValue = 125;
constexpr int kFilterTypeValue = 126;
constexpr int kConvertedModSlots = 12;

// The integer a stored float was written from; values no int can hold match
// no id.
int storedInteger(float value, double bias)
{
    const double v = static_cast<double>(value) + bias;
    if (!(v > double(std::numeric_limits<int>::min()) && v < double(std::numeric_limits<int>::max())))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

void terminateField(char* field, size_t capacity)
{
    field[capacity - 1] = 0;
}

// Every string ends within its field and every value is finite.
void sanitiseRecord(Patch& record)
{
    terminateField(record.name, sizeof(record.name));
    terminateField(record.description, sizeof(record.description));
    terminateField(record.sampleFolder, sizeof(record.sampleFolder));
    terminateField(record.sampleFile, sizeof(record.sampleFile));
    for (float& v : record.values)
        if (!std::isfinite(v))
            v = 0.0f;
}

// Older records store the file with its folder; only the name is kept, and
// the folder becomes the engine's current one.
void convertSampleLocation(const Vorn& engine, Patch& record)
{
    if (record.sampleFile[0] == 0)
        return;
    const std::string file = fieldText(record.sampleFile, sizeof(record.sampleFile));
    size_t cut = file.find_last_of('\\');
    if (cut == std::string::npos)
        cut = file.find_last_of('/');
    if (cut != std::string::npos)
        copyToField(record.sampleFile, sizeof(record.sampleFile), file.substr(cut + 1));
    copyToField(record.sampleFolder, sizeof(record.sampleFolder),
                fieldText(engine.sampleFolder, sizeof(engine.sampleFolder)));
}

// Older records hold raw modulation ids; they become normalised choice values.
// An id missing from its table takes the row found just before it (the first
// one takes row 0).
void convertModulationIds(Patch& record, int& previousRow)
{
    for (int s = 0; s < kConvertedModSlots; ++s)
    {
        float& destination = record.values[kDestinationValue + s];
        int row = modDestinationRowForId(storedInteger(destination, 0.001));
        if (row < 0)
            row = previousRow;
        destination = static_cast<float>(row) / 31.0f;
        previousRow = row;

        float& source = record.values[kSourceValue + s];
        row = modSourceRowForId(storedInteger(source, 0.001));
        if (row < 0)
            row = previousRow;
        source = static_cast<float>(row) / 23.0f;
        previousRow = row;
    }
}

// Older records hold the filter type 0..5 and a raw arpeggiator mode code.
void convertModeCodes(Patch& record)
{
    record.values[kFilterTypeValue] /= 5.0f;
    float& mode = record.values[kArpModeValue];
    switch (storedInteger(mode, 0.0001))
    {
        case 0: mode = 0.801f; break;
        case 2: mode = 0.601f; break;
        case 4: mode = 0.401f; break;
        case 5: mode = 1.0f; break;
        case 6: mode = 0.201f; break;
        default: mode = 0.0f; break;
    }
}
} // namespace

void storeLiveValuesLocked(Vorn& engine)
{
    if (engine.currentPatch < 0 || engine.currentPatch >= kBankSize)
        return;
    static_assert(sizeof(engine.paramValues) == sizeof(Patch::values), "live values match a record's values");
    std::memcpy(engine.bank[engine.currentPatch].values, engine.paramValues, sizeof(engine.paramValues));
}

int buildStateChunk(Vorn& engine, bool single, uint8_t* out)
{
    storeLiveValuesLocked(engine);
    const int size = single ? kSingleChunkSize : kBankChunkSize;
    std::memset(out, 0, static_cast<size_t>(size));
    const int current = engine.currentPatch >= 0 && engine.currentPatch < kBankSize ? engine.currentPatch : 0;

    putLe32(out + 0, kEngineIndexCount);
    putLe32(out + 4, single ? 1 : kBankSize);
    putLe32(out + 8, current);
    putLe32(out + 12, engine.polyphony);
    putLe32(out + 16, engine.bendRangeUp);
    putLe32(out + 20, engine.bendRangeDown);
    out[24] = static_cast<uint8_t>(kChunkFormatVersion);
    putLe32(out + 28, 0);
    putLe32(out + 32, engine.chunkFormatTag);
    putLe32(out + 36, 0);

    if (single)
        std::memcpy(out + kChunkHeaderSize, &engine.bank[current], sizeof(Patch));
    else
        std::memcpy(out + kChunkHeaderSize, engine.bank, sizeof(Patch) * kBankSize);
    return size;
}

int readStateChunk(Vorn& engine, const uint8_t* data, int64_t size, bool single)
{
    // Everything is checked before anything is copied: a refused chunk
    // changes nothing, selects nothing and raises nothing.
    const int records = single ? 1 : kBankSize;
    if (data == nullptr || size < (single ? kSingleChunkSize : kBankChunkSize))
        return -1;
    const int32_t recordCount = getLe32(data + 4);
    const int32_t program = getLe32(data + 8);
    if (recordCount < 1 || recordCount > kBankSize || program < 0 || program >= kBankSize)
        return -1;
    const bool older = static_cast<int8_t>(data[24]) <= 20;

    // The records are converted aside, so the bank changes in one step.
    std::unique_ptr<Patch[]> staged(new (std::nothrow) Patch[static_cast<size_t>(records)]);
    if (!staged)
        return -1;
    std::memcpy(staged.get(), data + kChunkHeaderSize, sizeof(Patch) * static_cast<size_t>(records));
    for (int k = 0; k < records; ++k)
        sanitiseRecord(staged[k]);

    if (older)
    {
        const int converted = single ? 1 : recordCount;
        if (!single)
            for (int k = 0; k < converted; ++k)
                convertSampleLocation(engine, staged[k]);
        int previousRow = 0;
        for (int k = 0; k < converted; ++k)
            convertModulationIds(staged[k], previousRow);
        if (!single)
            for (int k = 0; k < converted; ++k)
                convertModeCodes(staged[k]);
    }

    if (single)
    {
        std::memcpy(&engine.bank[program], staged.get(), sizeof(Patch));
    }
    else
    {
        std::memcpy(engine.bank, staged.get(), sizeof(Patch) * kBankSize);
        if (older)
            engine.folderFromFile = 0;
    }
    // The restored program becomes the current one here, under the lock, so
    // the selection that follows takes it as its own and reloads it.
    engine.currentPatch = program;
    engine.reloadPending = 1;
    return program;
}

void Vorn::storeLiveValues()
{
    std::lock_guard<std::mutex> guard(instrumentLock);
    storeLiveValuesLocked(*this);
}

int Vorn::getStateChunk(bool single)
{
    std::lock_guard<std::mutex> guard(instrumentLock);
    return buildStateChunk(*this, single, chunkBuffer);
}

int Vorn::getStateChunk(bool single, uint8_t* out, int capacity)
{
    std::lock_guard<std::mutex> guard(instrumentLock);
    if (out == nullptr || capacity < (single ? kSingleChunkSize : kBankChunkSize))
        return -1;
    return buildStateChunk(*this, single, out);
}

int Vorn::setStateChunk(const void* data, int size, bool single)
{
    std::lock_guard<std::mutex> guard(instrumentLock);
    return readStateChunk(*this, static_cast<const uint8_t*>(data), size, single);
}
