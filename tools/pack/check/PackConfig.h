#pragma once
// The values of a package's configuration that the packing tool and the check
// use, looked up with the unpacker's own parser and lookups, so that the tool
// sees the same sections, keys and entries as a running package will.

#include <string>
#include <vector>

#include "PeResources.h"

namespace pack {

/// The configuration's values as narrow text, undecoded, as the package reads them.
struct PackConfig {
    /// [Setting] SrcFile, DesFile and RunFile; empty when missing.
    std::string srcFile;
    std::string desFile;
    std::string runFile;
    /// The values of [AddFile] by position, in file order.
    std::vector<std::string> addFiles;
};

/// The values of the configuration text `text` (read up to its first zero byte, as the package reads it).
PackConfig ReadPackConfig(const Bytes& text);

/// The file name of an "AddFile" value as the package takes it: the value
/// widened, then its last component as PathFindFileNameW gives it (a trailing
/// separator stays part of it).
std::u16string EntryNameOf(const std::string& value);

/// Whether the run sequence treats the file name `name` as an archive: its
/// extension, as PathFindExtensionW finds it, is ".zip" with the letters A to
/// Z in any case.
bool IsArchiveName(const std::u16string& name);

/// Whether `name` ends in ".exe" as the package compares it: a program that an
/// elevated package starts itself, handing its held folders over.
bool IsProgramName(const std::u16string& name);

}  // namespace pack
