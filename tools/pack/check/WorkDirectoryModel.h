#pragma once
// A model of the package's work directory while a run fills it: which files
// and folders exist, and which earlier write put them there, so that the
// check can tell when a file or folder stands where a later entry needs
// something else (a file "Setup" where Setup/Lumbra.exe needs a folder).

#include <map>
#include <string>

namespace pack {

/// The files and folders below the work directory, by relative path.
class WorkDirectoryModel {
public:
    /// How a write into the model went.
    enum class Result {
        Done,           ///< the file was written, or the folder made or already there
        ParentMissing,  ///< a folder's parent does not exist, so it is not made (one level only)
        Blocked,        ///< a file stands where a folder is needed, or a folder where the file goes
        NamesFolder,    ///< the path ends in a separator: folders are made, a file cannot be
    };

    /// `upcase` folds names as the file system compares them (case-insensitively).
    explicit WorkDirectoryModel(std::u16string (*upcase)(const std::u16string&)) : m_upcase(upcase) {}

    /// What stood in the way of a write that was Blocked.
    struct Blocker {
        /// Whether it is a folder (otherwise a file).
        bool folder = false;
        /// The source that put it there.
        std::string source;
    };

    /// A file written at `path` ("\\" or "/" between folders) by `source`,
    /// replacing a file there. With `makeFolders`, missing folders along the
    /// path are made first, as the unpacker makes them for a file entry.
    Result WriteFile(const std::u16string& path, const std::string& source, bool makeFolders, Blocker& blocker);

    /// A folder made at `path` by `source`, one level only, as for a directory entry.
    Result MakeFolder(const std::u16string& path, const std::string& source, Blocker& blocker);

    /// Whether a file exists at `path`.
    bool HasFile(const std::u16string& path) const;

    /// Whether two paths name the same place below the work directory.
    bool SamePlace(const std::u16string& a, const std::u16string& b) const { return Place(a) == Place(b); }

    /// The place that `path` names below the work directory, as Windows folds
    /// a path: separators unified, empty and "." components dropped, ".."
    /// taking one away, trailing dots and spaces trimmed, each component
    /// upper-cased, "\\" between them; "" for the work directory itself, and a
    /// place that starts with "\\" for a path that climbs out of it.
    std::u16string Place(const std::u16string& path) const;

private:
    using Node = Blocker;

    /// Makes every folder above `key`; Blocked when a file stands on the way.
    Result MakeParents(const std::u16string& key, const std::string& source, Blocker& blocker);

    std::u16string (*m_upcase)(const std::u16string&);
    std::map<std::u16string, Node> m_nodes;
};

}  // namespace pack
