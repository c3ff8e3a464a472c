#pragma once

// Shared pieces of the fuzz targets: a quiet error handler, a scratch folder,
// and the checks that a refused chunk or file left the engine as it was.

#include "ErrorBox.h"
#include "Vorn.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace fuzz
{
// Ends the run as a crash, so libFuzzer keeps the input that broke the rule.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what)
{
    if (!ok)
        fail(what);
}

// The readers report missing files to the user; a fuzz run has no user.
inline void silenceErrors()
{
    platform::setErrorHandler([](const std::string&, const std::string&) {});
}

// A fresh folder below /tmp for the run's own files, with a trailing "/".
inline std::string makeScratchFolder(const char* tag)
{
    std::string pattern = std::string("/tmp/korvani-fuzz-") + tag + "-XXXXXX";
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back(0);
    if (mkdtemp(text.data()) == nullptr)
        fail("cannot make a scratch folder");
    return std::string(text.data()) + "/";
}

// Writes the fuzzer's input to the file the reader under test opens.
inline void writeInput(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        fail("cannot write the input file");
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written)
        fail("cannot write the input file");
}

inline bool isTerminated(const char* field, size_t capacity)
{
    return std::memchr(field, 0, capacity) != nullptr;
}

// What the bank holds after any accepted chunk: every text ends within its
// field and every value is a number.
inline void checkBankIsSane(const Vorn& v)
{
    for (int p = 0; p < kBankSize; ++p)
    {
        const Patch& r = v.bank[p];
        check(isTerminated(r.name, sizeof(r.name)), "name without NUL");
        check(isTerminated(r.description, sizeof(r.description)), "description without NUL");
        check(isTerminated(r.sampleFolder, sizeof(r.sampleFolder)), "sample folder without NUL");
        check(isTerminated(r.sampleFile, sizeof(r.sampleFile)), "sample file without NUL");
        for (float x : r.values)
            check(std::isfinite(x), "non-finite value in the bank");
    }
    check(v.currentPatch >= 0 && v.currentPatch < kBankSize, "current program outside the bank");
}

// Everything of the engine that a chunk or file may change.
struct EngineSnapshot
{
    std::vector<uint8_t> bank = std::vector<uint8_t>(sizeof(Patch) * kBankSize);
    std::vector<float> values = std::vector<float>(512);
    int32_t currentPatch = 0;
    uint8_t reloadPending = 0;
    int32_t regionCount = 0;

    void take(const Vorn& v)
    {
        std::memcpy(bank.data(), v.bank, bank.size());
        std::memcpy(values.data(), v.paramValues, sizeof(v.paramValues));
        currentPatch = v.currentPatch;
        reloadPending = v.reloadPending;
        regionCount = v.regionCount;
    }

    bool same(const Vorn& v) const
    {
        return std::memcmp(bank.data(), v.bank, bank.size()) == 0
               && std::memcmp(values.data(), v.paramValues, sizeof(v.paramValues)) == 0
               && currentPatch == v.currentPatch && reloadPending == v.reloadPending
               && regionCount == v.regionCount;
    }

    void restore(Vorn& v) const
    {
        std::memcpy(v.bank, bank.data(), bank.size());
        std::memcpy(v.paramValues, values.data(), sizeof(v.paramValues));
        v.currentPatch = currentPatch;
        v.reloadPending = reloadPending;
    }
};

// An engine whose bank is not the plain "Init Patch" everywhere, so that a
// refused input that wrote anything would show.
inline void markBank(Vorn& v)
{
    for (int p = 0; p < kBankSize; ++p)
    {
        std::snprintf(v.bank[p].name, sizeof(v.bank[p].name), "Fuzz %03d", p);
        v.bank[p].values[p % kEngineIndexCount] = 0.25f + 0.001f * static_cast<float>(p);
    }
    v.currentPatch = 3;
}
} // namespace fuzz
