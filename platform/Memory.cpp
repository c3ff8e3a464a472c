#include "Memory.h"

#include <cstdlib>   // defines __GLIBC__ where the C library is glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform
{
void returnFreedMemory()
{
#if defined(__GLIBC__)
    // glibc trims only the top of its heap on free; this also releases the
    // free pages below a block still in use.
    malloc_trim(0);
#endif
    // Windows' heap hands blocks of this size back to the system on free.
}
} // namespace platform
