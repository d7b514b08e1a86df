/*
 * Keeps a map from folded place keys to nodes, each a file or a folder with the source that put it
 * there. Every path first goes through Place, so differently spelled paths ("a/b", "A\\B.") reach
 * the same entry. WriteFile and MakeFolder check the parents and the target against the map before
 * adding a node, and a Blocked result hands back the node in the way. HasFile and SamePlace only
 * read the map or the folding.
 */
#include "WorkDirectoryModel.h"

namespace pack {

namespace {

// Both separators split a path the same way, so "a/b" and "a\\b" give the same key.
bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// A path component as Windows' path folding leaves it: the last one loses its
// trailing dots and spaces ("y.txt." is "y.txt"), any other one a single
// trailing dot ("Setup./x" is "Setup\x").
std::u16string Trimmed(std::u16string component, bool last)
{
    // A last component can be trimmed to nothing ("..." or "  "), and Place then drops it.
    if (last) {
        while (!component.empty() && (component.back() == u'.' || component.back() == u' '))
            component.pop_back();
    } else if (component.size() >= 2 && component.back() == u'.' && component[component.size() - 2] != u'.') {
        // Only one dot goes, and only when the character before it is no dot, so "Setup." becomes
        // "Setup" and "a.." stays "a..".
        component.pop_back();
    }
    return component;
}

}  // namespace

std::u16string WorkDirectoryModel::Place(const std::u16string& path) const
{
    std::u16string key;
    size_t start = 0;
    // The loop runs to i == path.size() so that the component after the last separator is also
    // taken; that same test tells Trimmed which component is last.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !IsSeparator(path[i]))
            continue;
        std::u16string component = path.substr(start, i - start);
        start = i + 1;
        // Doubled, leading and trailing separators give empty components, which are skipped with
        // ".": "a//./b" folds to "A\\B".
        if (component.empty() || component == u".")
            continue;
        // ".." is kept as it is so that the test below still sees it.
        if (component != u"..")
            component = Trimmed(component, i == path.size());
        if (component.empty())
            continue;
        if (component == u"..") {
            // Climbing above the work directory ends the folding at once: "a/../../b" gives "A",
            // then "", then "\\..".
            if (key.empty())
                return u"\\..";
            size_t slash = key.rfind(u'\\');
            // Drops the last component: "A\\B" becomes "A", and "A" becomes "".
            key.erase(slash == std::u16string::npos ? 0 : slash);
            continue;
        }
        if (!key.empty())
            key += u'\\';
        // m_upcase is the folding function given to the constructor, so the map's keys compare
        // case-insensitively.
        key += m_upcase(component);
    }
    return key;
}

WorkDirectoryModel::Result WorkDirectoryModel::MakeParents(const std::u16string& key, const std::string& source,
                                                           Blocker& blocker)
{
    // Only prefixes that end before a "\\" are visited: for "A\\B\\C" these are "A" and "A\\B",
    // never the key itself. Folders made before a blocking file stay in the map.
    for (size_t slash = key.find(u'\\'); slash != std::u16string::npos; slash = key.find(u'\\', slash + 1)) {
        auto found = m_nodes.find(key.substr(0, slash));
        if (found == m_nodes.end()) {
            m_nodes[key.substr(0, slash)] = Node{true, source};
        } else if (!found->second.folder) {
            blocker = found->second;
            return Result::Blocked;
        }
    }
    return Result::Done;
}

WorkDirectoryModel::Result WorkDirectoryModel::WriteFile(const std::u16string& path, const std::string& source,
                                                         bool makeFolders, Blocker& blocker)
{
    std::u16string key = Place(path);
    // Both the work directory itself and a place outside it are reported as blocked by a folder.
    // An empty path folds to "" and returns here, so path.back() below always has a character.
    if (key.empty() || key[0] == u'\\') {
        blocker = Blocker{true, "the work directory"};
        return Result::Blocked;
    }
    // A name that ends in a separator names a folder: its folders are made,
    // and creating a file there fails.
    if (IsSeparator(path.back())) {
        // The added "\\" makes MakeParents make the last component as a folder too.
        if (makeFolders && MakeParents(key + u"\\", source, blocker) != Result::Done)
            return Result::Blocked;
        return Result::NamesFolder;
    }
    if (makeFolders) {
        Result parents = MakeParents(key, source, blocker);
        if (parents != Result::Done)
            return parents;
    } else if (key.find(u'\\') != std::u16string::npos) {
        size_t slash = key.rfind(u'\\');
        auto parent = m_nodes.find(key.substr(0, slash));
        if (parent == m_nodes.end() || !parent->second.folder) {
            blocker = parent == m_nodes.end() ? Blocker{} : parent->second;
            return Result::Blocked;
        }
    }
    auto found = m_nodes.find(key);
    // An existing folder blocks the file; an existing file is replaced, and its source becomes
    // this write's.
    if (found != m_nodes.end() && found->second.folder) {
        blocker = found->second;
        return Result::Blocked;
    }
    m_nodes[key] = Node{false, source};
    return Result::Done;
}

WorkDirectoryModel::Result WorkDirectoryModel::MakeFolder(const std::u16string& path, const std::string& source,
                                                          Blocker& blocker)
{
    std::u16string key = Place(path);
    if (key.empty())
        return Result::Done;  // the work directory itself is there already
    // A place outside the work directory gives ParentMissing here, not Blocked as in WriteFile.
    if (key[0] == u'\\')
        return Result::ParentMissing;
    auto found = m_nodes.find(key);
    if (found != m_nodes.end()) {
        // An existing folder keeps the source of whatever made it first.
        if (found->second.folder)
            return Result::Done;
        blocker = found->second;
        return Result::Blocked;
    }
    size_t slash = key.rfind(u'\\');
    if (slash != std::u16string::npos) {
        auto parent = m_nodes.find(key.substr(0, slash));
        // Parents are not made for a folder entry: "a/b" fails when "A" is not in the map yet.
        if (parent == m_nodes.end())
            return Result::ParentMissing;
        if (!parent->second.folder) {
            blocker = parent->second;
            return Result::Blocked;
        }
    }
    m_nodes[key] = Node{true, source};
    return Result::Done;
}

bool WorkDirectoryModel::HasFile(const std::u16string& path) const
{
    // A folder or a place outside the work directory yields false.
    auto found = m_nodes.find(Place(path));
    return found != m_nodes.end() && !found->second.folder;
}

}  // namespace pack
