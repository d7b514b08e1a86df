/*
 * Lists a built package for a reader. It reads the package file and its resources, runs the
 * package check, and adds the note about stored entries. With json it writes all of that as one
 * line and stops. Otherwise it prints, in order, each FILE resource with its language and size,
 * the lines of the configuration resource, each Setup.zip entry with what the run does with it,
 * the findings, and the totals. The helpers only format text and keep no state of their own.
 */
#include <algorithm>
#include <vector>

#include "Commands.h"
#include "PackageCheck.h"
#include "Platform.h"
#include "TextCodec.h"
#include "ToolOutput.h"

namespace pack {

namespace {

// With right true the spaces go in front. Text as long as width or longer is returned whole, so a
// long value widens its column. For example, "12" at width 6 with right true gives four spaces and
// then "12".
std::string Padded(std::string text, size_t width, bool right)
{
    // Padding counts bytes: good enough for the ASCII names of most payloads.
    if (text.size() < width)
        text = right ? std::string(width - text.size(), ' ') + text : text + std::string(width - text.size(), ' ');
    return text;
}


void Line(const std::string& text) { WriteLine(text, false); }

// The configuration's text as lines, read in the ANSI code page as the package reads it.
void ListConfiguration(const Resource* config)
{
    if (config == nullptr) {
        Line("No configuration: the package has no \"CONFIG.INI\" resource.");
        return;
    }
    Line("Configuration (CONFIG.INI):");
    std::string text(config->data.begin(), config->data.end());
    // The package reads the text up to its first zero byte.
    text = text.substr(0, text.find('\0'));
    // Splits on '\n' and drops one trailing '\r' from each line, so CRLF and LF texts list alike.
    // A last line without a newline is still printed, and a final newline adds no empty line.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        Line("  " + Utf8(WidenAnsi(line)));
        start = end == std::string::npos ? text.size() : end + 1;
    }
}

void ListEntries(const PackageReport& report, unsigned codePage)
{
    // No entries at all means Setup.zip was never read as an archive; the findings printed later
    // say why.
    if (report.entries.empty()) {
        Line("Setup.zip: not unpacked by this package (see the findings below).");
        return;
    }
    Line("Setup.zip, " + std::to_string(report.entries.size()) +
         " entries (names without the UTF-8 flag read in code page " + std::to_string(codePage) + "):");
    // Sizes the name column to the longest display name, capped at 48 so that one long name does
    // not push every action far right. Longer names simply overflow their column.
    size_t width = 0;
    for (const EntryOutcome& outcome : report.entries)
        width = std::max(width, EntryDisplayName(outcome.entry).size());
    width = std::min<size_t>(width, 48);
    for (const EntryOutcome& outcome : report.entries) {
        const ArchiveEntry& entry = outcome.entry;
        // The size column stays blank for folders and for entries the run passes over, since they
        // write no data.
        std::string size = entry.folder || entry.passOver != PassOver::None ? "" : std::to_string(entry.size);
        Line(Padded(std::to_string(entry.number), 6, true) + "  " + (entry.folder ? "folder" : "file  ") + " " +
             Padded(size, 11, true) + "  " + Padded(EntryDisplayName(entry), width, false) + "  " +
             EntryActionText(outcome));
    }
}

}  // namespace

// The package is read once, and the same report serves both the JSON and the text output.
int ListPackage(const std::string& packagePath, bool json)
{
    std::string path = FullPath(packagePath);
    Bytes image;
    std::vector<Resource> resources;
    if (!ReadPackageFile(path, json, image, resources))
        return kExitCannotReadOrWrite;
    PackageReport report = CheckPackage(resources);
    AddStoredEntriesNote(resources, report);
    if (json) {
        WriteLine(ListJson(path, image.size(), resources, report), false);
        return kExitOk;
    }

    Line("Package " + Quoted(path) + ", " + std::to_string(image.size()) + " bytes");
    Line("Payload resources (type FILE):");
    for (const Resource& r : resources) {
        // Only FILE resources are payload; icons, version strings and other resources are skipped.
        if (!(r.type == ResourceId::Text(u"FILE")))
            continue;
        Line("  " + Padded(KeyText(r.name), 24, false) + " language " + Padded(std::to_string(r.language), 5, false) +
             Padded(std::to_string(r.data.size()), 12, true) + " bytes");
    }
    ListConfiguration(ConfigResource(resources));
    // The code page in the header line is the one the report used to read names without the UTF-8
    // flag.
    ListEntries(report, report.codePage);
    // The Findings heading is printed only when there is at least one finding.
    if (!report.findings.empty()) {
        Line("Findings:");
        for (const Finding& f : report.findings)
            Line("  " + FindingLine(f, "CONFIG.INI"));
    }
    Line(TotalsText(report));
    return kExitOk;
}

}  // namespace pack
