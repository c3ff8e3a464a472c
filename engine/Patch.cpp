// Program records: building and ordering the bank.
#include "Patch.h"
#include "InitPatch.h"

#include <cstdlib>
#include <cstring>

namespace
{
// Names come from stored files and may lack a terminator; never read past
// the field.
int compareNameBytes(const char* a, const char* b)
{
    // At most the 32-byte field is read; two names equal over all 32 bytes without a NUL compare
    // equal.
    for (size_t i = 0; i < sizeof(Patch::name); ++i)
    {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
    return 0;
}
} // namespace

int comparePatchNames(const void* a, const void* b)
{
    const char* nameA = static_cast<const Patch*>(a)->name;
    const char* nameB = static_cast<const Patch*>(b)->name;
    const bool dashA = nameA[0] == '-';
    const bool dashB = nameB[0] == '-';
    // The ±100 results only carry the sign; two dashed names fall through to the bytewise order.
    if (dashA && !dashB)
        return 100;
    if (dashB && !dashA)
        return -100;
    return compareNameBytes(nameA, nameB);
}

void buildBank(Patch* bank)
{
    for (int r = 0; r < kBankSize; ++r)
    {
        Patch& patch = bank[r];
        // Each record starts as a full copy of the template; values 323..328 are then set to 0..5.
        std::memcpy(&patch, &initPatchTemplate, sizeof(Patch));
        for (int slot = 0; slot < 6; ++slot)
            patch.values[323 + slot] = float(slot);
        std::memset(patch.reserved, 0, sizeof(patch.reserved));
        patch.sampleFile[0] = 0;
    }
    // qsort is not stable, so records with equal names can end up in either order.
    std::qsort(bank, kBankSize, sizeof(Patch), comparePatchNames);
}
