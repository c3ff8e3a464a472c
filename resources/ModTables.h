#pragma once

#include <cstdint>

// Modulation sources and destinations. The id tables serve the engine, the
// choice lists (same ids, row for row) the host's choice parameters and the
// modulation page.
struct ModChoice
{
    int32_t id;
    char name[32];
};

static_assert(sizeof(ModChoice) == 36, "ModChoice is a 36-byte row");

constexpr int kModSourceCount = 24;
constexpr int kModDestinationCount = 32;

extern const int32_t modSourceIds[kModSourceCount];
extern const ModChoice modSourceChoices[kModSourceCount];
extern const int32_t modDestinationIds[kModDestinationCount];
extern const ModChoice modDestinationChoices[kModDestinationCount];

// The id that a normalised choice value selects. The value is clamped to 0..1
// first (NaN as 0), so every input picks a row.
int32_t modSourceIdForValue(float v);
int32_t modDestinationIdForValue(float v);

// First row holding the id, or -1 when the table has none.
int modSourceRowForId(int id);
int modDestinationRowForId(int id);
