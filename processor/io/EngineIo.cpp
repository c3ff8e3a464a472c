// Program swap, state chunk, patch files and instrument import (placeholder until they land).
#include "../../engine/Vorn.h"

void Vorn::selectProgram(int program) { currentPatch = program; }
void Vorn::storeLiveValues() {}
int Vorn::getStateChunk(bool) { return 0; }
bool Vorn::setStateChunk(const void*, int) { return false; }
int Vorn::loadSavePatchFile(const char*, bool, bool) { return 0; }
void Vorn::importInstrument(const char*) {}
bool Vorn::loadInstrument(const char*, const char*) { return false; }
void Vorn::freeRegions() {}
