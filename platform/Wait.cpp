/*
 * Sleeps the calling thread for about one millisecond: Sleep on Windows, std::this_thread
 * elsewhere.
 */
#include "Wait.h"

#include "WindowsApi.h"

#ifndef _WIN32
#include <chrono>
#include <thread>
#endif

namespace platform
{
void waitOneMillisecond()
{
#ifdef _WIN32
    Sleep(1);
#else
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
#endif
}
} // namespace platform
