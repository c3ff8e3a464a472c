// The REX library layer on its own: where the library is looked for, what
// loading reports, calls without a library, and the error texts.
#include "RexFixture.h"

#include <climits>
#include <unistd.h>

using namespace rextest;

namespace
{
std::string executableFolder()
{
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the n bytes it reports; a
    // failed or empty read yields an empty folder.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return {};
    const std::string text(path, size_t(n));
    // Keeps the trailing slash so a file name can be appended directly; "/a/b/test" gives "/a/b/".
    // A path without a slash gives npos + 1 = 0 and thus an empty string.
    return text.substr(0, text.find_last_of('/') + 1);
}

// Loads under the given library setting and unloads again even after a failed load, so every later
// check starts from an unloaded library. The shared lock keeps other tests from loading or
// unloading in between.
int32_t loadAndUnload(const std::string& setting)
{
    LibrarySetting place(setting);
    std::lock_guard<std::mutex> hold(rexLibraryLock());
    const int32_t result = rex::REXLoadDLL();
    rex::REXUnloadDLL();
    return result;
}
} // namespace

TEST(RexLibraryTest, TheSettingNamesTheLibraryElseItIsLookedForNextToTheModule)
{
    {
        LibrarySetting place("/some/where/rex.so");
        // A non-empty setting is the only candidate, taken as written without checking that the
        // file exists.
        EXPECT_EQ(rexLibraryCandidates(), std::vector<std::string> { "/some/where/rex.so" });
    }
    {
        // With an empty setting the single candidate is the fixed file name in the test program's
        // folder.
        LibrarySetting place("");
        // This code is linked into the test program, so its folder is the module's.
        EXPECT_EQ(rexLibraryCandidates(), std::vector<std::string> { executableFolder() + "REX Shared Library.so" });
    }
}

TEST(RexLibraryTest, LoadingReportsWhatWentWrong)
{
    TempFolder tmp;
    ASSERT_TRUE(sfzwriter::writeText(tmp.path("not a library.so"), "plain text"));
    tmp.makeFolder("folder.so");

    // A missing path and a folder both count as not found; only an existing file that fails to
    // load gives kREXUnableToLoadDLL.
    EXPECT_EQ(loadAndUnload(tmp.path("missing.so")), kREXDLLNotFound);
    EXPECT_EQ(loadAndUnload(tmp.path("folder.so")), kREXDLLNotFound);
    EXPECT_EQ(loadAndUnload(tmp.path("not a library.so")), kREXUnableToLoadDLL);
    // A bare name is not handed to the system's search: only files that are there.
    EXPECT_EQ(loadAndUnload("libm.so.6"), kREXDLLNotFound);
    // None of the failed attempts may leave a library loaded behind.
    EXPECT_FALSE(rex::isLibraryLoaded());

    // The default setting leads to a library that does load, so the loaded-state transitions can
    // be checked.
    LibrarySetting place;
    std::lock_guard<std::mutex> hold(rexLibraryLock());
    ASSERT_EQ(rex::REXLoadDLL(), kREXNoError);
    EXPECT_TRUE(rex::isLibraryLoaded());
    // A second load while loaded is refused and reports that state, not a fresh success.
    EXPECT_EQ(rex::REXLoadDLL(), kREXDLLAlreadyLoaded);
    rex::REXUnloadDLL();
    EXPECT_FALSE(rex::isLibraryLoaded());
    rex::REXUnloadDLL();   // a second release is harmless
}

TEST(RexLibraryTest, CallsWithoutALibraryFailWithNotLoaded)
{
    std::lock_guard<std::mutex> hold(rexLibraryLock());
    // Every entry point must report kREXDLLNotLoaded rather than touch the null handle or the
    // zeroed structures.
    ASSERT_FALSE(rex::isLibraryLoaded());
    REXHandle handle = nullptr;
    REXInfo info {};
    REXCreatorInfo creator {};
    REXSliceInfo slice {};
    float frames[4] = {};
    float* buffers[2] = { frames, nullptr };
    const char data[4] = {};
    EXPECT_EQ(rex::REXCreate(&handle, data, 4, nullptr, nullptr), kREXDLLNotLoaded);
    EXPECT_EQ(rex::REXSetOutputSampleRate(handle, 44100), kREXDLLNotLoaded);
    EXPECT_EQ(rex::REXGetInfo(handle, sizeof(info), &info), kREXDLLNotLoaded);
    EXPECT_EQ(rex::REXGetCreatorInfo(handle, sizeof(creator), &creator), kREXDLLNotLoaded);
    EXPECT_EQ(rex::REXGetSliceInfo(handle, 0, sizeof(slice), &slice), kREXDLLNotLoaded);
    EXPECT_EQ(rex::REXRenderSlice(handle, 0, 4, buffers), kREXDLLNotLoaded);
    // Has no result to check; it is expected to return quietly on the still-null handle.
    rex::REXDelete(&handle);
}

TEST(RexLibraryTest, ErrorTexts)
{
    std::string text;
    ASSERT_TRUE(rexErrorText(103, text));
    EXPECT_EQ(text, "The REX DLL could not be found. Maybe REX is not installed on this system?");
    ASSERT_TRUE(rexErrorText(203, text));
    EXPECT_EQ(text, "Invalid size. The fSize field of the REXInfo or REXSliceInfo structure was not set up correctly. "
                    "Please set the field to \"sizeof(REXInfo)\" or \"sizeof(REXSliceInfo)\" prior to the function "
                    "call.");
    ASSERT_TRUE(rexErrorText(666, text));
    EXPECT_EQ(text, "Undefined error. If this happens, you've found a bug in the REX DLL.");
    // A code without a text leaves the text as it was.
    EXPECT_FALSE(rexErrorText(4, text));
    EXPECT_EQ(text, "Undefined error. If this happens, you've found a bug in the REX DLL.");
    // Each of these codes must map to a non-empty text.
    for (int32_t code : { 1, 2, 3, 100, 101, 102, 104, 105, 106, 107, 108, 109, 200, 201, 202, 204, 205, 206, 207, 208,
                          209, 210 })
    {
        std::string row;
        EXPECT_TRUE(rexErrorText(code, row) && ! row.empty()) << code;
    }

    // showRexError prefixes a known code's text with "REX Error: ". An unknown code gets a generic
    // text that names the number.
    ErrorRecorder box;
    showRexError(kREXFileCorrupt);
    showRexError(4242);
    EXPECT_EQ(box.all(), (std::vector<std::string> { "REX Error: The format of this file is unknown or the file is corrupt.",
                                                     "REX Error: Unknown error (code 4242)." }));
}
