// Modulation matrix (placeholder until it lands).
#include "Vorn.h"

void Vorn::applyGlobalModulation() {}
