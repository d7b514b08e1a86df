/*
 * Decides whether the tool may write over whatever stands at an output path, and reports why when
 * it may not. MayReplaceOutput first checks what kind of thing is at the path, then the force
 * flag, then whether a file is empty. Only after that does it read the file: an archive must pass
 * the zip test, and a package must hold a CONFIG.INI file resource. ReportReplacedLeftovers only
 * informs the user and decides nothing.
 */
#include "ExistingOutput.h"

#include <memory>

#include "PeResources.h"
#include "Platform.h"
#include "ToolOutput.h"

namespace pack {

namespace {

/// The longest end-of-central-directory record: 22 bytes and a comment of up to 65535.
constexpr uint64_t kLongestArchiveEnd = 22 + 65535;

/// Whether `file` reads as a zip archive: a local header or, for an empty
/// archive, the end record first, and an end record within its last bytes.
bool IsZipArchive(const ByteSource& file)
{
    // A file under 22 bytes cannot hold even an empty end record, so it fails before any read; a
    // failed read of the first four bytes also fails.
    uint64_t size = file.Size();
    uint8_t start[4] = {};
    std::string error;
    if (size < 22 || !file.ReadAt(0, start, 4, error) || start[0] != 'P' || start[1] != 'K' ||
        !((start[2] == 3 && start[3] == 4) || (start[2] == 5 && start[3] == 6)))
        return false;
    // Only the tail can hold the end record: a 100-byte file is searched whole from offset 0, and
    // a larger one only in its last 65557 bytes.
    uint64_t tail = size < kLongestArchiveEnd ? size : kLongestArchiveEnd;
    std::string end(static_cast<size_t>(tail), '\0');
    if (!file.ReadAt(size - tail, reinterpret_cast<uint8_t*>(&end[0]), end.size(), error))
        return false;
    return end.rfind(std::string("PK\x05\x06", 4)) != std::string::npos;
}

const char* KindText(OutputKind kind)
{
    switch (kind) {
    case OutputKind::Folder: return "a folder";
    case OutputKind::Device: return "a device";
    case OutputKind::Pipe: return "a pipe (FIFO)";
    case OutputKind::Socket: return "a socket";
    default: return "a file";
    }
}

}  // namespace

bool MayReplaceOutput(const std::string& path, OutputUse use, bool force)
{
    OutputKind kind = OutputKindOf(path);
    if (kind == OutputKind::Nothing)
        return true;
    // Folders, devices, pipes and sockets are refused before force is looked at, so --force never
    // lets them through.
    if (kind != OutputKind::File) {
        Report("refused to write " + Quoted(path) + ": it is " + KindText(kind) + ", which the tool never replaces");
        return false;
    }
    if (force)
        return true;
    FileIdentity identity;
    std::string error;
    std::shared_ptr<const ByteSource> file = OpenFileSource(path, identity, error);
    // An empty readable file passes without any test of its kind; an unreadable one falls through
    // to the refusal, which quotes its error.
    if (file != nullptr && file->Size() == 0)
        return true;
    const char* wanted = use == OutputUse::Archive ? "a zip archive" : "a package";
    std::string what;
    if (file == nullptr)
        what = "a file that cannot be read to see whether it is " + std::string(wanted) + " (" + error + ")";
    else if (use == OutputUse::Archive ? IsZipArchive(*file) : HoldsFileResource(*file, u"CONFIG.INI"))
        return true;
    else
        what = use == OutputUse::Archive ? "a file that is no zip archive"
                                         : "a file that is no package (it holds no configuration resource)";
    Report("refused to write " + Quoted(path) + ": it is " + what +
           ", which the tool replaces only with --force; name another file, or remove it first");
    return false;
}

void ReportReplacedLeftovers(const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        Inform("replaced " + Quoted(name) + ", left behind by an earlier run that was stopped before it finished");
}

}  // namespace pack
