/*
 * Binds the REX library's calls by name from a shared library found at run time and forwards each
 * rex:: call through that binding. REXLoadDLL tries the rexLibraryCandidates places in order,
 * resolving each to an absolute path and taking the first regular file that opens and exports all
 * seven required entry points; the library's own REXLoadDLL, when exported, must then succeed
 * before the binding is published to the process-wide record and the loaded flag is set.
 * REXUnloadDLL undoes both. While a pointer is null the forwarders answer kREXDLLNotLoaded.
 * Nothing here takes rexLibraryLock(); callers hold it across the sequence.
 */
#include "Rex.h"

#include "ErrorBox.h"

#include <atomic>
#include <cstdlib>

#include "WindowsApi.h"

#ifndef _WIN32
#include <dlfcn.h>
#include <sys/stat.h>
#endif

namespace
{
// The bound library. Written only by REXLoadDLL and REXUnloadDLL, and read
// by the calls in between, all under rexLibraryLock().
struct Binding
{
    // Handle of the opened library; non-null exactly while a library is bound, which REXLoadDLL
    // checks to refuse a nested load.
    void* module = nullptr;
    // Optional: stays null when the library exports no REXLoadDLL or REXUnloadDLL of its own.
    REXLoadDLLProc load = nullptr;
    REXUnloadDLLProc unload = nullptr;
    // REXLoadDLL keeps a library only when these seven all resolved, so a null here means no
    // library is bound.
    REXCreateProc create = nullptr;
    REXDeleteProc destroy = nullptr;
    REXSetOutputSampleRateProc setOutputSampleRate = nullptr;
    REXGetInfoProc getInfo = nullptr;
    REXGetCreatorInfoProc getCreatorInfo = nullptr;
    REXGetSliceInfoProc getSliceInfo = nullptr;
    REXRenderSliceProc renderSlice = nullptr;
};

// A function-local static exists at first use, whatever order other files' globals are initialised
// in.
Binding& bound()
{
    static Binding binding;
    return binding;
}

// An atomic apart from Binding, so isLibraryLoaded can be read by a thread not holding
// rexLibraryLock().
std::atomic<bool>& loadedFlag()
{
    static std::atomic<bool> loaded { false };
    return loaded;
}

#ifdef _WIN32
constexpr char kSeparator = '\\';

// Zero means failure, and a result of 4096 or more is the size a cut name would need; both give an
// empty string, which REXLoadDLL skips.
std::string absolutePath(const std::string& path)
{
    char full[4096];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof(full), full, nullptr);
    return n == 0 || n >= sizeof(full) ? std::string() : std::string(full, n);
}

bool isRegularFile(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Asks for the module that holds this function's code, without adding a reference, and returns its
// folder with the trailing separator, or empty on failure.
std::string moduleFolder()
{
    HMODULE module = nullptr;
    if (! GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             reinterpret_cast<LPCSTR>(&moduleFolder), &module))
        return {};
    char path[4096];
    const DWORD n = GetModuleFileNameA(module, path, sizeof(path));
    // A result equal to the buffer size means the name was cut, which counts as failure.
    if (n == 0 || n >= sizeof(path))
        return {};
    const std::string text(path, n);
    const size_t cut = text.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
}

// The library's dependencies are looked for in its own folder first.
void* openLibrary(const std::string& path, int32_t& failure)
{
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr)
    {
        const DWORD error = GetLastError();
        // Only the two out-of-memory errors get their own code; every other failure is
        // kREXUnableToLoadDLL.
        failure = error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ? kREXNotEnoughMemoryForDLL
                                                                                 : kREXUnableToLoadDLL;
    }
    return reinterpret_cast<void*>(module);
}

void closeLibrary(void* module)
{
    FreeLibrary(reinterpret_cast<HMODULE>(module));
}

