#include "ModTables.h"

// Row order is the order of the choice lists. "Mod Relase" keeps the
// spelling that hosts have always shown.
constexpr int32_t modSourceIds[kModSourceCount] = {
    0,   // 0 ---
    1,   // 1 Velocity
    2,   // 2 Note #
    3,   // 3 MWheel
    4,   // 4 PWheel
    5,   // 5 ATouch
    7,   // 6 Const
    6,   // 7 Random
    8,   // 8 Arp Note
    9,   // 9 Arp Vel
    11,  // 10 Foot
    12,  // 11 Expr
    13,  // 12 LFO 1
    14,  // 13 LFO 2
    15,  // 14 LFO 3
    16,  // 15 LFO1*MW
    17,  // 16 LFO2*MW
    18,  // 17 LFO3*MW
    19,  // 18 LFO1*AT
    20,  // 19 LFO2*AT
    21,  // 20 LFO3*AT
    25,  // 21 Mod Env
    23,  // 22 Filter Env
    22,  // 23 Amp Env
};

constexpr ModChoice modSourceChoices[kModSourceCount] = {
    { 0, "---" },         // 0
    { 1, "Velocity" },    // 1
    { 2, "Note #" },      // 2
    { 3, "MWheel" },      // 3
    { 4, "PWheel" },      // 4
    { 5, "ATouch" },      // 5
    { 7, "Const" },       // 6
    { 6, "Random" },      // 7
    { 8, "Arp Note" },    // 8
    { 9, "Arp Vel" },     // 9
    { 11, "Foot" },       // 10
    { 12, "Expr" },       // 11
    { 13, "LFO 1" },      // 12
    { 14, "LFO 2" },      // 13
    { 15, "LFO 3" },      // 14
    { 16, "LFO1*MW" },    // 15
    { 17, "LFO2*MW" },    // 16
    { 18, "LFO3*MW" },    // 17
    { 19, "LFO1*AT" },    // 18
    { 20, "LFO2*AT" },    // 19
    { 21, "LFO3*AT" },    // 20
    { 25, "Mod Env" },    // 21
    { 23, "Filter Env" }, // 22
    { 22, "Amp Env" },    // 23
};

constexpr int32_t modDestinationIds[kModDestinationCount] = {
    0,   // 0 ---
    57,  // 1 Mod Attack
    58,  // 2 Mod Decay
    59,  // 3 Mod Sustain
    60,  // 4 Mod Relase
    5,   // 5 Filter Cutoff
    26,  // 6 Filter Reso
    6,   // 7 Filter Env
    92,  // 8 Filter KeyTrk
    21,  // 9 Filter Attack
    22,  // 10 Filter Decay
    23,  // 11 Filter Sustain
    24,  // 12 Filter Release
    17,  // 13 Amp Attack
    31,  // 14 Amp Hold
    18,  // 15 Amp Decay
    19,  // 16 Amp Sustain
    20,  // 17 Amp Release
    94,  // 18 MWheel Curve
    95,  // 19 Velocity Curve
    34,  // 20 LFO 1 Rate
    35,  // 21 LFO 2 Rate
    36,  // 22 LFO 3 Rate
    43,  // 23 LFO 1 Phase
    44,  // 24 LFO 2 Phase
    45,  // 25 LFO 3 Phase
    1,   // 26 Pitch Semi
    2,   // 27 Pitch Fine
    86,  // 28 FX Dry/Wet
    4,   // 29 Pan
    88,  // 30 Level (dB)
    3,   // 31 Volume
};

constexpr ModChoice modDestinationChoices[kModDestinationCount] = {
    { 0, "---" },             // 0
    { 57, "Mod Attack" },     // 1
    { 58, "Mod Decay" },      // 2
    { 59, "Mod Sustain" },    // 3
    { 60, "Mod Relase" },     // 4
    { 5, "Filter Cutoff" },   // 5
    { 26, "Filter Reso" },    // 6
    { 6, "Filter Env" },      // 7
    { 92, "Filter KeyTrk" },  // 8
    { 21, "Filter Attack" },  // 9
    { 22, "Filter Decay" },   // 10
    { 23, "Filter Sustain" }, // 11
    { 24, "Filter Release" }, // 12
    { 17, "Amp Attack" },     // 13
    { 31, "Amp Hold" },       // 14
    { 18, "Amp Decay" },      // 15
    { 19, "Amp Sustain" },    // 16
    { 20, "Amp Release" },    // 17
    { 94, "MWheel Curve" },   // 18
    { 95, "Velocity Curve" }, // 19
    { 34, "LFO 1 Rate" },     // 20
    { 35, "LFO 2 Rate" },     // 21
    { 36, "LFO 3 Rate" },     // 22
    { 43, "LFO 1 Phase" },    // 23
    { 44, "LFO 2 Phase" },    // 24
    { 45, "LFO 3 Phase" },    // 25
    { 1, "Pitch Semi" },      // 26
    { 2, "Pitch Fine" },      // 27
    { 86, "FX Dry/Wet" },     // 28
    { 4, "Pan" },             // 29
    { 88, "Level (dB)" },     // 30
    { 3, "Volume" },          // 31
};

namespace
{
constexpr bool idsMatchChoices(const int32_t* ids, const ModChoice* choices, int count)
{
    for (int i = 0; i < count; ++i)
        if (ids[i] != choices[i].id)
            return false;
    return true;
}

static_assert(idsMatchChoices(modSourceIds, modSourceChoices, kModSourceCount),
              "source ids and choices agree row for row");
static_assert(idsMatchChoices(modDestinationIds, modDestinationChoices, kModDestinationCount),
              "destination ids and choices agree row for row");

float clampUnit(float v)
{
    // NaN fails both comparisons and lands on 0.
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

int firstRowOf(const int32_t* ids, int count, int id)
{
    for (int row = 0; row < count; ++row)
        if (ids[row] == id)
            return row;
    return -1;
}
} // namespace

int32_t modSourceIdForValue(float v)
{
    const int row = static_cast<int>(23.0f * clampUnit(v) + 0.001f);
    return modSourceIds[row < kModSourceCount - 1 ? row : kModSourceCount - 1];
}

int32_t modDestinationIdForValue(float v)
{
    const int row = static_cast<int>(31.0f * clampUnit(v));
    return modDestinationIds[row < kModDestinationCount - 1 ? row : kModDestinationCount - 1];
}

int modSourceRowForId(int id)
{
    return firstRowOf(modSourceIds, kModSourceCount, id);
}

int modDestinationRowForId(int id)
{
    return firstRowOf(modDestinationIds, kModDestinationCount, id);
}
