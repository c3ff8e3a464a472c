// korvani_factory: prints what a VST 3 module's factory registers (vendor,
// classes, categories and the 16 stored bytes of each class ID), the way a
// host reads them. Usage: korvani_factory <module file>.

#include "pluginterfaces/base/ipluginbase.h"

#include <cstdio>

#ifdef _WIN32
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

using namespace Steinberg;

namespace
{
using GetFactoryProc = IPluginFactory* (PLUGIN_API*)();

// Returns the platform's module handle as void*, or null when loading fails; RTLD_NOW resolves
// every symbol at load time, so unresolved imports fail here rather than later.
void* openModule(const char* path)
{
#ifdef _WIN32
    return reinterpret_cast<void*>(LoadLibraryA(path));
#else
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
}

// Null when the module has no export of that name, which callers treat as absent.
void* findSymbol(void* module, const char* name)
{
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
#else
    return dlsym(module, name);
#endif
}
} // namespace

int main(int argc, char** argv)
{
    // Every failure path exits with 2; only a full listing returns 0.
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: korvani_factory <module file>\n");
        return 2;
    }
    void* module = openModule(argv[1]);
    if (module == nullptr)
    {
        std::fprintf(stderr, "korvani_factory: cannot load %s\n", argv[1]);
        return 2;
    }
#ifndef _WIN32
    using EntryProc = bool (*)(void*);
    // On non-Windows systems ModuleEntry is called only when exported, and before
    // GetPluginFactory; its result is ignored.
    if (auto entry = reinterpret_cast<EntryProc>(findSymbol(module, "ModuleEntry")))
        entry(module);
#endif
    auto getFactory = reinterpret_cast<GetFactoryProc>(findSymbol(module, "GetPluginFactory"));
    if (getFactory == nullptr)
    {
        std::fprintf(stderr, "korvani_factory: no GetPluginFactory export\n");
        return 2;
    }
    IPluginFactory* factory = getFactory();
    if (factory == nullptr)
        return 2;
    // A second call shows whether the module hands out one shared factory; that extra reference is
    // released at once, leaving one for the final release.
    IPluginFactory* again = getFactory();
    std::printf("same factory on second call: %s\n", again == factory ? "yes" : "no");
    if (again != nullptr)
        again->release();

    PFactoryInfo info;
    factory->getFactoryInfo(&info);
    std::printf("vendor: %s\nemail: %s\nflags: %d\n", info.vendor, info.email, static_cast<int>(info.flags));
    const int32 count = factory->countClasses();
    std::printf("classes: %d\n", static_cast<int>(count));
    for (int32 i = 0; i < count; ++i)
    {
        PClassInfo ci;
        // A class whose info cannot be read is skipped silently, so printed indices can have gaps.
        if (factory->getClassInfo(i, &ci) != kResultOk)
            continue;
        std::printf("class %d: name=\"%s\" category=\"%s\" cardinality=0x%X cid=", static_cast<int>(i), ci.name,
                    ci.category, static_cast<unsigned>(ci.cardinality));
        for (int b = 0; b < 16; ++b)
            std::printf("%s%02X", b == 0 ? "" : " ", static_cast<unsigned>(static_cast<unsigned char>(ci.cid[b])));
        std::printf("\n");
    }
    factory->release();
    return 0;
}