template <typename Proc>
Proc entryPoint(void* module, const char* name)
{
    const FARPROC p = GetProcAddress(reinterpret_cast<HMODULE>(module), name);
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(p));
}
#else
std::string absolutePath(const std::string& path)
{
    // With a null buffer realpath allocates the result, freed below; it also resolves symbolic
    // links and fails for a path that does not exist.
    char* full = realpath(path.c_str(), nullptr);
    if (full == nullptr)
        return {};
    const std::string text(full);
    std::free(full);
    return text;
}

bool isRegularFile(const std::string& path)
{
    struct stat info;
    // stat follows symbolic links, so a link to a regular file is accepted.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string moduleFolder()
{
    Dl_info info {};
    // dladdr on this function's own address names the shared object that contains it.
    if (dladdr(reinterpret_cast<void*>(&moduleFolder), &info) == 0 || info.dli_fname == nullptr)
        return {};
    // A program started by a relative name reports that name; make it absolute
    // so the place does not move with the working folder.
    const std::string text = absolutePath(info.dli_fname);
    const size_t cut = text.find_last_of('/');
    return cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
}

void* openLibrary(const std::string& path, int32_t& failure)
{
    // RTLD_NOW resolves every symbol at open, so a broken library fails here rather than at a
    // later call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        failure = kREXUnableToLoadDLL;
    return module;
}

void closeLibrary(void* module)
{
    dlclose(module);
}

template <typename Proc>
Proc entryPoint(void* module, const char* name)
{
    return reinterpret_cast<Proc>(dlsym(module, name));
}
#endif

// Fills b even when names are missing; on false the caller closes the module and drops b, so a
// half-bound record never reaches the shared binding.
bool bindEntryPoints(void* module, Binding& b)
{
    b.module = module;
    b.load = entryPoint<REXLoadDLLProc>(module, "REXLoadDLL");
    b.unload = entryPoint<REXUnloadDLLProc>(module, "REXUnloadDLL");
    b.create = entryPoint<REXCreateProc>(module, "REXCreate");
    b.destroy = entryPoint<REXDeleteProc>(module, "REXDelete");
    b.setOutputSampleRate = entryPoint<REXSetOutputSampleRateProc>(module, "REXSetOutputSampleRate");
    b.getInfo = entryPoint<REXGetInfoProc>(module, "REXGetInfo");
    b.getCreatorInfo = entryPoint<REXGetCreatorInfoProc>(module, "REXGetCreatorInfo");
    b.getSliceInfo = entryPoint<REXGetSliceInfoProc>(module, "REXGetSliceInfo");
    b.renderSlice = entryPoint<REXRenderSliceProc>(module, "REXRenderSlice");
    // REXLoadDLL and REXUnloadDLL of the library itself are optional.
    return b.create != nullptr && b.destroy != nullptr && b.setOutputSampleRate != nullptr && b.getInfo != nullptr
           && b.getCreatorInfo != nullptr && b.getSliceInfo != nullptr && b.renderSlice != nullptr;
}

struct ErrorTextRow
{
    int32_t code;
    const char* text;
};

// Codes are unique, and codes 1 to 3, which are no failures, also have rows, so rexErrorText
// answers true for them.
const ErrorTextRow kErrorTexts[] = {
    { 1, "No Error. (You shouldn't show an error text in this case!)" },
    { 2, "Operation was aborted by user. (You shouldn't show an error text in this case!)" },
    { 3, "There is no optional creator-supplied information in this file. (You shouldn't show an error text in "
         "this case!)" },
    { 100, "Couldn't load the REX DLL because there is too little free memory. Quit some other application, then "
           "try again." },
    { 101, "Couldn't load the REX DLL. The DLL file may be corrupt. Please re-install REX, then try again. If it "
           "still doesn't work after that, call tech support." },
    { 102, "Couldn't load the REX DLL because it is too old. Please update the DLL, then try again." },
    { 103, "The REX DLL could not be found. Maybe REX is not installed on this system?" },
    { 104, "The REX DLL could not be used because it is newer than this application is expecting. Please update "
           "the application, or install an older version of the REX DLL." },
    { 105, "The operation could not be completed because there is too little free memory. Quit some other "
           "application, then try again." },
    { 106, "The format of this file is unknown or the file is corrupt." },
    { 107, "This REX2 file was created by a later version of ReCycle and cannot be loaded with this version of the "
           "REX DLL. Please update the DLL, then try again." },
    { 108, "This ReCycle file cannot be used because its bar and meter settings have not been set. Please set "
           "them in ReCycle, save the file, then try again." },
    { 109, "Couldn't load the REX DLL because it requires a newer version of Windows or Mac OS than is installed "
           "on this machine." },
    { 200, "The REX DLL has not been loaded. You must call REXLoadDLL() before any other function in the REX API." },
    { 201, "The REX DLL is already loaded. You may not nest calls to REXLoadDLL()." },
    { 202, "Invalid handle. The handle you supplied to the function does not refer to a REX object currently in "
           "memory." },
    { 203, "Invalid size. The fSize field of the REXInfo or REXSliceInfo structure was not set up correctly. "
           "Please set the field to \"sizeof(REXInfo)\" or \"sizeof(REXSliceInfo)\" prior to the function call." },
    { 204, "Invalid argument. One of the parameters you supplied is out of range. Please check the documentation "
           "on this function for more specific help." },
    { 205, "Invalid slice. The slice number you have supplied is out of range. Check the fSliceCount member of the "
           "REXInfo structure for this REX object, to see how many slices this object has." },
    { 206, "Invalid sample rate. The sample rate must be in the range 11025 Hz - 1000000 Hz, inclusive." },
    { 207, "The buffer you have supplied is too small for this slice. Check the documentation on REXRenderSlice() "
           "for an example on how to calculate the needed buffer size." },
    { 208, "This REX object is being previewed. You must stop the preview by calling REXStopPreview() before "
           "previewing can be restarted or before changing the output sample rate." },
    { 209, "This object is not currently being previewed. You must not call REXRenderBatch() or REXStopPreview() "
           "on a REX object unless preview has been started." },
    { 210, "Invalid tempo. The preview tempo must be in the range 20 BPM - 450 BPM, inclusive." },
    { 666, "Undefined error. If this happens, you've found a bug in the REX DLL." },
};
} // namespace

