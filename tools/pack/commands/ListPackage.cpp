/*
 * Prints a package's contents for a person or, with json, as one JSON line. ListPackage reads the
 * package and runs the package check, the stored-entries note and the signature check once, then
 * feeds the same report to either form. The text form prints the payload resources, version
 * strings, icons, signature, the CONFIG.INI text, the Setup.zip entries, the findings and the
 * totals, in that order. DisplayWidth and Padded align columns by terminal columns rather than
 * bytes, and every text line goes out through Line.
 */
#include <algorithm>
#include <vector>

#include "Commands.h"
#include "PackageCheck.h"
#include "Platform.h"
#include "Signature.h"
#include "TextCodec.h"
#include "ToolOutput.h"

namespace pack {

namespace {

// The columns that `text` (UTF-8) takes on a terminal: two for the wide
// letters of East Asian scripts, none for combining marks, one for the rest.
size_t DisplayWidth(const std::string& text)
{
    size_t width = 0;
    std::u16string wide = Utf16(text);
    for (size_t i = 0; i < wide.size(); ++i) {
        uint32_t c = wide[i];
        // A high surrogate followed by another unit is joined into one code point: 0xD840 then
        // 0xDC00 gives 0x10000 + (0x40 << 10) + 0 = 0x20000, which counts as two columns.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        }
        bool combining = (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F);
        bool wideLetter = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                          (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
                          (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                          (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                          (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
        width += combining ? 0 : wideLetter ? 2 : 1;
    }
    return width;
}

std::string Padded(std::string text, size_t width, bool right)
{
    size_t shown = DisplayWidth(text);
    // Text already as wide as width, or wider, is returned unchanged and never cut; with right set
    // the spaces go first, so "12" at width 6 becomes four spaces then "12".
    if (shown < width)
        text = right ? std::string(width - shown, ' ') + text : text + std::string(width - shown, ' ');
    return text;
}


void Line(const std::string& text) { WriteLine(Printable(text), false); }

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
    size_t start = 0;
    // A final newline ends the loop without an empty last line: "a\r\nb\n" prints "  a" and "  b",
    // and an empty text prints only the heading.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        Line("  " + Utf8(WidenAnsi(line)));
        start = end == std::string::npos ? text.size() : end + 1;
    }
}

void ListEntries(const PackageReport& report)
{
    if (report.entries.empty()) {
        Line("Setup.zip: not unpacked by this package (see the findings below).");
        return;
    }
    Line("Setup.zip, " + std::to_string(report.entries.size()) +
         " entries (names without the UTF-8 flag read in code page " + std::to_string(report.codePage) +
         ", or in the OEM code page " + std::to_string(report.oemCodePage) +
         " when the archive was made on Windows or DOS):");
    size_t width = 0;
    for (const EntryOutcome& outcome : report.entries)
        width = std::max(width, DisplayWidth(EntryDisplayName(outcome.entry)));
    // The name column fits the widest name but never more than 48 columns; a longer name pushes
    // the action text right on its own line only.
    width = std::min<size_t>(width, 48);
    for (const EntryOutcome& outcome : report.entries) {
        const ArchiveEntry& entry = outcome.entry;
        // Folders, and entries whose passOver is not None, show a blank size column.
        std::string size = entry.folder || entry.passOver != PassOver::None ? "" : std::to_string(entry.size);
        Line(Padded(std::to_string(entry.number), 6, true) + "  " + (entry.folder ? "folder" : "file  ") + " " +
             Padded(size, 11, true) + "  " + Padded(EntryDisplayName(entry), width, false) + "  " +
             EntryActionText(outcome));
    }
}

}  // namespace

int ListPackage(const std::string& packagePath, bool json)
{
    std::string path = FullPath(packagePath);
    Bytes image;
    std::vector<Resource> resources;
    if (!ReadPackageFile(path, json, image, resources))
        return kExitCannotReadOrWrite;
    // The checks run before the json branch, so both forms carry the same findings and signature
    // result.
    PackageReport report = CheckPackage(resources);
    AddStoredEntriesNote(resources, report);
    AddSignatureCheck(image, report);
    if (json) {
        WriteLine(ListJson(path, image.size(), resources, report, BrandingOf(resources)), false);
        return kExitOk;
    }

    Line("Package " + Quoted(path) + ", " + std::to_string(image.size()) + " bytes");
    Line("Payload resources (type FILE):");
    for (const Resource& r : resources) {
        // Resources of any other type are skipped in this list.
        if (!(r.type == ResourceId::Text(u"FILE")))
            continue;
        Line("  " + Padded(KeyText(r.name), 24, false) + " language " + Padded(std::to_string(r.language), 5, false) +
             Padded(std::to_string(r.data.size()), 12, true) + " bytes");
    }
    Branding branding = BrandingOf(resources);
    Line("Version strings (language " + std::to_string(branding.language) + "):" +
         (branding.strings.empty() ? " none" : ""));
    for (const VersionString& v : branding.strings)
        Line("  " + Padded(v.key, 18, false) + " " + Utf8(v.value));
    std::string icons;
    // The first icon gets a leading space and each later one a comma, so two icons give " 16x16
    // 32-bit, 32x32 32-bit"; none leaves icons empty and prints " none".
    for (const IconSize& i : branding.icons)
        icons += (icons.empty() ? " " : ", ") + std::to_string(i.width) + "x" + std::to_string(i.height) + " " +
                 std::to_string(i.bits) + "-bit";
    Line("Icon:" + (icons.empty() ? std::string(" none") : icons));
    Line("Signature: " + SignatureText(report.signature));
    ListConfiguration(ConfigResource(resources));
    ListEntries(report);
    if (!report.findings.empty()) {
        Line("Findings:");
        for (const Finding& f : report.findings)
            Line("  " + FindingLine(f, "CONFIG.INI"));
    }
    Line(TotalsText(report));
    return kExitOk;
}

}  // namespace pack
