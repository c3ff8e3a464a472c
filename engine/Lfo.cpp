// LFOs (placeholder until they land).
#include "Vorn.h"

void Vorn::buildLfo1Table() {}
void Vorn::buildLfo2Table() {}
void Vorn::buildLfo3Table() {}
void Vorn::setLfo1Rate(float) {}
void Vorn::setLfo2Rate(float) {}
void Vorn::setLfo3Rate(float) {}
void Vorn::refreshSyncedLfoRates() {}
