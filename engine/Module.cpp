// DSP helpers (placeholder until they land).
#include "Module.h"

void Module::setSampleRate(float rate)
{
    sampleRate = rate;
    phaseScale = float(4294967296.0 / sampleRate);
}
void Module::highPassCoefficients(float, float*, float*) const {}
void Module::lowPassCoefficients(float, float*, float*) const {}
void Module::highShelfCoefficients(float, float, float*, float*, float*) const {}
void Module::lowShelfCoefficients(float, float, float*, float*, float*) const {}
void Module::peakingCoefficients(double, double, double, float*, float*, float*, float*) const {}
float Module::valueToGain(float, float) { return 1.0f; }
double Module::decibelsToGain(double) { return 1.0; }
float Module::timeToCoefficient(float, float) const { return 0.0f; }
double Module::expInterpolate(double, double lo, double) { return lo; }
float Module::expInterpolate(float, float lo, float) { return lo; }
void Module::interleavePair(float*, const float* const*, int) {}
