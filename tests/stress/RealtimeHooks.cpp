// The hooks behind RealtimeHooks.h. Each replacement forwards to the C
// library's own function, found once with dlsym(RTLD_NEXT) (the allocator
// through glibc's __libc_* entry points, which dlsym itself may need).
#include "RealtimeHooks.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Defined for GCC's sanitizer macros here and for Clang's __has_feature below; a sanitized build
// keeps its runtime's C allocator, so the malloc family below is left out and watchesMalloc()
// returns false.
#define KORVANI_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KORVANI_SANITIZED 1
#endif
#endif

namespace
{
// Plain thread-local data with constant initialisation: reading it never
// allocates or locks, so the hooks can use it from the first call on.
thread_local bool watching = false;
// Set while a hook does its own counting or forwards an allocation, so that calls made from
// inside, such as backtrace() or std::malloc, are not counted a second time.
thread_local bool inHook = false;
// Start of the allowed byte range; with both ends null the range is empty, so every lock fails the
// range test in noteLock and counts as foreign.
thread_local const char* allowedBegin = nullptr;
thread_local const char* allowedEnd = nullptr;
// Each thread has its own counts; endWatch() returns the calling thread's.
thread_local realtime::Counts counts;
// Where the first foreign lock or wait was taken, for the failure message.
void* firstOffence[24];
// Process-wide and never reset by beginWatch(), so the stack kept is the first offence of the
// whole run, not of each watch.
int firstOffenceDepth = 0;

// Counts only for the watched thread, and never from inside a hook.
struct Scope
{
    // Active only on a watched thread outside a hook; inHook is set for the scope's lifetime,
    // which ends before the real function is called.
    Scope() : active(watching && !inHook) { if (active) inHook = true; }
    ~Scope() { if (active) inHook = false; }
    bool active;
};

// Resolves the next definition of name with dlsym(RTLD_NEXT) on first use and caches it in the
// caller's static pointer; aborts if none is found, since a hook has nothing else to forward to.
template <typename F>
F real(F& cache, const char* name)
{
    if (cache == nullptr)
        cache = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    if (cache == nullptr)
        std::abort();
    return cache;
}

// Every lock is counted; a lock is foreign when its address lies outside [allowedBegin,
// allowedEnd). Only the first foreign lock of a watch, and only if no offence was stored before,
// records a backtrace.
void noteLock(const void* mutex)
{
    ++counts.locks;
    const char* m = static_cast<const char*>(mutex);
    if (!(m >= allowedBegin && m < allowedEnd))
    {
        if (++counts.foreignLocks == 1 && firstOffenceDepth == 0)
            firstOffenceDepth = backtrace(firstOffence, 24);
    }
}
} // namespace

namespace realtime
{
// With allowed = &keyboardState and allowedSize = sizeof(keyboardState), a mutex member of that
// object counts in locks but not in foreignLocks.
void beginWatch(const void* allowed, uint64_t allowedSize)
{
    // backtrace() loads its unwinder on first use; do that before watching.
    static const int warm = [] {
        void* frames[2];
        return backtrace(frames, 2);
    }();
    (void)warm;
    counts = Counts {};
    allowedBegin = static_cast<const char*>(allowed);
    allowedEnd = allowedBegin + allowedSize;
    // The compiler may not move the stores above after the store to watching, so no hook sees
    // watching true with stale counts or range.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    watching = true;
}

Counts endWatch()
{
    // Cleared before reading counts; the fence keeps hooks running after this point from changing
    // what is returned.
    watching = false;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return counts;
}

void printFirstOffence()
{
    if (firstOffenceDepth > 0)
    {
        std::fprintf(stderr, "first foreign lock or wait on the watched thread:\n");
        // File descriptor 2 is stderr; backtrace_symbols_fd writes without allocating.
        backtrace_symbols_fd(firstOffence, firstOffenceDepth, 2);
    }
}

bool watchesMalloc()
{
#ifdef KORVANI_SANITIZED
    return false;
#else
    return true;
#endif
}
} // namespace realtime

// ---- operator new and delete ----

namespace
{
// Counts the allocation once, then sets inHook around std::malloc so the replaced malloc sees
// inHook and skips its own count. A zero size becomes 1 so that new returns a distinct pointer.
void* allocate(std::size_t size)
{
    {
        Scope s;
        if (s.active)
            ++counts.allocations;
    }
    // Counted here already; the malloc hook below must not count it again.
    const bool was = inHook;
    inHook = true;
    void* p = std::malloc(size > 0 ? size : 1);
    inHook = was;
    return p;
}

void* allocateAligned(std::size_t size, std::size_t alignment)
{
    {
        Scope s;
        if (s.active)
            ++counts.allocations;
    }
    const bool was = inHook;
    inHook = true;
    void* p = nullptr;
    // posix_memalign rejects alignments below sizeof(void*), so these are raised: alignment 4 on a
    // 64-bit build becomes 8.
    if (posix_memalign(&p, alignment < sizeof(void*) ? sizeof(void*) : alignment, size > 0 ? size : 1) != 0)
        p = nullptr;
    inHook = was;
    return p;
}
} // namespace

