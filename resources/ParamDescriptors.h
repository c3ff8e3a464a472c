#pragma once

#include <cstdint>

// One row of the engine's value vocabulary, indexed by engine index. Rows
// 337..385 name legacy editor controls and have no engine index. The layout
// is kept at 80 bytes: the control columns describe an editor control and are
// read by nothing in this product; setParameter reads only `steps`.
struct ParamDescriptor
{
    char reserved[24];
    int32_t firstFlag;     // 0 or 1
    int32_t controlKind;   // 0..61
    int32_t secondFlag;    // 0 or 1
    int32_t steps;         // step count from which integer settings are formed
    int32_t thirdFlag;     // 0 or 1
    char name[36];
};

static_assert(sizeof(ParamDescriptor) == 80, "ParamDescriptor is an 80-byte row");

constexpr int kParamDescriptorCount = 386;

extern const ParamDescriptor paramDescriptors[kParamDescriptorCount];

// Step count of an engine index; 0 for an index that has no row.
int paramDescriptorSteps(int index);
