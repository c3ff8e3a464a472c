// Program records (placeholder until they land).
#include "Patch.h"

const Patch initPatchTemplate = {};
int comparePatchNames(const void*, const void*) { return 0; }
void buildBank(Patch*) {}
