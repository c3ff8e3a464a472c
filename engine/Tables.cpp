// Constant LFO shapes (placeholder until they land).
#include "Vorn.h"

namespace
{
float zeros[kLfoTableSize] = {};
}
const float* const lfoSineShape = zeros;
const float* const lfoSoftSineShape = zeros;
const float* const lfoRampShape = zeros;
const float* const lfoTriangleShape = zeros;
const float* const lfoAttackShape = zeros;
