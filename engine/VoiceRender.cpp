// Voice rendering (placeholder until it lands).
#include "Vorn.h"

void Vorn::renderVoices(int, float**, float**, int) {}
double Vorn::getSliceLength(int) const { return 0.0; }
