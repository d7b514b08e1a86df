#pragma once
// The packing tool's command line, read into what to do. Portable: both
// tools read the same words the same way (the Windows tool hands its UTF-16
// arguments over as UTF-8).

#include <string>
#include <vector>

#include "Commands.h"

namespace pack {

/// What the command line asks for.
enum class Command {
    Make,     ///< make the package that a configuration describes
    Check,    ///< check a built package
    List,     ///< list a built package
    Zip,      ///< zip a folder as the package unpacks it whole
    Try,      ///< run a package under Wine and show what it did
    Help,     ///< show the usage on standard output
    Version,  ///< show the version and the license
    Wrong,    ///< show why the command line is wrong, and the usage, on standard error
};

/// A command line as read.
struct CommandLine {
    Command command = Command::Wrong;
    /// Why the command line is wrong (Command::Wrong); empty when nothing was given at all.
    std::string error;
    /// The package to check, list or try (Check, List, Try).
    std::string package;
    /// The folder to zip and the archive to write (Zip).
    std::string zipFolder;
    std::string zipArchive;
    /// Zip: store the files instead of deflating them (--store).
    bool zipStore = false;
    /// Zip: replace an existing file that is no zip archive.
    bool zipForce = false;
    /// Check and List: the report as one JSON object.
    bool json = false;
    /// The ANSI code page of the customers' Windows (--code-page); 0: the tool's default.
    unsigned codePage = 0;
    /// Make: the configuration, its overrides and the branding.
    MakeOptions make;
    /// Every command: --quiet and --strict.
    OutputOptions output;
};

/// Reads the tool's arguments (without the program's name): options, or a
/// command word first ("zip") and what that command takes.
CommandLine ReadCommandLine(const std::vector<std::string>& arguments);

}  // namespace pack
