// Placeholder bodies until this effect lands.
#include "FxDelay.h"

FxDelay::FxDelay() = default;
FxDelay::~FxDelay() = default;
void FxDelay::setSampleRate(float rate) { Module::setSampleRate(rate); }
void FxDelay::reset() {}
void FxDelay::setParameter(int, float) {}
void FxDelay::process(float*, float*, int, float, FxLfoState*) {}
