#pragma once
// The launcher's run: one copy at a time, the Skin directory beside the
// executable as the current directory, then the UI runtime's "Load".

#include "RuntimeSearch.h"

/// Runs the launcher, with `search` as the system's functions that restrict
/// the DLL search (null where it lacks them); every path ends with exit code 0.
int RunLauncher(const DllSearchFunctions& search);
