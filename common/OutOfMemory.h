#pragma once
// What the product does when memory runs out.

/// Ends the process at once: no caller could go on without the memory it asked for.
[[noreturn]] void OnOutOfMemory();
