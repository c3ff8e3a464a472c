#pragma once

// The state chunk: a 40-byte header and either the current program record or
// the whole bank, little-endian. The host state, ".fxp" and ".fxb" files all
// carry it.

#include <cstdint>

class Vorn;

// The header's layout, as stored (little-endian).
struct PatchChunkHeader
{
    int32_t parameterCount;     // 337
    int32_t recordCount;        // 1 or 128
    int32_t currentProgram;     // 0..127
    int32_t polyphony;          // written, never read back
    int32_t bendRangeUp;        // written, never read back
    int32_t bendRangeDown;      // written, never read back
    int8_t formatVersion;       // 21; 20 or less marks records of an older layout
    uint8_t zero[3];
    int32_t reserved;
    int32_t formatTag;          // 20
    int32_t reserved2;
};
static_assert(sizeof(PatchChunkHeader) == 40, "PatchChunkHeader is 40 bytes");

constexpr int kChunkHeaderSize = 40;
constexpr int kChunkFormatVersion = 21;
constexpr int kSingleChunkSize = 12820;
constexpr int kBankChunkSize = 1635880;

// These expect the engine's instrumentLock to be held by the caller.

// Copies the live values over the current program's record.
void storeLiveValuesLocked(Vorn& engine);
// Stores the live values, then writes the chunk to out, which must hold
// kSingleChunkSize or kBankChunkSize bytes. Returns the chunk's size.
int buildStateChunk(Vorn& engine, bool single, uint8_t* out);
// Reads a chunk into the bank. Returns the program it names, or -1 when the
// chunk is refused, in which case nothing at all has changed.
int readStateChunk(Vorn& engine, const uint8_t* data, int64_t size, bool single);
