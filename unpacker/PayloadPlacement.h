#pragma once
// The second half of the run: the payload into the work directory, then the run file.

#include "LeanString.h"

/// Reads the configuration at `configPath`, writes and unpacks the payload into
/// `workDirectory` and starts the run file; returns the run's exit code.
int PlacePayloadAndLaunch(const WideString& workDirectory, const WideString& configPath);
