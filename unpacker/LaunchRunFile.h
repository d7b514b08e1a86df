#pragma once
// Starting the run file: an elevated package starts a program itself and hands
// its held folders over; everything else goes through the shell.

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

/// Starts `path` through the shell as LaunchRunFile does, without asking first
/// whether it exists; false when the shell reports failure.
bool ShellExecuteRunFile(const WideString& path, const WideString& parameters);

/// What became of a run file started below the work directory.
enum class Launch { Started, NotStarted, Refused };

/// Starts the run file `runFile` (its path below the held `workFolder`, parts
/// separated by "\", as DecideRunFilePath leaves it), holding each folder on
/// its way from the work directory down, without delete sharing, and the file
/// itself against writes, and starting the file so held, at the path that the
/// system resolves from its handle (`runPath`, the path as formed, only where
/// the system cannot resolve one). With `holdingLaunch` (an elevated run), a
/// program (".exe", on Vista and later) is made a process by the package,
/// suspended, checked to be made from the held file (volume serial and file
/// ID), given the held folders, which it holds until it ends, and then let
/// run; anything else, and every run file without `holdingLaunch`, goes
/// through the shell, which holds nothing once the package has ended.
/// Refused, with nothing left running, when a folder on the way or the file
/// itself is a link, the run file holds a "%" (the shell would expand it), or
/// the process turns out to be made from another file or cannot be given the
/// folders; NotStarted when a folder on the way or the file is missing, a part
/// names no single entry, or the start fails.
Launch LaunchRunFileBelow(HANDLE workFolder, const WideString& runFile, const WideString& runPath,
                          bool holdingLaunch);
