#pragma once

#include <cstdint>

// The named host parameters: one row per parameter, in the order the host
// lists them. The row's max decides the kind: 10 or more a float range,
// exactly 1 a switch, anything else a choice list (looked up by engine
// index). Ranges, defaults and units serve only the host's display and
// default values; the engine maps the normalised value itself.
struct ParameterSpec
{
    float min;
    float max;
    float defaultValue;     // displayed units; item index for a choice list
    int32_t index;          // engine index, also the parameter's ID
    const char* name;
    const char* unit;       // appended to a float range's value text
};

constexpr int kNamedHostParameterCount = 80;

extern const ParameterSpec namedHostParameters[kNamedHostParameterCount];

// Items of a choice parameter, separated by "|".
struct ParameterChoiceList
{
    int32_t index;
    const char* items;
};

constexpr int kParameterChoiceListCount = 17;

extern const ParameterChoiceList parameterChoiceLists[kParameterChoiceListCount];

// The "|"-separated items for an engine index; null when it has none.
const char* parameterChoiceItems(int index);

// The generated parameters after the named rows: 12 modulation slots of
// source, destination and amount, then the 32 step keys and the 32 step
// velocities.
constexpr int kModSlotParameterCount = 12;
constexpr int kStepParameterCount = 32;
constexpr int kHostParameterCount = kNamedHostParameterCount + 3 * kModSlotParameterCount + 2 * kStepParameterCount;
constexpr int kModSourceIndexBase = 127;        // Src k: 127 + k
constexpr int kModDestinationIndexBase = 191;   // Dst k: 191 + k
constexpr int kModAmountIndexBase = 159;        // Amt k: 159 + k
constexpr int kStepKeyIndexBase = 255;          // Key k: 255 + k
constexpr int kStepVelocityIndexBase = 287;     // Vel k: 287 + k
constexpr int kPresetIndex = 322;
