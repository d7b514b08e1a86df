#pragma once
// The check of a package: each way in which a package's run would do nothing
// useful on a customer's machine, where the package itself reports nothing,
// and what its run would put into the work directory.

#include <stdint.h>

#include <string>
#include <vector>

#include "PeResources.h"
#include "SetupArchive.h"

namespace pack {

/// One thing the check found: an error makes the package fail, a warning does not.
struct Finding {
    bool error = true;
    /// A short fixed name for machines, such as "leads-outside".
    std::string code;
    /// What the finding is about: "resource", "addfile", "entry", "runfile",
    /// "config" (a line of the configuration text) or "package".
    std::string subject;
    /// The resource's, AddFile value's or entry's name; "CONFIG.INI" for the
    /// configuration; empty for the package.
    std::string name;
    /// The AddFile entry's or archive entry's number, or the configuration's line, from 1; 0 for others.
    int number = 0;
    /// The line for people, without a severity prefix.
    std::string text;
    /// A note (never with `error`): the package reads what the author means,
    /// and the author is told why; --strict leaves it alone.
    bool note = false;
};

/// What the run does with one entry of Setup.zip, the first time it is unpacked.
enum class EntryAction {
    Unpacked,       ///< the file is written whole, or the folder made or already there
    WrittenEmpty,   ///< the file is created but its data is not written (encrypted or damaged)
    FolderSkipped,  ///< a folder entry whose parent does not exist yet: not made
    Blocked,        ///< a file or folder of the run stands where the entry needs something else
    NamesFolder,    ///< a file entry whose name ends in a separator: only its folders are made
    PassedOver,     ///< passed over for its name or its unreadable record
};

/// One entry of Setup.zip with what the run does with it.
struct EntryOutcome {
    ArchiveEntry entry;
    EntryAction action = EntryAction::PassedOver;
    /// What stood in the way of a Blocked entry ("entry 1 of \"Setup.zip\"", "\"AddFile\" entry 2").
    std::string blocker;
};

/// Sizes that every report states.
struct CheckTotals {
    /// Number and bytes of the package's "FILE" resources.
    uint64_t payloadResources = 0;
    uint64_t payloadBytes = 0;
    /// Whether Setup.zip was found and could be read.
    bool setupZipRead = false;
    /// Entries of Setup.zip, and of them the files written and folders made by its unpacking.
    uint64_t entries = 0;
    uint64_t filesUnpacked = 0;
    uint64_t foldersMade = 0;
    /// Bytes that unpacking Setup.zip writes (declared sizes of the files it writes).
    uint64_t unpackedBytes = 0;
};

/// Everything the check learnt about a package.
/// What a package says of its Authenticode signature.
struct SignatureInfo {
    /// The package carries a certificate table (a signature).
    bool present = false;
    /// The signature was read and its digest compared with the file's.
    bool checked = false;
    /// The digest inside the signature is the file's own.
    bool digestMatches = false;
    /// The digest's algorithm ("sha256"), once read.
    std::string algorithm;
    /// Why the signature could not be read or checked; empty when it was.
    std::string problem;
};

struct PackageReport {
    std::vector<Finding> findings;
    /// Setup.zip's entries as its first unpacking treats them; empty when it is not unpacked.
    std::vector<EntryOutcome> entries;
    CheckTotals totals;
    /// The ANSI code page in which the configuration, and names without the
    /// UTF-8 flag from archives made elsewhere than Windows or DOS, were read.
    unsigned codePage = 0;
    /// The OEM code page in which names without the UTF-8 flag from archives
    /// made on Windows or DOS were read.
    unsigned oemCodePage = 0;
    /// The package's Authenticode signature (AddSignatureCheck).
    SignatureInfo signature;
};

/// What stands between the package with `resources` and a started run file,
/// and what its run would unpack; with `lintConfig`, the findings on its
/// configuration text first (ConfigFindings).
PackageReport CheckPackage(const std::vector<Resource>& resources, bool lintConfig = true);

/// For a package whose Setup.zip is compressed but holds deflated files, a
/// warning "deflated-entries" that says how many bytes smaller the package
/// would be with stored entries; nothing otherwise. It compresses Setup.zip
/// again, which takes a while on a large one: --check and --list ask for it,
/// not every check.
void AddStoredEntriesNote(const std::vector<Resource>& resources, PackageReport& report);

/// The lint of the configuration text `text` (ConfigLint.h) as findings on "config".
std::vector<Finding> ConfigFindings(const Bytes& text);

/// Whether any finding is an error.
bool HasErrors(const std::vector<Finding>& findings);

/// An entry's name for people: its decoded path when the name rules let it
/// through, otherwise its stored bytes up to the first zero byte, decoded alike.
std::string EntryDisplayName(const ArchiveEntry& entry);

/// What the run does with the entry, in a few words ("unpack", "pass over: ...").
std::string EntryActionText(const EntryOutcome& outcome);

}  // namespace pack
