#pragma once
// Starting the run file through the shell.

#include "LeanString.h"

/// Whether the running system is Windows 6.0 (Vista) or later.
bool IsVistaOrLater();

/// The shell verb for starting `path`: "runas" for an ".exe" (any case of A
/// to Z) on 6.0 and later, where elevation exists; otherwise null, the type's default.
const wchar_t* ChooseLaunchVerb(const wchar_t* path, bool vistaOrLater);

/// Starts `path` through the shell with `parameters`, its own folder as the
/// working directory and no waiting; false when it does not exist or the
/// shell reports failure.
bool LaunchRunFile(const WideString& path, const WideString& parameters);