std::mutex& rexLibraryLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<std::string> rexLibraryCandidates()
{
    // A set, non-empty value replaces the whole search; an empty one counts as unset.
    const char* chosen = std::getenv(kRexLibraryVariable);
    if (chosen != nullptr && chosen[0] != 0)
        return { std::string(chosen) };

    std::vector<std::string> places;
    const std::string here = moduleFolder();
    // Skipped when the module's folder cannot be found, so the list can be empty and REXLoadDLL
    // then answers kREXDLLNotFound.
    if (! here.empty())
        places.push_back(here + kRexLibraryFileName);
#ifdef _WIN32
    const char* common = std::getenv("CommonProgramFiles");
    if (common != nullptr && common[0] != 0)
    {
        std::string folder(common);
        if (folder.back() != '\\' && folder.back() != '/')
            folder += kSeparator;
        places.push_back(folder + "Propellerhead Software\\" + kRexLibraryFileName);
    }
#endif
    return places;
}

namespace rex
{
int32_t REXLoadDLL()
{
    Binding& b = bound();
    // Checked first, so a nested call changes nothing and leaves the bound library in place.
    if (b.module != nullptr)
        return kREXDLLAlreadyLoaded;

    // Stays kREXDLLNotFound unless some place held a file; then it holds the failure of the last
    // file tried.
    int32_t result = kREXDLLNotFound;
    for (const std::string& place : rexLibraryCandidates())
    {
        // Loaded by its full path only: a bare or relative name would send
        // the system's loader searching its own list of folders.
        const std::string path = absolutePath(place);
        // A place that does not resolve or is not a regular file is skipped without touching
        // result.
        if (path.empty() || ! isRegularFile(path))
            continue;
        int32_t failure = kREXUnableToLoadDLL;
        void* module = openLibrary(path, failure);
        if (module == nullptr)
        {
            result = failure;
            continue;
        }
        // Bound into a local record, so the shared binding changes only once the library has
        // passed every check.
        Binding candidate;
        if (! bindEntryPoints(module, candidate))
        {
            closeLibrary(module);
            result = kREXUnableToLoadDLL;
            continue;
        }
        if (candidate.load != nullptr)
        {
            const int32_t own = candidate.load();
            // A failing set-up of the library's own ends the search with its code; no further
            // place is tried.
            if (own != kREXNoError)
            {
                closeLibrary(module);
                return own;
            }
        }
        // The flag is set after the pointers, so isLibraryLoaded turns true only once they are in
        // place.
        b = candidate;
        loadedFlag().store(true);
        return kREXNoError;
    }
    return result;
}

void REXUnloadDLL()
{
    Binding& b = bound();
    if (b.module == nullptr)
        return;
    // The library's own tear-down runs while it is still mapped, before closeLibrary.
    if (b.unload != nullptr)
        b.unload();
    closeLibrary(b.module);
    // Clearing every pointer makes each forwarder answer kREXDLLNotLoaded again and lets a later
    // REXLoadDLL bind anew.
    b = Binding {};
    loadedFlag().store(false);
}

int32_t REXCreate(REXHandle* handle, const char* buffer, int32_t size, REXCreateCallback callback, void* userData)
{
    const Binding& b = bound();
    // Reads the pointer from the shared binding; a null one, as before REXLoadDLL or after
    // REXUnloadDLL, answers kREXDLLNotLoaded without any call.
    return b.create != nullptr ? b.create(handle, buffer, size, callback, userData) : kREXDLLNotLoaded;
}

void REXDelete(REXHandle* handle)
{
    const Binding& b = bound();
    // With no library bound nothing is called and handle keeps its value.
    if (b.destroy != nullptr)
        b.destroy(handle);
}

int32_t REXSetOutputSampleRate(REXHandle handle, int32_t rate)
{
    const Binding& b = bound();
    return b.setOutputSampleRate != nullptr ? b.setOutputSampleRate(handle, rate) : kREXDLLNotLoaded;
}

int32_t REXGetInfo(REXHandle handle, int32_t infoSize, REXInfo* info)
{
    const Binding& b = bound();
    return b.getInfo != nullptr ? b.getInfo(handle, infoSize, info) : kREXDLLNotLoaded;
}

int32_t REXGetCreatorInfo(REXHandle handle, int32_t infoSize, REXCreatorInfo* info)
{
    const Binding& b = bound();
    return b.getCreatorInfo != nullptr ? b.getCreatorInfo(handle, infoSize, info) : kREXDLLNotLoaded;
}

int32_t REXGetSliceInfo(REXHandle handle, int32_t slice, int32_t infoSize, REXSliceInfo* info)
{
    const Binding& b = bound();
    return b.getSliceInfo != nullptr ? b.getSliceInfo(handle, slice, infoSize, info) : kREXDLLNotLoaded;
}

int32_t REXRenderSlice(REXHandle handle, int32_t slice, int32_t length, float* buffers[2])
{
    const Binding& b = bound();
    return b.renderSlice != nullptr ? b.renderSlice(handle, slice, length, buffers) : kREXDLLNotLoaded;
}

bool isLibraryLoaded()
{
    return loadedFlag().load();
}
} // namespace rex

bool rexErrorText(int32_t code, std::string& text)
{
    for (const ErrorTextRow& row : kErrorTexts)
    {
        if (row.code == code)
        {
            text = row.text;
            return true;
        }
    }
    return false;
}

void showRexError(int32_t code)
{
    std::string text;
    // A code without a row, say 42, is shown as Unknown error (code 42).
    if (! rexErrorText(code, text))
        text = "Unknown error (code " + std::to_string(code) + ").";
    platform::showError("REX Error", text);
}
