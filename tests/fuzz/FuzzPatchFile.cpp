// Fuzzes the ".fxp"/".fxb" loader through Vorn::loadSavePatchFile: the input
// is written to a file and loaded as a patch and as a bank. A refused file
// must leave the bank and the current program as they were.
#include "FuzzSupport.h"
#include "PatchFiles.h"

namespace
{
struct Setup
{
    Setup()
    {
        fuzz::silenceErrors();
        fuzz::markBank(engine);
        folder = fuzz::makeScratchFolder("patch");
        path = folder + "input.fxp";
    }
    ~Setup()
    {
        std::remove(path.c_str());
        ::rmdir(folder.c_str());
    }
    Vorn engine;
    std::string folder;
    std::string path;
};

Setup& setup()
{
    static Setup s;
    return s;
}

void tryFile(Setup& s, bool bank)
{
    static fuzz::EngineSnapshot before;
    before.take(s.engine);

    const int program = s.engine.loadSavePatchFile(s.path.c_str(), false, bank);
    if (program < 0)
    {
        fuzz::check(before.same(s.engine), "a refused file changed the engine");
        return;
    }
    fuzz::check(program < kBankSize, "accepted file names a program outside the bank");
    fuzz::checkBankIsSane(s.engine);
    before.restore(s.engine);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > size_t(kFxbFileSize) + 4096)
        return 0;
    Setup& s = setup();
    fuzz::writeInput(s.path, data, size);

    tryFile(s, false);
    tryFile(s, true);
    return 0;
}
