#pragma once
// What the tool may replace where it writes its output: only what it would
// make again, so that a mistyped name never destroys a file (the
// configuration, an input, the machine's /dev/null).

#include <string>
#include <vector>

namespace pack {

/// What an output is.
enum class OutputUse {
    Archive,  ///< a zip archive
    Package,  ///< a package
};

/// Whether the output at `path` may be written: nothing is there, an empty
/// file, or a file of the kind `use` names (with `force`, any file). A
/// folder, device, pipe or socket is refused always. Reports, naming the path
/// and what stands there, when it may not.
bool MayReplaceOutput(const std::string& path, OutputUse use, bool force);

/// Says which temporary files of earlier, stopped runs were replaced.
void ReportReplacedLeftovers(const std::vector<std::string>& names);

}  // namespace pack
