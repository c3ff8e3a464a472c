// Placeholder bodies until this effect lands.
#include "FxVintagePhaser.h"

FxVintagePhaser::FxVintagePhaser() = default;
FxVintagePhaser::~FxVintagePhaser() = default;
void FxVintagePhaser::setSampleRate(float rate) { Module::setSampleRate(rate); }
void FxVintagePhaser::reset() {}
void FxVintagePhaser::setParameter(float, int) {}
void FxVintagePhaser::process(float*, float*, int) {}
