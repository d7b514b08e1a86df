#pragma once
// The packing tool's commands, each giving the tool's exit status.

#include <string>

namespace pack {

/// The command succeeded: the package was made, can work, or was listed.
constexpr int kExitOk = 0;
/// The command failed, or the check found an error.
constexpr int kExitFailed = 1;
/// The command line was wrong.
constexpr int kExitUsage = 2;

/// Makes the package that the configuration at `configPath` describes; with
/// `force` even when the check finds that it could not work.
int MakePackage(const std::string& configPath, bool force);

/// Says each way in which the package at `packagePath` would fail, one line
/// each, or with `json` as one JSON object on standard output.
int CheckPackageFile(const std::string& packagePath, bool json);

/// Zips every file and folder below `folder` into the archive `archivePath`,
/// as the package unpacks it whole; refuses, one line each, every name that
/// the package would not make as it is.
int ZipFolder(const std::string& folder, const std::string& archivePath);

/// Shows the payload resources of the package at `packagePath`, its
/// configuration, and what its run does with each entry of Setup.zip.
int ListPackage(const std::string& packagePath);

}  // namespace pack
