#pragma once

// The Windows API as the platform layers use it: the lean header set.
// Nothing on other systems.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif
