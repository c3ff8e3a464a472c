#pragma once

#include <cstddef>
#include <cstdint>

// One program record. Its bytes are a file format: the host state and the
// .fxp/.fxb files store it verbatim, so the layout must never change.
struct Patch
{
    char name[32];
    char description[480];
    float values[512];        // by engine index; 0..336 carried, 337..511 zero
    uint8_t reserved[9000];   // always zero
    char sampleFolder[1000];  // folder of the instrument file
    char sampleFile[220];     // instrument file name; empty = no instrument
};

static_assert(sizeof(Patch) == 12780, "Patch is a stored record of 12,780 bytes");
static_assert(offsetof(Patch, description) == 32, "Patch layout");
static_assert(offsetof(Patch, values) == 512, "Patch layout");
static_assert(offsetof(Patch, reserved) == 2560, "Patch layout");
static_assert(offsetof(Patch, sampleFolder) == 11560, "Patch layout");
static_assert(offsetof(Patch, sampleFile) == 12560, "Patch layout");

constexpr int kBankSize = 128;
constexpr int kEngineIndexCount = 337;

// Bank order of two Patch records (qsort-style): names beginning with '-'
// after every other, else bytewise as unsigned values up to the first NUL.
// Two names that both begin with '-' compare bytewise too, so the order stays
// consistent.
int comparePatchNames(const void* a, const void* b);

// Fills the bank from the template and sorts it.
void buildBank(Patch* bank);