// The throwing forms turn a null result into std::bad_alloc; the nothrow forms below return null.
void* operator new(std::size_t size)
{
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a)
{
    if (void* p = allocateAligned(size, static_cast<std::size_t>(a)))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    if (void* p = allocateAligned(size, static_cast<std::size_t>(a)))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, static_cast<std::size_t>(a));
}
// Every delete form goes to free, which no hook counts, so releasing memory is never reported.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// ---- the C allocator ----

#ifndef KORVANI_SANITIZED
extern "C"
{
// glibc's internal allocator entry points, called directly because dlsym, which real() relies on,
// may itself allocate.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

static void countAllocation()
{
    Scope s;
    if (s.active)
        ++counts.allocations;
}

void* malloc(size_t size)
{
    countAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size)
{
    countAllocation();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size)
{
    countAllocation();
    return __libc_realloc(p, size);
}
// Freeing is forwarded without counting.
void free(void* p)
{
    __libc_free(p);
}
void* memalign(size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign(alignment, size);
}
// Served by memalign; counted once, like every other entry point here.
void* aligned_alloc(size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size)
{
    countAllocation();
    // The allocation is counted even when rejected. Example: alignment 24 fails because 24 & 23 is
    // 16, not 0; alignment 4 fails as below sizeof(void*).
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
}
#endif

// ---- locks, waits and files ----

extern "C"
{
// Counted before the real call, so a lock is reported whether or not it blocks.
int pthread_mutex_lock(pthread_mutex_t* m)
{
    static int (*next)(pthread_mutex_t*) = nullptr;
    {
        Scope s;
        if (s.active)
            noteLock(m);
    }
    return real(next, "pthread_mutex_lock")(m);
}

// A trylock counts as a lock even when it fails to take the mutex.
int pthread_mutex_trylock(pthread_mutex_t* m)
{
    static int (*next)(pthread_mutex_t*) = nullptr;
    {
        Scope s;
        if (s.active)
            noteLock(m);
    }
    return real(next, "pthread_mutex_trylock")(m);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* l)
{
    static int (*next)(pthread_rwlock_t*) = nullptr;
    {
        Scope s;
        if (s.active)
            noteLock(l);
    }
    return real(next, "pthread_rwlock_rdlock")(l);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* l)
{
    static int (*next)(pthread_rwlock_t*) = nullptr;
    {
        Scope s;
        if (s.active)
            noteLock(l);
    }
    return real(next, "pthread_rwlock_wrlock")(l);
}

int pthread_spin_lock(pthread_spinlock_t* l)
{
    static int (*next)(pthread_spinlock_t*) = nullptr;
    {
        Scope s;
        // The cast strips the spinlock type's qualifiers so its address can reach noteLock.
        if (s.active)
            noteLock(const_cast<int*>(l));
    }
    return real(next, "pthread_spin_lock")(l);
}

// Waits are counted whatever object they use: the allowed range exempts locks only. The first wait
// of a watch records a backtrace if no offence was stored yet.
static void countWait()
{
    Scope s;
    if (s.active && ++counts.waits == 1 && firstOffenceDepth == 0)
        firstOffenceDepth = backtrace(firstOffence, 24);
}

int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m)
{
    static int (*next)(pthread_cond_t*, pthread_mutex_t*) = nullptr;
    countWait();
    return real(next, "pthread_cond_wait")(c, m);
}

int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    static int (*next)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*) = nullptr;
    countWait();
    return real(next, "pthread_cond_timedwait")(c, m, t);
}

int sem_wait(sem_t* s)
{
    static int (*next)(sem_t*) = nullptr;
    countWait();
    return real(next, "sem_wait")(s);
}

int nanosleep(const struct timespec* a, struct timespec* b)
{
    static int (*next)(const struct timespec*, struct timespec*) = nullptr;
    countWait();
    return real(next, "nanosleep")(a, b);
}

int clock_nanosleep(clockid_t c, int flags, const struct timespec* a, struct timespec* b)
{
    static int (*next)(clockid_t, int, const struct timespec*, struct timespec*) = nullptr;
    countWait();
    return real(next, "clock_nanosleep")(c, flags, a, b);
}

int usleep(useconds_t us)
{
    static int (*next)(useconds_t) = nullptr;
    countWait();
    return real(next, "usleep")(us);
}

// Yielding gives the processor away, so it is counted as a wait like the sleeps above.
int sched_yield()
{
    static int (*next)() = nullptr;
    countWait();
    return real(next, "sched_yield")();
}

FILE* fopen(const char* path, const char* mode)
{
    static FILE* (*next)(const char*, const char*) = nullptr;
    {
        Scope s;
        if (s.active)
            ++counts.fileOpens;
    }
    return real(next, "fopen")(path, mode);
}

// open is variadic; the mode argument is read only when O_CREAT asks for it, and 0 is passed on
// otherwise.
int open(const char* path, int flags, ...)
{
    static int (*next)(const char*, int, ...) = nullptr;
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0)
    {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    {
        Scope s;
        if (s.active)
            ++counts.fileOpens;
    }
    return real(next, "open")(path, flags, mode);
}
}
