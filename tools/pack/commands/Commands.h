#pragma once
// The packing tool's commands, each giving the tool's exit status.

#include <string>
#include <vector>

#include "VersionResource.h"

namespace pack {

/// The command succeeded: the package was made, can work, or was listed.
constexpr int kExitOk = 0;
/// The package would not work: the check found an error in it, or the
/// configuration cannot describe a package (no SrcFile, an AddFile naming no
/// file); for zip, a name that the package would not unpack as it is.
constexpr int kExitWouldNotWork = 1;
/// The command line was wrong.
constexpr int kExitUsage = 2;
/// An input could not be read or used (missing, unreadable, not an executable,
/// a signed unpacker, no icon file), or the package could not be written.
constexpr int kExitCannotReadOrWrite = 3;

/// What making a package takes: the configuration and what the command line
/// puts in place of its SrcFile and DesFile, and the branding.
struct MakeOptions {
    std::string config;
    /// Make the package even when the check finds that it could not work.
    bool force = false;
    /// Paths that replace SrcFile and DesFile; empty: the configuration's.
    std::string stub;
    std::string output;
    /// An icon file whose images replace the package's icon; empty: the unpacker's icon.
    std::string icon;
    /// Strings that the package's version resource is given.
    std::vector<VersionString> versionInfo;
    /// Store a UTF-8 configuration converted to the customers' ANSI code page.
    bool convertConfig = false;
    /// The language of the branded version resource (a Windows language ID; 0: neutral).
    uint16_t versionLanguage = 0;
    /// Store the payload resources compressed (the configuration stays plain).
    bool compress = false;
};

/// How much the tool says, and whether warnings fail the command.
struct OutputOptions {
    /// Errors only: no warnings, no notes, no progress.
    bool quiet = false;
    /// Every warning counts as an error.
    bool strict = false;
};

/// The tool's output settings, read by every command.
OutputOptions& Output();

/// Makes the package that `options` describe.
int MakePackage(const MakeOptions& options);

/// Reads the package at `path` and its resources; when it cannot, says why
/// (one line, or with `json` the check's JSON object) and returns false.
bool ReadPackageFile(const std::string& path, bool json, Bytes& image, std::vector<Resource>& resources);

/// Says each way in which the package at `packagePath` would fail, one line
/// each, or with `json` as one JSON object on standard output.
int CheckPackageFile(const std::string& packagePath, bool json);

/// Zips every file and folder below `folder` into the archive `archivePath`,
/// as the package unpacks it whole; refuses, one line each, every name that
/// the package would not make as it is (exit status 1). With `store` the
/// files are stored as they are, for a package that compresses Setup.zip whole.
/// An existing file at `archivePath` that is no zip archive is replaced only
/// with `force` (exit status 3 otherwise).
int ZipFolder(const std::string& folder, const std::string& archivePath, bool store = false, bool force = false);

/// Shows the payload resources of the package at `packagePath`, its
/// configuration, and what its run does with each entry of Setup.zip; with
/// `json` as one JSON object on standard output.
int ListPackage(const std::string& packagePath, bool json);

/// Runs the package at `packagePath` under Wine in a throwaway prefix and
/// shows the exit codes of the package and its run file, what the run file
/// was started with, and the work directory's tree (Linux tool only).
int TryPackage(const std::string& packagePath);

}  // namespace pack
