// Program selection, the engine's half: makes a program current and swaps in
// its instrument under the hand-over.
#include "InstrumentImport.h"

#include "../../engine/Vorn.h"

void Vorn::selectProgram(int index)
{
    if (index < 0 || index >= kBankSize)
        return;
    std::lock_guard<std::mutex> guard(instrumentLock);

    const int old = currentPatch >= 0 && currentPatch < kBankSize ? currentPatch : index;
    currentPatch = index;
    if (index == old && regionCount >= 1 && reloadPending == 0)
        return;   // its instrument is in place

    // The blocks stay silent for the whole change of program, the search and
    // the reading of the new instrument included. A program that names a
    // file always gets its own zones (none when the file is missing), and the
    // old ones are freed by pointer. A program without a file drops the zones
    // only when the previous program named one, so the zones loaded before a
    // restore keep playing for a program that names none.
    beginSampleHandOver(*this);
    reloadPending = 0;
    const Patch& record = bank[index];
    PreparedInstrument prepared;
    bool replace = false;
    bool storePaths = false;
    if (record.sampleFile[0] != 0)
    {
        const InstrumentLoad result = prepareInstrument(fieldText(record.sampleFolder, sizeof(record.sampleFolder)),
                                                        fieldText(record.sampleFile, sizeof(record.sampleFile)),
                                                        prepared);
        replace = true;
        storePaths = result != InstrumentLoad::refused;
    }
    else if (bank[old].sampleFile[0] != 0)
    {
        replace = true;
    }

    if (storePaths)
        storeInstrumentPaths(*this, prepared);
    if (replace)
        exchangeZones(*this, prepared.data);
    resetForProgram();
    endSampleHandOver(*this);
    // The old zones, now in prepared.data, are freed here.
    if (replace)
        freeReplacedZones(prepared.data);
}
