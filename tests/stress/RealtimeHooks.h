#pragma once

// Watches one thread for what an audio thread must never do. RealtimeHooks.cpp
// replaces operator new and delete, the C allocator (outside sanitizer
// builds, whose runtimes own it), the mutex, condition, semaphore and sleep
// functions and the file-opening calls of this test process; each counts
// when the calling thread is being watched and then does the real work.

#include <cstdint>

namespace realtime
{
struct Counts
{
    long allocations = 0;
    long locks = 0;            // every mutex taken
    long foreignLocks = 0;     // mutexes outside the allowed object
    long waits = 0;            // condition waits, semaphores, sleeps, yields
    long fileOpens = 0;
};

// Starts watching the calling thread; locks of mutexes that lie inside
// [allowed, allowed + allowedSize) count as locks but not as foreign ones.
void beginWatch(const void* allowed, uint64_t allowedSize);
// Stops watching and returns what the thread did meanwhile.
Counts endWatch();

// Prints the stack of the first foreign lock or wait seen, if any.
void printFirstOffence();

// True when the C allocator is replaced too (not under a sanitizer).
bool watchesMalloc();
} // namespace realtime
