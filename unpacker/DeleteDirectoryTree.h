#pragma once
// Removing a leftover work directory with everything below it.

#include "LeanString.h"

/// Removes `directory` (with or without a trailing "\" or "/") and everything
/// below it, as far as it can: links are removed as links and never entered,
/// whatever cannot be deleted stays, together with the directories above it.
void DeleteDirectoryTree(const WideString& directory);
