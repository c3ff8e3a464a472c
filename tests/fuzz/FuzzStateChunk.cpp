// Fuzzes Vorn::setStateChunk, as a single-program chunk and as a whole bank.
// A refused chunk must leave the engine byte for byte as it was; an accepted
// one must leave a sane bank that round-trips through getStateChunk.
#include "FuzzSupport.h"
#include "StateChunk.h"

#include <memory>

namespace
{
Vorn& engine()
{
    static Vorn* v = [] {
        fuzz::silenceErrors();
        auto* e = new Vorn();
        fuzz::markBank(*e);
        return e;
    }();
    return *v;
}

void tryChunk(Vorn& v, const uint8_t* data, size_t size, bool single)
{
    static fuzz::EngineSnapshot before;
    before.take(v);

    const int program = v.setStateChunk(data, static_cast<int>(size), single);
    if (program < 0)
    {
        fuzz::check(before.same(v), "a refused chunk changed the engine");
        return;
    }
    fuzz::check(program < kBankSize, "accepted chunk names a program outside the bank");
    fuzz::checkBankIsSane(v);

    // What was accepted is stored again exactly as it now stands.
    static std::unique_ptr<uint8_t[]> again(new uint8_t[kBankChunkSize]);
    static fuzz::EngineSnapshot accepted;
    const int againSize = v.getStateChunk(single, again.get(), kBankChunkSize);
    fuzz::check(againSize == (single ? kSingleChunkSize : kBankChunkSize), "stored chunk has the wrong size");
    // Storing writes the live values into the current record; take that too.
    accepted.take(v);
    // The stored header names the current program, whichever the chunk named.
    fuzz::check(v.setStateChunk(again.get(), againSize, single) == v.currentPatch,
                "a stored chunk was not accepted back");
    fuzz::check(std::memcmp(accepted.bank.data(), v.bank, accepted.bank.size()) == 0,
                "a stored chunk did not restore the same bank");

    before.restore(v);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > size_t(kBankChunkSize) + 4096)
        return 0;
    Vorn& v = engine();
    tryChunk(v, data, size, true);
    tryChunk(v, data, size, false);
    return 0;
}
