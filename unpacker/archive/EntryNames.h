#pragma once
// The check of zip entry names, kept free of Windows so that it builds natively
// for the sanitizers and the fuzzer.

#include <stddef.h>

/// Whether an entry name, appended to the destination prefix, could reach a place
/// outside the destination: it starts with "/" or "\\", starts with a drive letter
/// and ":", or has a ".." component between separators of either kind (the
/// start and the end of the name count as separators).
bool EntryNameLeadsOutside(const char* name, size_t length);
