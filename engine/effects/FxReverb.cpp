// Placeholder bodies until this effect lands.
#include "FxReverb.h"

FxReverb::FxReverb() = default;
FxReverb::~FxReverb() = default;
void FxReverb::setSampleRate(float rate) { Module::setSampleRate(rate); }
void FxReverb::reset() {}
void FxReverb::setParameter(int, float) {}
void FxReverb::process(float*, float*, int) {}
