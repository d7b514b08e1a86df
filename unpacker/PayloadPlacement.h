#pragma once
// The second half of the run: the payload into the work directory, then the run file.

#include <windows.h>

#include "LeanString.h"

/// Reads the configuration from the open `configFile`, writes and unpacks the
/// payload into the work directory (`workDirectory`, held as `workFolder`) and
/// starts the run file, handing the held folders to it with `holdingLaunch`
/// (LaunchRunFileBelow); returns the run's exit code: 1 when no run file is
/// configured, it leads outside the work directory or names nothing, a link
/// lies on its way, or the started process is not the held file; 0 otherwise.
/// `workDirectory` serves only where the system cannot name a held file.
int PlacePayloadAndLaunch(const WideString& workDirectory, HANDLE workFolder, HANDLE configFile,
                          bool holdingLaunch);
