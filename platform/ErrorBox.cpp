#include "ErrorBox.h"

#include <cstdio>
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
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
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
