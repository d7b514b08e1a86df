#pragma once
// What the packing tool prints: one-line messages for people, the totals of a
// check, and the check as JSON for machines.

#include <stdint.h>

#include <mutex>
#include <string>
#include <vector>

#include "Commands.h"
#include "ConfigLint.h"
#include "IconResources.h"
#include "PackageCheck.h"
#include "VersionResource.h"

namespace pack {

/// What a package shows of its maker: the version strings and their
/// language, and the sizes of its icon's images.
struct Branding {
    uint16_t language = 0;
    std::vector<VersionString> strings;
    std::vector<IconSize> icons;
};

/// The branding of a package that holds `resources`.
Branding BrandingOf(const std::vector<Resource>& resources);

/// `text` in double quotes.
std::string Quoted(const std::string& text);

/// A resource key for people: a string name as UTF-8, a number after "#".
std::string KeyText(const ResourceId& id);

/// The configuration resource "CONFIG.INI" that the package reads (the first
/// of that name), or null when it has none.
const Resource* ConfigResource(const std::vector<Resource>& resources);

/// `text` with a TAB as "\t" and every other control character as "\xNN",
/// so that a line for people shows what a name or value really holds.
std::string Printable(const std::string& text);

/// A progress line for work that lasts: files and bytes done of their
/// totals and an estimate of the time left, rewritten in place on a terminal
/// once the work has run about a second (the environment variable
/// OSTREL_PROGRESS_DELAY_MS sets that delay), and at most ten times a second;
/// nothing when standard error is no terminal or with --quiet. The line is
/// wiped when the holder goes, and before any message. Add may be called
/// from several threads.
class Progress {
public:
    /// Work on `totalFiles` files of `totalBytes` bytes in all.
    Progress(const std::string& what, uint64_t totalFiles, uint64_t totalBytes);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    /// Counts `files` more files and `bytes` more bytes done, and shows them when it is time.
    void Add(uint64_t files, uint64_t bytes);

private:
    std::mutex m_lock;
    std::string m_what;
    bool m_shown = false;
    bool m_enabled = false;
    uint64_t m_files = 0;
    uint64_t m_bytes = 0;
    uint64_t m_totalFiles = 0;
    uint64_t m_totalBytes = 0;
    int64_t m_start = 0;
    int64_t m_last = 0;
    int64_t m_delay = 1000;
};

/// The progress line of `files` of `totalFiles` files and `bytes` of
/// `totalBytes` bytes done after `elapsedMs`: the counts, their totals, and
/// the time left at the rate so far (none until something is done).
std::string ProgressText(const std::string& what, uint64_t files, uint64_t totalFiles, uint64_t bytes,
                         uint64_t totalBytes, int64_t elapsedMs);

/// "OstrelPack: " and `text` (Printable) on standard error.
void Report(const std::string& text);

/// "OstrelPack: " and `text` (Printable) on standard output, unless --quiet.
void Inform(const std::string& text);

/// A warning on standard error ("warning: "), unless --quiet; with --strict
/// an error instead, and true: the command must then fail.
bool Warn(const std::string& text);

/// "error", "warning" or "note": how `finding` is shown.
const char* SeverityOf(const Finding& finding);

/// With --strict, makes every finding of `findings` an error, notes aside.
void ApplyStrict(std::vector<Finding>& findings);

/// A finding's line for people: its severity and text, after "FILE:LINE: "
/// for a finding tied to a line of the configuration, `configFile` naming it:
/// a line of the text itself, or with `lines` the RunFile or the AddFile
/// entry that the finding is about.
std::string FindingLine(const Finding& finding, const std::string& configFile, const ConfigLines* lines = nullptr);

/// Each finding on standard error (warnings not with --quiet), after `prefix`: one line each, except that
/// a cause found more than a few times takes one line with its first finding,
/// the count and a few more examples.
void ReportFindings(const std::vector<Finding>& findings, const std::string& prefix, const std::string& configFile,
                    const ConfigLines* lines = nullptr);

/// The line that states what the package holds and what its run unpacks.
std::string TotalsText(const PackageReport& report);

/// The check of the package at `package` as one JSON object: whether it can
/// work, its findings, and its totals. `report` is null when the file is no
/// package at all; `problem` then says why.
std::string ReportJson(const std::string& package, const PackageReport* report, const std::string& problem);

/// The listing of the package at `package` (`size` bytes, holding
/// `resources`) as one JSON object: the check's members, and the payload
/// resources, the configuration's text, what the run does with each entry,
/// and the version strings and icon sizes of `branding`.
std::string ListJson(const std::string& package, uint64_t size, const std::vector<Resource>& resources,
                     const PackageReport& report, const Branding& branding);

}  // namespace pack
