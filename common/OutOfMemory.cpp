#include "OutOfMemory.h"

#ifdef _WIN32
#include <windows.h>

void OnOutOfMemory()
{
    // No message: the product never shows one. The exit code tells what happened.
    ExitProcess(static_cast<UINT>(STATUS_NO_MEMORY));
}
#else
#include <stdlib.h>

void OnOutOfMemory()
{
    abort();
}
#endif
