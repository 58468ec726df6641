#pragma once

// The one place the backend includes the Windows headers, with their macros trimmed: no min/max
// macros, none of the rarely used APIs. Only sources inside platform/win32 include this; the
// portable headers never see it.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef STRICT
#define STRICT
#endif

#include <windows.h>

#include <mmsystem.h>
