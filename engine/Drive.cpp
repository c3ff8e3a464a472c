// Drive and EQ (placeholder until they land).
#include "Vorn.h"

void Vorn::processDrive(float*, float*, int) {}
void Vorn::processEqBand(int, float*, float*, int) {}
