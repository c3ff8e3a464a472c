// Notes and voice allocation (placeholder until it lands).
#include "Vorn.h"

void Vorn::startNote(int, int) {}
void Vorn::noteOn(int, int) {}
void Vorn::noteOff(int, int) {}
void Vorn::handleMonoNote(int, int, int) {}
void Vorn::releaseAll() {}
