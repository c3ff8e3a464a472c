// Placeholder bodies until the effect chain lands; the engine frame calls
// these through their real names.
#include "FxDelay.h"
#include "FxReverb.h"
#include "FxVintagePhaser.h"

FxVintagePhaser::FxVintagePhaser() = default;
FxVintagePhaser::~FxVintagePhaser() = default;
// setSampleRate only forwards the rate to Module, and reset, setParameter and process change
// nothing, so audio passes through as it came in.
void FxVintagePhaser::setSampleRate(float rate) { Module::setSampleRate(rate); }
void FxVintagePhaser::reset() {}
void FxVintagePhaser::setParameter(float, int) {}
void FxVintagePhaser::process(float*, float*, int) {}

FxDelay::FxDelay() = default;
FxDelay::~FxDelay() = default;
void FxDelay::setSampleRate(float rate) { Module::setSampleRate(rate); }
void FxDelay::reset() {}
void FxDelay::setParameter(int, float) {}
// Tempo and the LFO state are ignored as well, so this body leaves the LFO phase as the engine set
// it.
void FxDelay::process(float*, float*, int, float, FxLfoState*) {}

FxReverb::FxReverb() = default;
FxReverb::~FxReverb() = default;
void FxReverb::setSampleRate(float rate) { Module::setSampleRate(rate); }
void FxReverb::reset() {}
void FxReverb::setParameter(int, float) {}
void FxReverb::process(float*, float*, int) {}
