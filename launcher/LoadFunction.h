// The UI runtime's entry point, as the launcher calls it.
#pragma once

/// "Load" of Pelmora.dll: cdecl, one pointer-sized argument. On 32-bit
/// Windows the convention matters: the caller removes the argument afterwards.
using LoadFunction = int(__cdecl*)(void*);
