#pragma once

// Counts the loaders' error messages instead of showing them, for the scope.
#include "ErrorBox.h"

#include <atomic>
#include <string>

struct ErrorCount
{
    ErrorCount()
        : previous(platform::setErrorHandler([this](const std::string&, const std::string&) { ++count; }))
    {
    }
    ~ErrorCount() { platform::setErrorHandler(previous); }
    std::atomic<int> count { 0 };
    platform::ErrorHandler previous;
};
