#pragma once

// Shared helpers of the file tests: a temporary folder tree and a recorder
// for the error messages.

#include "ErrorBox.h"
#include "InstrumentImport.h"
#include "SfzWriter.h"
#include "Vorn.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace iotest
{
// A fresh folder below the system's temporary folder, removed with its
// contents at the end of the test.
class TempFolder
{
public:
    TempFolder()
    {
        static std::atomic<int> counter { 0 };
        std::random_device seed;
        const auto base = std::filesystem::temp_directory_path();
        for (;;)
        {
            root = base / ("korvani-io-" + std::to_string(seed()) + "-" + std::to_string(counter++));
            if (std::filesystem::create_directory(root))
                break;
        }
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Path of a file or folder below the root ("a/b.wav"), native form.
    std::string path(const std::string& relative = "") const
    {
        return relative.empty() ? root.string() : (root / relative).string();
    }
    // Same, as a folder with a trailing separator.
    std::string folder(const std::string& relative = "") const { return path(relative) + "/"; }
    void makeFolder(const std::string& relative) const { std::filesystem::create_directories(root / relative); }

private:
    std::filesystem::path root;
};

// Records every message while it lives and restores the previous handler.
class ErrorRecorder
{
public:
    ErrorRecorder()
    {
        previous = platform::setErrorHandler([this](const std::string& title, const std::string& text) {
            std::lock_guard<std::mutex> guard(lock);
            messages.push_back(title + ": " + text);
        });
    }
    ~ErrorRecorder() { platform::setErrorHandler(previous); }

    std::vector<std::string> all() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return messages;
    }

private:
    mutable std::mutex lock;
    std::vector<std::string> messages;
    platform::ErrorHandler previous;
};

// An engine that gives back its zones at the end of a test.
struct Engine
{
    std::unique_ptr<Vorn> v = std::make_unique<Vorn>();
    ~Engine() { v->freeRegions(); }
    Vorn* operator->() { return v.get(); }
    Vorn& operator*() { return *v; }
    Patch& current() { return v->bank[v->currentPatch]; }
};

// A small instrument at sfz (relative to tmp): `regions` zones on keys 60 up,
// all playing one sine sample next to it.
inline void writeInstrument(const TempFolder& tmp, const std::string& sfz, int regions, int frames = 500)
{
    std::string text;
    for (int i = 0; i < regions; ++i)
        text += sfzwriter::region("sample=tone.wav lokey=" + std::to_string(60 + i) + " hikey=" + std::to_string(60 + i));
    const std::string folder = folderOfPath(sfz);
    ASSERT_TRUE(wavwriter::writeFile(tmp.path(folder + "tone.wav"),
                                     wavwriter::sineWav(440.0, 44100, static_cast<uint32_t>(frames))));
    ASSERT_TRUE(sfzwriter::writeText(tmp.path(sfz), text));
}
} // namespace iotest
