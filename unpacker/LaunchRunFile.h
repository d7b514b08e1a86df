#pragma once
// Starting the run file through the shell.

#include <windows.h>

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

/// What became of a run file started below the work directory.
enum class Launch { Started, NotStarted, Refused };

/// Starts the run file `runPath` as LaunchRunFile does, holding each folder of
/// `runFile` (its path below the held `workFolder`, parts separated by "\",
/// as DecideRunFilePath leaves it) from the work directory down, without
/// delete sharing, until the shell call has returned. Refused, with nothing
/// started, when a folder on the way or the file itself is a link, or
/// `runPath` holds a "%" (the shell would expand it); NotStarted
/// when a folder on the way or the file is missing, or a part names no single
/// entry.
Launch LaunchRunFileBelow(HANDLE workFolder, const WideString& runFile, const WideString& runPath);
