// Arpeggiator and step sequencer (placeholder until it lands).
#include "Vorn.h"

void Vorn::runArpeggiator(int) {}
void Vorn::rebuildArpTables() {}
void Vorn::queueNoteEvent(int, int, int) {}
void Vorn::queueNoteOn(int, int) {}
void Vorn::queueNoteOff(int) {}
