/*
 * Turns the tool's results into what the user sees, using the shared output options that Run sets
 * through Output() before any command starts. Report, Inform and Warn print single messages.
 * Progress draws a progress line on the terminal, and every message first wipes that line.
 * ReportFindings prints a check's findings, folding causes that repeat many times into one line,
 * and TotalsText sums up a package. ReportJson and ListJson build the JSON objects for --check and
 * --list by joining strings, with CheckMembers supplying the part they share.
 */
#include "ToolOutput.h"

#include <stdio.h>
#include <stdlib.h>

#include <chrono>

#include <algorithm>
#include <map>
#include <vector>

#include "Platform.h"
#include "TextCodec.h"

namespace pack {

namespace {

// A JSON string. Text that is not UTF-8 (a Linux path can be any bytes)
// becomes U+FFFD where it breaks, so that the object stays valid JSON.
std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (char c : Utf8(Utf16(text))) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escape[8];
            snprintf(escape, sizeof(escape), "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string JsonFinding(const Finding& f)
{
    // The number member is written bare, not quoted. The severity comes from SeverityOf, so it
    // reflects ApplyStrict if that ran first.
    return "{\"severity\": " + JsonString(SeverityOf(f)) + ", \"code\": " + JsonString(f.code) +
           ", \"subject\": " + JsonString(f.subject) + ", \"name\": " + JsonString(f.name) +
           ", \"number\": " + std::to_string(f.number) + ", \"message\": " + JsonString(f.text) + "}";
}

}  // namespace

Branding BrandingOf(const std::vector<Resource>& resources)
{
    Branding branding;
    // A package without a version resource simply shows no strings.
    (void)ReadVersionStrings(resources, branding.language, branding.strings);
    branding.icons = IconSizes(resources);
    return branding;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

OutputOptions& Output()
{
    // This is a function-local static, so every caller shares one set of options. Run assigns it
    // once, and Report, Warn, Inform and Progress read quiet and strict from it.
    static OutputOptions options;
    return options;
}

namespace {

int64_t NowMs()
{
    // A steady clock never goes backwards when the wall clock is changed, so the elapsed times
    // worked out from it are never negative.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Megabytes(uint64_t bytes)
{
    char text[32];
    // Uses decimal megabytes with one decimal place: 1500000 bytes gives "1.5 MB".
    snprintf(text, sizeof(text), "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// "about 1 min 20 s", "about 40 s", "less than a second".
std::string Duration(int64_t ms)
{
    if (ms < 1000)
        return "less than a second";
    // Rounds up to whole seconds: 1001 ms gives 2 s, and 59999 ms gives 60 s, which prints as
    // "about 1 min 0 s".
    int64_t seconds = (ms + 999) / 1000;
    if (seconds < 60)
        return "about " + std::to_string(seconds) + " s";
    if (seconds < 3600)
        return "about " + std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
    // Past an hour the seconds are dropped: 3725 s gives "about 1 h 2 min".
    return "about " + std::to_string(seconds / 3600) + " h " + std::to_string(seconds / 60 % 60) + " min";
}

// The width of the progress line on the terminal now; 0: none shown.
size_t g_progressWidth = 0;

// Wipes the progress line, so that a message takes a line of its own.
void WipeProgress()
{
    if (g_progressWidth == 0)
        return;
    // The carriage return, spaces and second carriage return blank the whole drawn width, so the
    // next write starts at column 0 on an empty line.
    WriteProgress("\r" + std::string(g_progressWidth, ' ') + "\r");
    // Once this is zero, further wipes do nothing until Add draws the line again.
    g_progressWidth = 0;
}

}  // namespace

std::string ProgressText(const std::string& what, uint64_t files, uint64_t totalFiles, uint64_t bytes,
                         uint64_t totalBytes, int64_t elapsedMs)
{
    // Work counted in bytes alone (no files) shows no count of files.
    std::string line = what + ": ";
    if (totalFiles > 0)
        line += std::to_string(files) + " of " + std::to_string(totalFiles) + (totalFiles == 1 ? " file, " : " files, ");
    std::string doneText = Megabytes(bytes);
    // The first figure loses its " MB", so the line reads like "0.5 of 2.0 MB".
    line += doneText.substr(0, doneText.size() - 3) + " of " + Megabytes(totalBytes);
    // The rate so far, by bytes where there are any, else by files.
    double done = totalBytes > 0 ? static_cast<double>(std::min(bytes, totalBytes)) / static_cast<double>(totalBytes)
                  : totalFiles > 0 ? static_cast<double>(std::min(files, totalFiles)) / static_cast<double>(totalFiles)
                                   : 1.0;
    if (done <= 0)
        return line + ", estimating the time left";
    if (done >= 1)
        return line + ", finishing";
    // Time left is elapsed × (1 − done) / done. For example, 30000 ms at a quarter done gives
    // 90000 ms, shown as "about 1 min 30 s left".
    return line + ", " + Duration(static_cast<int64_t>(static_cast<double>(elapsedMs) * (1 - done) / done)) + " left";
}

Progress::Progress(const std::string& what, uint64_t totalFiles, uint64_t totalBytes)
    : m_what(what), m_totalFiles(totalFiles), m_totalBytes(totalBytes)
{
    // The line is drawn only when not quiet and the error stream is a terminal, so redirected
    // output gets no carriage returns.
    m_enabled = !Output().quiet && ErrorIsTerminal();
    // An empty value is ignored. Text that atoll cannot read gives 0, which lets the line show
    // from the first Add.
    const char* delay = getenv("OSTREL_PROGRESS_DELAY_MS");
    if (delay != nullptr && *delay != '\0')
        m_delay = atoll(delay);
    m_start = NowMs();
}

Progress::~Progress()
{
    // Only a progress object that has drawn the line wipes it, so a silent one leaves another
    // message's line alone.
    if (m_shown)
        WipeProgress();
}

void Progress::Add(uint64_t files, uint64_t bytes)
{
    // The lock lets several threads add work at once. The counts are kept even when nothing is
    // shown.
    std::lock_guard<std::mutex> hold(m_lock);
    m_files += files;
    m_bytes += bytes;
    if (!m_enabled)
        return;
    int64_t now = NowMs();
    // Nothing is drawn until the delay has passed since construction. After that, the line is
    // redrawn at most once every 100 ms.
    if (now - m_start < m_delay || (m_shown && now - m_last < 100))
        return;
    m_last = now;
    m_shown = true;
    std::string line = ProgressText(m_what, m_files, m_totalFiles, m_bytes, m_totalBytes, now - m_start);
    // Padded over what the last line showed; a shorter line leaves no trace of a longer one.
    size_t width = std::max(line.size(), g_progressWidth);
    WriteProgress("\r" + line + std::string(width - line.size(), ' '));
    g_progressWidth = width;
}

std::string Printable(const std::string& text)
{
    std::string out;
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        // Tabs become \t, and other control bytes and DEL become \xNN (ESC gives \x1B), so text in
        // a message cannot act on the terminal. Bytes from 0x80 up pass through unchanged.
        if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            snprintf(escape, sizeof(escape), "\\x%02X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

void Report(const std::string& text)
{
    // Errors go to the error stream even under --quiet.
    WipeProgress();
    WriteLine("OstrelPack: " + Printable(text), true);
}

void Inform(const std::string& text)
{
    if (Output().quiet)
        return;
    WipeProgress();
    WriteLine("OstrelPack: " + Printable(text), false);
}

bool Warn(const std::string& text)
{
    // Under --strict a warning is printed as an error, and the true result tells the caller to
    // fail. Otherwise --quiet hides the warning, and the result is false.
    if (Output().strict) {
        Report("error: " + text + " (--strict)");
        return true;
    }
    if (!Output().quiet)
        Report("warning: " + text);
    return false;
}

const char* SeverityOf(const Finding& finding)
{
    // An error outranks a note, and a finding that is neither is a warning.
    return finding.error ? "error" : finding.note ? "note" : "warning";
}

void ApplyStrict(std::vector<Finding>& findings)
{
    if (Output().strict)
        for (Finding& f : findings)
            f.error = f.error || !f.note;
}

std::string FindingLine(const Finding& finding, const std::string& configFile, const ConfigLines* lines)
{
    // Works out the configuration line. "config" findings carry the line in number, "runfile"
    // takes it from ConfigLines, and "addfile" uses its 1-based number into addFiles, where a
    // number out of range gives no line. With no line, the "file:line: " prefix is left out.
    int line = finding.subject == "config" ? finding.number : 0;
    if (lines != nullptr && finding.subject == "runfile")
        line = lines->runFile;
    if (lines != nullptr && finding.subject == "addfile" && finding.number >= 1 &&
        static_cast<size_t>(finding.number) <= lines->addFiles.size())
        line = lines->addFiles[static_cast<size_t>(finding.number - 1)];
    std::string where = line > 0 ? configFile + ":" + std::to_string(line) + ": " : "";
    return where + SeverityOf(finding) + ": " + finding.text;
}

void ReportFindings(const std::vector<Finding>& findings, const std::string& prefix, const std::string& configFile,
                    const ConfigLines* lines)
{
    // Hundreds of entries with one cause would bury every other line.
    constexpr size_t kAlone = 3;
    constexpr size_t kExamples = 3;
    // Groups by code and severity together, so one code found both as a warning and as an error
    // counts as two causes.
    std::map<std::string, std::vector<const Finding*>> byCause;
    for (const Finding& f : findings)
        byCause[f.code + "/" + SeverityOf(f)].push_back(&f);
    for (const Finding& f : findings) {
        // --quiet drops notes and warnings but keeps errors.
        if (!f.error && Output().quiet)
            continue;
        const std::vector<const Finding*>& same = byCause[f.code + "/" + SeverityOf(f)];
        // A cause with up to three findings prints each of them. A larger cause prints only its
        // first finding, with the count and up to three examples from the rest. For example, ten
        // findings give one line ending "[and 9 more like it, such as entry 2 "a", entry 3 "b",
        // entry 4 "c", ...]".
        if (same.size() <= kAlone) {
            Report(prefix + FindingLine(f, configFile, lines));
            continue;
        }
        if (same[0] != &f)
            continue;
        std::string examples;
        for (size_t i = 1; i <= kExamples && i < same.size(); ++i) {
            const Finding& e = *same[i];
            examples += std::string(i == 1 ? "" : ", ") +
                        (e.subject == "config" ? "line " : e.subject == "entry" ? "entry " : "") +
                        (e.number != 0 ? std::to_string(e.number) : "") +
                        (e.name.empty() || e.subject == "config" ? "" : " " + Quoted(e.name));
        }
        Report(prefix + FindingLine(f, configFile, lines) + " [and " + std::to_string(same.size() - 1) +
               " more like it, such as " + examples + (same.size() - 1 > kExamples ? ", ..." : "") + "]");
    }
}

std::string TotalsText(const PackageReport& report)
{
    // Chooses the singular word only when n is exactly 1.
    auto count = [](uint64_t n, const char* one, const char* more) {
        return std::to_string(n) + " " + (n == 1 ? one : more);
    };
    const CheckTotals& t = report.totals;
    std::string text = count(t.payloadResources, "payload resource", "payload resources") + ", " +
                       count(t.payloadBytes, "byte", "bytes") + "; ";
    // With no zip entries, only the payload counts are given.
    if (report.entries.empty())
        return text + "nothing is unpacked";
    return text + "Setup.zip unpacks " + count(t.filesUnpacked, "file", "files") + ", " +
           count(t.unpackedBytes, "byte", "bytes") + ", and " + count(t.foldersMade, "folder", "folders") +
           " from " + count(t.entries, "entry", "entries");
}

namespace {

// The members that the check and the listing share, after the package's name:
// whether it can work, the code page, the findings and the totals.
// The package's signature: whether it has one, whether it was read, and whether its digest is the file's.
std::string SignatureJson(const PackageReport* report)
{
    SignatureInfo none;
    // Without a report, a default SignatureInfo stands in, so the JSON keeps the same members.
    const SignatureInfo& s = report != nullptr ? report->signature : none;
    return std::string(",\n  \"signature\": {\"signed\": ") + (s.present ? "true" : "false") +
           ", \"checked\": " + (s.checked ? "true" : "false") + ", \"digestMatches\": " +
           (s.checked && s.digestMatches ? "true" : "false") + ", \"algorithm\": " + JsonString(s.algorithm) +
           ", \"problem\": " + JsonString(s.problem) + "}";
}

std::string CheckMembers(const PackageReport* report, const std::string& problem)
{
    std::string findings;
    // Without a report, one "no-package" finding carries the problem text, canWork is false, and
    // the code pages are this machine's ANSI and OEM ones.
    if (report == nullptr) {
        Finding f;
        f.code = "no-package";
        f.subject = "package";
        f.text = problem;
        findings = "    " + JsonFinding(f);
    } else {
        for (const Finding& f : report->findings)
            findings += (findings.empty() ? "    " : ",\n    ") + JsonFinding(f);
    }
    CheckTotals t = report != nullptr ? report->totals : CheckTotals();
    bool canWork = report != nullptr && !HasErrors(report->findings);
    return std::string(",\n  \"canWork\": ") + (canWork ? "true" : "false") +
           ",\n  \"codePage\": " + std::to_string(report != nullptr ? report->codePage : AnsiCodePage()) +
           ",\n  \"oemCodePage\": " + std::to_string(report != nullptr ? report->oemCodePage : OemCodePage()) +
           ",\n  \"findings\": [" + (findings.empty() ? "" : "\n" + findings + "\n  ") + "],\n  \"totals\": {" +
           "\"payloadResources\": " + std::to_string(t.payloadResources) +
           ", \"payloadBytes\": " + std::to_string(t.payloadBytes) +
           ", \"setupZipRead\": " + (t.setupZipRead ? "true" : "false") +
           ", \"setupZipEntries\": " + std::to_string(t.entries) +
           ", \"filesUnpacked\": " + std::to_string(t.filesUnpacked) +
           ", \"foldersMade\": " + std::to_string(t.foldersMade) +
           ", \"unpackedBytes\": " + std::to_string(t.unpackedBytes) + "}" + SignatureJson(report);
}

const char* ActionCode(EntryAction action)
{
    switch (action) {
    case EntryAction::Unpacked:
        return "unpack";
    case EntryAction::WrittenEmpty:
        return "written-empty";
    case EntryAction::FolderSkipped:
        return "folder-skipped";
    case EntryAction::Blocked:
        return "blocked";
    case EntryAction::NamesFolder:
        return "names-folder";
    case EntryAction::PassedOver:
        break;
    }
    // PassedOver, and any value the switch does not name, is written as "pass-over".
    return "pass-over";
}

}  // namespace

std::string ReportJson(const std::string& package, const PackageReport* report, const std::string& problem)
{
    // The "format" number lets readers of the JSON tell its layout apart.
    return "{\n  \"format\": 1,\n  \"package\": " + JsonString(package) + CheckMembers(report, problem) + "\n}";
}

// A string ID is written as UTF-8; a numeric one as "#" followed by the number, such as "#101".
std::string KeyText(const ResourceId& id) { return id.isString ? Utf8(id.text) : "#" + std::to_string(id.number); }

const Resource* ConfigResource(const std::vector<Resource>& resources)
{
    std::vector<const Resource*> found = FindFileResources(resources, u"CONFIG.INI");
    // When several resources match, the first one found is used.
    return found.empty() ? nullptr : found[0];
}

std::string ListJson(const std::string& package, uint64_t size, const std::vector<Resource>& resources,
                     const PackageReport& report, const Branding& branding)
{
    std::string payload;
    for (const Resource& r : resources) {
        // Only resources of type FILE count as payload.
        if (!(r.type == ResourceId::Text(u"FILE")))
            continue;
        payload += (payload.empty() ? "\n    " : ",\n    ") + std::string("{\"name\": ") + JsonString(KeyText(r.name)) +
                   ", \"language\": " + std::to_string(r.language) + ", \"bytes\": " + std::to_string(r.data.size()) +
                   "}";
    }
    const Resource* config = ConfigResource(resources);
    std::string configuration = "null";
    if (config != nullptr) {
        // The package reads the text up to its first zero byte, in the ANSI code page.
        std::string text(config->data.begin(), config->data.end());
        // When there is no zero byte, find returns npos and substr keeps the whole text, which is
        // then widened from ANSI and written as UTF-8.
        configuration = JsonString(Utf8(WidenAnsi(text.substr(0, text.find('\0')))));
    }
    std::string entries;
    for (const EntryOutcome& outcome : report.entries) {
        const ArchiveEntry& e = outcome.entry;
        entries += (entries.empty() ? "\n    " : ",\n    ") + std::string("{\"number\": ") + std::to_string(e.number) +
                   ", \"name\": " + JsonString(EntryDisplayName(e)) + ", \"folder\": " + (e.folder ? "true" : "false") +
                   ", \"bytes\": " + std::to_string(e.size) + ", \"action\": " + JsonString(ActionCode(outcome.action)) +
                   ", \"description\": " + JsonString(EntryActionText(outcome)) + "}";
    }
    std::string strings;
    for (const VersionString& v : branding.strings)
        strings += (strings.empty() ? "\n    " : ",\n    ") + JsonString(v.key) + ": " + JsonString(Utf8(v.value));
    std::string icons;
    for (const IconSize& i : branding.icons)
        icons += (icons.empty() ? "" : ", ") + std::string("{\"width\": ") + std::to_string(i.width) +
                 ", \"height\": " + std::to_string(i.height) + ", \"bits\": " + std::to_string(i.bits) + "}";
    // The listing ends with the same members as the check, passing an empty problem because a
    // report is always present here.
    return "{\n  \"format\": 1,\n  \"package\": " + JsonString(package) + ",\n  \"bytes\": " + std::to_string(size) +
           ",\n  \"versionLanguage\": " + std::to_string(branding.language) + ",\n  \"versionStrings\": {" +
           (strings.empty() ? "" : strings + "\n  ") + "},\n  \"iconSizes\": [" + icons + "]" +
           ",\n  \"payload\": [" + (payload.empty() ? "" : payload + "\n  ") + "],\n  \"configuration\": " +
           configuration + ",\n  \"entries\": [" + (entries.empty() ? "" : entries + "\n  ") + "]" +
           CheckMembers(&report, "") + "\n}";
}

}  // namespace pack
