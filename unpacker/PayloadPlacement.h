#pragma once
// The second half of the run: the payload into the work directory, then the run file.

#include <windows.h>

#include "LeanString.h"

/// Reads the configuration from the open `configFile`, writes and unpacks the
/// payload into the work directory (`workDirectory`, held as `workFolder`) and
/// starts the run file; returns the run's exit code: 1 when no run file is
/// configured, it leads outside the work directory or names nothing, or a link
/// lies on its way; 0 otherwise.
int PlacePayloadAndLaunch(const WideString& workDirectory, HANDLE workFolder, HANDLE configFile);
