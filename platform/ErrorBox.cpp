#include "ErrorBox.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "WindowsApi.h"

namespace platform
{
namespace
{
std::mutex& handlerLock()
{
    static std::mutex lock;
    return lock;
}

ErrorHandler& installedHandler()
{
    static ErrorHandler handler;
    return handler;
}

ErrorHandler& fallbackHandler()
{
    static ErrorHandler handler;
    return handler;
}
} // namespace

ErrorHandler setErrorHandler(ErrorHandler handler)
{
    std::lock_guard<std::mutex> guard(handlerLock());
    ErrorHandler previous = std::move(installedHandler());
    installedHandler() = std::move(handler);
    return previous;
}

void setFallbackErrorHandler(ErrorHandler handler)
{
    std::lock_guard<std::mutex> guard(handlerLock());
    fallbackHandler() = std::move(handler);
}

void showError(const std::string& title, const std::string& text)
{
    ErrorHandler handler;
    {
        std::lock_guard<std::mutex> guard(handlerLock());
        handler = installedHandler() ? installedHandler() : fallbackHandler();
    }
    // Called outside the lock, so a handler may itself install another one.
    if (handler)
        handler(title, text);
    else
        writeErrorLine(title, text);
}

bool canShowWindows()
{
#ifdef _WIN32
    // A service's window station has no visible desktop: a box there would
    // wait for a click nobody can give.
    USEROBJECTFLAGS flags {};
    HWINSTA station = GetProcessWindowStation();
    if (station == nullptr || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), nullptr))
        return true;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
#elif defined(__APPLE__)
    return true;
#else
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && display[0] != 0;
#endif
}

void writeErrorLine(const std::string& title, const std::string& text)
{
    std::string line = title + ": " + text;
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    line += '\n';
    // One call, so that lines from two threads never interleave.
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

bool showSystemErrorBox(const std::string& title, const std::string& text)
{
#ifdef _WIN32
    MessageBoxA(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
    return true;
#else
    (void) title;
    (void) text;
    return false;
#endif
}
} // namespace platform
