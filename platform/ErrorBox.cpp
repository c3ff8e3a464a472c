#include "ErrorBox.h"

#include <cstdio>
#include <mutex>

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
} // namespace

ErrorHandler setErrorHandler(ErrorHandler handler)
{
    std::lock_guard<std::mutex> guard(handlerLock());
    ErrorHandler previous = std::move(installedHandler());
    installedHandler() = std::move(handler);
    return previous;
}

void showError(const std::string& title, const std::string& text)
{
    ErrorHandler handler;
    {
        std::lock_guard<std::mutex> guard(handlerLock());
        handler = installedHandler();
    }
    // Called outside the lock, so a handler may itself install another one.
    if (handler)
        handler(title, text);
    else
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}
} // namespace platform
