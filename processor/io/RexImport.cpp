// REX loop import. The REX library is not wired in yet: a REX file is taken
// and closed, and no zones are made.
#include "InstrumentImport.h"

void importRexLoop(std::FILE* file, InstrumentData& out)
{
    out.release();
    if (file != nullptr)
        std::fclose(file);
}
