#include "PackageCheck.h"

#include <algorithm>
#include <map>
#include <set>

#include "ConfigLint.h"
#include "EntryNames.h"
#include "PackConfig.h"
#include "Platform.h"
#include "ResourceCompression.h"
#include "TextCodec.h"
#include "WorkDirectoryModel.h"

namespace pack {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Slashed(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool SameIgnoringCase(const std::u16string& a, const std::u16string& b)
{
    return UpperResourceName(a) == UpperResourceName(b);
}

// The code page that the package reads an entry's unflagged name in.
unsigned NameCodePage(const ArchiveEntry& entry) { return entry.oemName ? OemCodePage() : AnsiCodePage(); }

// Which of the customers' code pages that is, in words.
std::string NameCodePageText(const ArchiveEntry& entry)
{
    return (entry.oemName ? "the OEM code page " : "the ANSI code page ") + std::to_string(NameCodePage(entry));
}

// Why the entry is passed over, in a few words.
std::string PassOverText(const ArchiveEntry& entry)
{
    switch (entry.passOver) {
    case PassOver::None:
        break;
    case PassOver::Unreadable:
        return "its record cannot be read";
    case PassOver::NameTooLong:
        return "a name of more than 259 characters, or a part of more than 255";
    case PassOver::InvalidUtf8:
        return "flagged as UTF-8, but not valid UTF-8";
    case PassOver::Undecodable:
        return "not readable in code page " + std::to_string(NameCodePage(entry));
    case PassOver::LeadsOutside:
        return "leads outside the work directory";
    case PassOver::DeviceName:
        return "names a DOS device";
    case PassOver::EmptyName:
        return "a part of its name is only dots and spaces";
    case PassOver::Stream:
        return "a \":\" in its name would name a stream";
    case PassOver::InvalidCharacter:
        return "its name holds a character that Windows refuses";
    }
    return "";
}

std::string EntryLabel(const ArchiveEntry& entry)
{
    return "entry " + std::to_string(entry.number) + " of \"Setup.zip\"";
}

// One AddFile entry as the run sequence sees it.
struct Payload {
    int number = 0;
    std::string value;
    std::u16string name;
    const Resource* resource = nullptr;
};

std::string ShowAnsi(const std::string& bytes) { return Utf8(WidenAnsi(bytes)); }

class Checker {
public:
    Checker(const std::vector<Resource>& resources, bool lintConfig)
        : m_resources(resources), m_lintConfig(lintConfig), m_model(UpperResourceName)
    {
    }

    /// Checks the package step by step, in the order its run meets each
    /// thing, and gives every finding and what the run unpacks.
    PackageReport Run();

private:
    /// Adds a finding to the report.
    void Add(bool error, const char* code, const char* subject, const std::string& name, int number,
             const std::string& text)
    {
        m_report.findings.push_back({error, code, subject, name, number, text});
    }

    /// Adds an error about an entry of Setup.zip.
    void EntryFinding(const ArchiveEntry& entry, const char* code, const std::string& text)
    {
        Add(true, code, "entry", EntryDisplayName(entry), entry.number, text);
    }

    /// Counts the package's "FILE" resources and their bytes into the totals.
    void CountPayloadResources();
    /// Finds the "CONFIG.INI" resource, or says that the package stops without one; null then.
    const Resource* CheckConfigResource();
    /// Says why the package refuses the run file `runFile`, and turns an
    /// accepted one into the path it starts; true when it refuses it.
    bool CheckRunFilePath(std::u16string& runFile);
    /// Finds each AddFile entry's resource and Setup.zip's, and says which
    /// entry names no resource and whether any is exactly "Setup.zip".
    void CheckAddFileEntries(const PackConfig& config);
    /// Says which payload resources no AddFile entry names.
    void CheckStaleResources();
    /// Reads Setup.zip's directory, or says that it cannot be read.
    void CheckSetupZipReadable();
    /// Follows the run's first pass (Config.ini, then each file that is no
    /// archive, and Setup.zip written and unpacked).
    void RunFirstPass();
    /// Follows the run's second pass, which writes every archive again.
    void RunSecondPass();
    /// Writes a payload file as the package does, or says what stands in its
    /// way (once for each entry); false when it is not written.
    bool WritePayload(const Payload& payload);
    /// Unpacks every entry of Setup.zip into the model; the first time also
    /// notes each entry's findings and the totals.
    void Unpack(bool first);
    /// What the run does with `entry` when it unpacks it into the model.
    EntryOutcome UnpackEntry(const ArchiveEntry& entry);
    /// Says everything that stands between an unpacked entry and its file.
    void NoteEntry(const EntryOutcome& outcome);
    /// Says why the run passes over `entry` for its name or record; false when it does not.
    bool CheckEntryPassedOver(const ArchiveEntry& entry, const std::string& which);
    /// Says that an entry's name lacks the UTF-8 flag and holds bytes beyond ASCII.
    void CheckUnflaggedName(const ArchiveEntry& entry, const std::string& which);
    /// Says that an entry's data is shared, encrypted, damaged or of a method the package cannot read.
    void CheckEntryData(const ArchiveEntry& entry, const std::string& which);
    /// Says that a written file entry names the same file as an earlier one.
    void NoteSameFile(const ArchiveEntry& entry);
    /// Says that the run file `runFile` is not written, and why.
    void CheckRunFileWritten(const std::u16string& runFile);
    /// Says that a run file that is no program is started by the shell and left unheld.
    void CheckRunFileHeld(const std::u16string& runFile);

    const std::vector<Resource>& m_resources;
    bool m_lintConfig;
    PackageReport m_report;
    std::vector<Payload> m_payloads;
    std::set<int> m_blockedPayloads;
    /// The file entries written so far, by their path in Windows' upper case.
    std::map<std::u16string, const ArchiveEntry*> m_files;
    const Resource* m_setupZip = nullptr;
    SetupArchive m_archive;
    WorkDirectoryModel m_model;
};

void Checker::CountPayloadResources()
{
    for (const Resource& r : m_resources) {
        if (r.type == ResourceId::Text(u"FILE")) {
            ++m_report.totals.payloadResources;
            m_report.totals.payloadBytes += ResourceSize(r);
        }
    }
}

const Resource* Checker::CheckConfigResource()
{
    std::vector<const Resource*> configResource = FindFileResources(m_resources, u"CONFIG.INI");
    if (!configResource.empty())
        return configResource[0];
    Add(true, "no-config", "resource", "CONFIG.INI", 0,
        "no \"CONFIG.INI\" resource: the package stops right after making its work directory");
    return nullptr;
}

bool Checker::CheckRunFilePath(std::u16string& runFile)
{
    if (runFile.empty()) {
        Add(true, "no-run-file", "runfile", "", 0,
            "no \"RunFile\" in section [Setting], or it is empty: the package starts nothing");
        return false;
    }
    // The package takes the run file's path by the rules of entry names,
    // and ends the run at one that does not stay in the work directory.
    EntryPath decided;
    EntryNameVerdict verdict = DecideRunFilePath(runFile.data(), runFile.size(), decided);
    if (verdict == EntryNameVerdict::kLeadsOutside) {
        Add(true, "run-file-outside", "runfile", Utf8(runFile), 0,
            "the run file " + Quoted(Utf8(runFile)) +
                " leads outside the work directory (a \"..\" part or a drive): the package ends with exit code "
                "1 and starts nothing");
        return true;
    }
    if (verdict != EntryNameVerdict::kUnpack) {
        Add(true, "run-file-invalid", "runfile", Utf8(runFile), 0,
            "the run file " + Quoted(Utf8(runFile)) +
                " names no file (a device name, a part of dots and spaces only, a folder, or 260 characters "
                "or more): the package ends with exit code 1 and starts nothing");
        return true;
    }
    if (runFile.find(u'%') != std::u16string::npos) {
        // The shell would expand "%NAME%" from the user's environment, so
        // the package refuses such a path at the launch.
        Add(true, "run-file-invalid", "runfile", Utf8(runFile), 0,
            "the run file " + Quoted(Utf8(runFile)) +
                " holds '%', which the shell would expand from the user's environment: the package ends with "
                "exit code 1 and starts nothing");
        return true;
    }
    runFile.assign(decided.text, decided.length);
    return false;
}

void Checker::CheckAddFileEntries(const PackConfig& config)
{
    bool setupEntry = false;
    for (size_t i = 0; i < config.addFiles.size(); ++i) {
        Payload payload;
        payload.number = static_cast<int>(i) + 1;
        payload.value = config.addFiles[i];
        payload.name = EntryNameOf(payload.value);
        std::vector<const Resource*> found = FindFileResources(m_resources, UpperResourceName(payload.name));
        payload.resource = found.empty() ? nullptr : found[0];
        std::string value = Utf8(WidenAnsi(payload.value));
        std::string which = "\"AddFile\" entry " + std::to_string(payload.number) + " " + Quoted(value);
        if (payload.resource == nullptr)
            Add(true, "missing-resource", "addfile", value, payload.number,
                which + ": no resource named " + Quoted(Utf8(payload.name)) + ", so no file is written for it");
        if (payload.name == u"Setup.zip") {
            setupEntry = true;
            if (m_setupZip == nullptr)
                m_setupZip = payload.resource;
        } else if (SameIgnoringCase(payload.name, u"Setup.zip")) {
            Add(false, "setup-zip-case", "addfile", value, payload.number,
                which + ": only an entry named exactly \"Setup.zip\" is unpacked, " + Quoted(Utf8(payload.name)) +
                    " is only written");
        }
        m_payloads.push_back(std::move(payload));
    }
    if (!setupEntry)
        Add(true, "no-setup-zip", "package", "", 0,
            "no \"AddFile\" entry whose file name is exactly \"Setup.zip\": nothing is unpacked");
}

void Checker::CheckStaleResources()
{
    for (const Resource& r : m_resources) {
        if (!(r.type == ResourceId::Text(u"FILE")) || !r.name.isString || r.name.text == u"CONFIG.INI")
            continue;
        bool named = std::any_of(m_payloads.begin(), m_payloads.end(), [&](const Payload& p) {
            return p.resource != nullptr && p.resource->name == r.name;
        });
        if (!named)
            Add(false, "stale-resource", "resource", Utf8(r.name.text), 0,
                "the payload resource " + Quoted(Utf8(r.name.text)) +
                    " is named by no \"AddFile\" entry: it ships in the package but is never written");
    }
}

void Checker::CheckSetupZipReadable()
{
    if (m_setupZip == nullptr)
        return;
    m_archive = ReadSetupArchive(*m_setupZip, DecodeAnsiEntryName, DecodeOemEntryName);
    m_report.totals.setupZipRead = m_archive.readable;
    m_report.totals.entries = m_archive.entries.size();
    if (!m_archive.readable)
        Add(true, "setup-zip-unreadable", "resource", "SETUP.ZIP", 0,
            "\"Setup.zip\" is not a readable zip archive, or holds no entries: nothing is unpacked");
}

void Checker::RunFirstPass()
{
    WorkDirectoryModel::Blocker ignored;
    m_model.WriteFile(u"Config.ini", "the configuration file", false, ignored);
    bool unpacked = false;
    for (const Payload& payload : m_payloads) {
        bool zip = IsArchiveName(payload.name);
        if (!zip) {
            WritePayload(payload);
        } else if (payload.name == u"Setup.zip") {
            // The unpacker opens the file just written: no file, nothing unpacked.
            if (WritePayload(payload) && m_archive.readable) {
                Unpack(!unpacked);
                unpacked = true;
            }
        }
    }
}

void Checker::RunSecondPass()
{
    for (const Payload& payload : m_payloads)
        if (IsArchiveName(payload.name))
            WritePayload(payload);
}

bool Checker::WritePayload(const Payload& payload)
{
    if (payload.resource == nullptr)
        return false;
    std::string source = "\"AddFile\" entry " + std::to_string(payload.number) + " (" + Quoted(Utf8(payload.name)) + ")";
    WorkDirectoryModel::Blocker blocker;
    if (m_model.WriteFile(payload.name, source, false, blocker) == WorkDirectoryModel::Result::Done)
        return true;
    // Said once, though the second pass writes archives again.
    if (!m_blockedPayloads.insert(payload.number).second)
        return false;
    std::string value = Utf8(WidenAnsi(payload.value));
    Add(true, "payload-blocked", "addfile", value, payload.number,
        "\"AddFile\" entry " + std::to_string(payload.number) + " " + Quoted(value) + ": " +
            Quoted(Utf8(payload.name)) + " is not written: the " + (blocker.folder ? "folder" : "file") + " from " +
            blocker.source + " stands in its way");
    return false;
}

void Checker::Unpack(bool first)
{
    for (const ArchiveEntry& entry : m_archive.entries) {
        EntryOutcome outcome = UnpackEntry(entry);
        if (!first)
            continue;
        NoteEntry(outcome);
        if (!entry.folder && (outcome.action == EntryAction::Unpacked || outcome.action == EntryAction::WrittenEmpty))
            NoteSameFile(entry);
        CheckTotals& totals = m_report.totals;
        if (outcome.action == EntryAction::Unpacked && entry.folder) {
            ++totals.foldersMade;
        } else if (outcome.action == EntryAction::Unpacked) {
            ++totals.filesUnpacked;
            totals.unpackedBytes += entry.size;
        }
        m_report.entries.push_back(std::move(outcome));
    }
    if (first && m_archive.directoryDamaged)
        Add(true, "directory-damaged", "resource", "SETUP.ZIP", 0,
            "the directory of \"Setup.zip\" is damaged after entry " + std::to_string(m_archive.entries.size()) +
                ": the entries after it are not unpacked");
}

EntryOutcome Checker::UnpackEntry(const ArchiveEntry& entry)
{
    EntryOutcome outcome;
    outcome.entry = entry;
    std::string source = EntryLabel(entry) + " (" + Quoted(EntryDisplayName(entry)) + ")";
    WorkDirectoryModel::Blocker blocker;
    if (entry.passOver != PassOver::None) {
        outcome.action = EntryAction::PassedOver;
    } else if (entry.folder) {
        WorkDirectoryModel::Result result = m_model.MakeFolder(entry.path, source, blocker);
        outcome.action = result == WorkDirectoryModel::Result::Done            ? EntryAction::Unpacked
                         : result == WorkDirectoryModel::Result::ParentMissing ? EntryAction::FolderSkipped
                                                                                : EntryAction::Blocked;
    } else {
        WorkDirectoryModel::Result result = m_model.WriteFile(entry.path, source, true, blocker);
        if (result == WorkDirectoryModel::Result::Blocked)
            outcome.action = EntryAction::Blocked;
        else if (result == WorkDirectoryModel::Result::NamesFolder)
            outcome.action = EntryAction::NamesFolder;
        else if (entry.data == EntryData::Encrypted || entry.data == EntryData::Damaged ||
                 entry.data == EntryData::Unsupported)
            outcome.action = EntryAction::WrittenEmpty;
        else
            outcome.action = EntryAction::Unpacked;
    }
    if (outcome.action == EntryAction::Blocked)
        outcome.blocker = std::string(blocker.folder ? "folder" : "file") + " from " + blocker.source;
    return outcome;
}

void Checker::NoteEntry(const EntryOutcome& outcome)
{
    const ArchiveEntry& entry = outcome.entry;
    std::string which = EntryLabel(entry) + ", " + Quoted(EntryDisplayName(entry)) + ",";
    if (CheckEntryPassedOver(entry, which))
        return;
    CheckUnflaggedName(entry, which);
    if (outcome.action == EntryAction::Blocked) {
        EntryFinding(entry, "blocked", which + " is not written: the " + outcome.blocker + " stands in its way");
        return;
    }
    CheckEntryData(entry, which);
}

bool Checker::CheckEntryPassedOver(const ArchiveEntry& entry, const std::string& which)
{
    switch (entry.passOver) {
    case PassOver::None:
        return false;
    case PassOver::Unreadable:
        EntryFinding(entry, "entry-unreadable", EntryLabel(entry) + " cannot be read: it is passed over");
        break;
    case PassOver::NameTooLong:
        EntryFinding(entry, "name-too-long",
                     EntryLabel(entry) + " has a name of " + std::to_string(entry.storedLength) +
                         " bytes that makes more than 259 characters, or a part of more than 255 (Windows counts "
                         "UTF-16 units), beginning " +
                         Quoted(Utf8(Utf16(EntryDisplayName(entry)).substr(0, 40)) + "...") + ": it is passed over");
        break;
    case PassOver::InvalidUtf8:
        EntryFinding(entry, "invalid-utf8", which + " is flagged as UTF-8 but is not valid UTF-8: it is passed over");
        break;
    case PassOver::Undecodable:
        EntryFinding(entry, "undecodable",
                     which + " (bytes " + HexBytes(entry.storedName.substr(0, entry.storedName.find('\0'))) +
                         ") cannot be read in " + NameCodePageText(entry) + ": it is passed over");
        break;
    case PassOver::LeadsOutside:
        EntryFinding(entry, "leads-outside", which + " leads outside the work directory: it is passed over");
        break;
    case PassOver::DeviceName:
        EntryFinding(entry, "device-name",
                     which + " names a DOS device (CON, NUL, AUX, COM1 and the like, with any extension): it is "
                             "passed over");
        break;
    case PassOver::EmptyName:
        EntryFinding(entry, "empty-name",
                     which + " has a part made only of dots and spaces, which names nothing: it is passed over");
        break;
    case PassOver::Stream:
        EntryFinding(entry, "stream",
                     which + " holds a \":\", which would name an alternate data stream of a file or folder "
                             "(of the work directory itself, for a name that begins with it): it is passed over");
        break;
    case PassOver::InvalidCharacter:
        EntryFinding(entry, "invalid-character",
                     which + " holds a character that Windows refuses in names (< > \" | ? * or one from 1 to "
                             "31): it is passed over");
        break;
    }
    return true;
}

void Checker::CheckUnflaggedName(const ArchiveEntry& entry, const std::string& which)
{
    std::string stored = entry.storedName.substr(0, entry.storedName.find('\0'));
    char16_t decoded[kStoredNameBufferSize];
    bool ascii = std::all_of(stored.begin(), stored.end(), [](char c) { return (c & 0x80) == 0; });
    if (!entry.utf8 && !ascii && DecodeUtf8(stored.data(), stored.size(), decoded, kStoredNameBufferSize) != kNotUtf8)
        Add(false, "unflagged-utf8", "entry", EntryDisplayName(entry), entry.number,
            which + " is a UTF-8 name (" + Quoted(Utf8(Utf16(stored))) +
                ") stored without the UTF-8 flag: the package reads it in " + NameCodePageText(entry) +
                " of the customer's Windows and makes " + Quoted(EntryDisplayName(entry)) +
                "; make the archive with \"OstrelPack zip\", which flags every name");
    else if (!entry.utf8 && !ascii)
        Add(false, "unflagged-name", "entry", EntryDisplayName(entry), entry.number,
            which + " is stored without the UTF-8 flag (bytes " + HexBytes(stored) + "): the package reads it in " +
                NameCodePageText(entry) +
                (entry.oemName ? " (the archive was made on Windows or DOS)" : " (the archive was made elsewhere)") +
                ", so it unpacks as " + Quoted(EntryDisplayName(entry)) +
                " only where the customer's Windows uses that code page");
}

void Checker::CheckEntryData(const ArchiveEntry& entry, const std::string& which)
{
    if (entry.sharesDataWith != 0)
        EntryFinding(entry, "shared-data",
                     which + " shares its stored data with entry " + std::to_string(entry.sharesDataWith) +
                         ": overlapping entries make a small archive unpack to many times its size");
    if (entry.data == EntryData::Encrypted)
        EntryFinding(entry, "encrypted", which + " is encrypted: it is written as an empty file");
    else if (entry.data == EntryData::Damaged)
        EntryFinding(entry, "damaged", which + " is damaged: it is not written whole");
    else if (entry.data == EntryData::Unsupported)
        EntryFinding(entry, "unsupported-method",
                     which + " is compressed with method " + std::to_string(entry.method) + " (" +
                         CompressionMethodName(entry.method) +
                         "), which the package cannot read: it is written as an empty file. The package reads "
                         "method 0 (stored) and 8 (deflate) only; make the archive with \"OstrelPack zip\"");
}

// Two entries for one file: exactly the same name, or one that differs only in
// case, which Windows takes for the same file. The run writes both, one over
// the other.
void Checker::NoteSameFile(const ArchiveEntry& entry)
{
    auto inserted = m_files.insert({UpperResourceName(entry.path), &entry});
    if (inserted.second)
        return;
    const ArchiveEntry& earlier = *inserted.first->second;
    std::string name = EntryDisplayName(entry);
    Add(false, "duplicate-entry", "entry", name, entry.number,
        EntryLabel(entry) + ", " + Quoted(name) + ", names the same file as entry " + std::to_string(earlier.number) +
            ", " + Quoted(EntryDisplayName(earlier)) +
            (entry.path == earlier.path ? "" : " (Windows does not tell names apart by case)") +
            ": the later one, entry " + std::to_string(entry.number) + ", is what the file holds after the run");
    inserted.first->second = &entry;
}

void Checker::CheckRunFileWritten(const std::u16string& runFile)
{
    if (m_model.HasFile(runFile))
        return;
    std::string shown = Utf8(runFile);
    // An entry meant to be the run file, which the run does not write.
    for (const EntryOutcome& outcome : m_report.entries) {
        const ArchiveEntry& entry = outcome.entry;
        if (entry.passOver != PassOver::None || entry.folder || !m_model.SamePlace(entry.path, runFile))
            continue;
        Add(true, "run-file-missing", "runfile", shown, 0,
            "the run file " + Quoted(shown) + " is not written, since " + EntryLabel(entry) +
                " is not: nothing is started");
        return;
    }
    Add(true, "run-file-missing", "runfile", shown, 0,
        "the run file " + Quoted(shown) + " is not in \"Setup.zip\" as " + Quoted(Slashed(shown)) +
            ": nothing is started");
}

void Checker::CheckRunFileHeld(const std::u16string& runFile)
{
    // An elevated package starts a program itself and hands its folders to
    // it; the shell, which starts anything else, keeps nothing held.
    if (!IsProgramName(runFile))
        Add(false, "run-file-not-held", "runfile", Utf8(runFile), 0,
            "the run file " + Quoted(Utf8(runFile)) +
                " is no program (\".exe\"): the shell starts it, and once the package has ended nothing holds the "
                "work directory, which any process of the user may then rename");
}

PackageReport Checker::Run()
{
    m_report.codePage = AnsiCodePage();
    m_report.oemCodePage = OemCodePage();
    CountPayloadResources();
    const Resource* configResource = CheckConfigResource();
    if (configResource == nullptr)
        return m_report;
    if (m_lintConfig)
        m_report.findings = ConfigFindings(configResource->data);
    PackConfig config = ReadPackConfig(configResource->data);
    std::u16string runFile = WidenAnsi(config.runFile);
    bool runFileRefused = CheckRunFilePath(runFile);
    CheckAddFileEntries(config);
    CheckStaleResources();
    CheckSetupZipReadable();
    // The run as the package makes it: the configuration file, then the first
    // pass (files that are no archives written, Setup.zip written and
    // unpacked), then, when there is a run file, every archive written.
    RunFirstPass();
    if (runFile.empty() || runFileRefused)
        return m_report;
    RunSecondPass();
    if (m_setupZip == nullptr || m_archive.readable)
        CheckRunFileWritten(runFile);
    CheckRunFileHeld(runFile);
    return m_report;
}

}  // namespace

PackageReport CheckPackage(const std::vector<Resource>& resources, bool lintConfig)
{
    // The run as the package makes it from the decoded payload; a compressed
    // resource that does not decode whole ends the run when it is written.
    std::vector<std::pair<std::u16string, std::string>> damaged;
    std::vector<Resource> decoded = DecodedResources(resources, damaged);
    PackageReport report = Checker(decoded, lintConfig).Run();
    report.totals.payloadResources = 0;
    report.totals.payloadBytes = 0;
    for (const Resource& r : resources) {
        if (!(r.type == ResourceId::Text(u"FILE")))
            continue;
        ++report.totals.payloadResources;
        report.totals.payloadBytes += ResourceSize(r);
        if (IsCompressedResource(r) && r.name == ResourceId::Text(u"CONFIG.INI"))
            report.findings.push_back({true, "config-compressed", "resource", "CONFIG.INI", 0,
                                       "\"CONFIG.INI\" is stored compressed: the package writes and reads the "
                                       "configuration as it is stored, so it finds no run file and starts nothing"});
    }
    for (const auto& d : damaged)
        report.findings.push_back({true, "compressed-damaged", "resource", Utf8(d.first), 0,
                                   "the compressed resource " + Quoted(Utf8(d.first)) + " does not decode whole: " +
                                       d.second + "; the package ends with exit code 1 when it writes it and "
                                       "starts nothing"});
    return report;
}

void AddStoredEntriesNote(const std::vector<Resource>& resources, PackageReport& report)
{
    const Resource* setup = nullptr;
    for (const Resource& r : resources)
        if (IsCompressedResource(r) && r.name == ResourceId::Text(u"SETUP.ZIP"))
            setup = &r;
    Bytes archive;
    Bytes stored;
    std::string error;
    bool deflated = false;
    if (setup == nullptr || !DecodeResource(setup->data, archive, error) ||
        !StoredCopyOfArchive(archive, stored, deflated) || !deflated)
        return;
    Bytes again = CompressResource(stored);
    if (again.empty() || again.size() >= setup->data.size())
        return;
    uint64_t saving = setup->data.size() - again.size();
    report.findings.push_back(
        {false, "deflated-entries", "resource", "SETUP.ZIP", 0,
         "\"Setup.zip\" is compressed whole, but its files are deflated: with stored entries (\"OstrelPack zip "
         "--store\") the package would be " +
             std::to_string(saving) + " bytes smaller (" + std::to_string(setup->data.size()) + " bytes of it, " +
             std::to_string(again.size()) + " then)"});
}

std::vector<Finding> ConfigFindings(const Bytes& text)
{
    std::vector<Finding> findings;
    ConfigCodePage codePage = {AnsiCodePage(), &AnsiLeadBytes(), ShowAnsi};
    for (const ConfigFinding& f : LintConfig(std::string(text.begin(), text.end()), codePage))
        findings.push_back({f.error, f.code, "config", "CONFIG.INI", f.line, f.text, f.note});
    return findings;
}

std::string EntryDisplayName(const ArchiveEntry& entry)
{
    // As the archive spells it, "/" and all; a name that is not valid UTF-8
    // shows U+FFFD where it breaks.
    std::string stored = entry.storedName.substr(0, entry.storedName.find('\0'));
    if (entry.utf8)
        return Utf8(Utf16(stored));
    char16_t decoded[kStoredNameBufferSize];
    size_t length = (entry.oemName ? DecodeOemEntryName : DecodeAnsiEntryName)(stored.data(), stored.size(), decoded,
                                                                               kStoredNameBufferSize);
    return length != 0 ? Utf8(std::u16string(decoded, length)) : Utf8(Utf16(stored));
}

std::string EntryActionText(const EntryOutcome& outcome)
{
    const ArchiveEntry& entry = outcome.entry;
    std::string text;
    switch (outcome.action) {
    case EntryAction::Unpacked:
        text = entry.folder ? "make the folder" : "unpack";
        break;
    case EntryAction::WrittenEmpty:
        text = entry.data == EntryData::Encrypted     ? "written empty: encrypted"
               : entry.data == EntryData::Unsupported ? "written empty: method " + std::to_string(entry.method) +
                                                            " (" + CompressionMethodName(entry.method) + ")"
                                                      : "written empty: damaged data";
        break;
    case EntryAction::FolderSkipped:
        text = "not made: its parent folder does not exist yet";
        break;
    case EntryAction::Blocked:
        text = "not written: the " + outcome.blocker + " stands in its way";
        break;
    case EntryAction::NamesFolder:
        text = "makes its folders only: a file name cannot end in a separator";
        break;
    case EntryAction::PassedOver:
        text = "pass over: " + PassOverText(entry);
        break;
    }
    if (entry.sharesDataWith != 0)
        text += "; shares its stored data with entry " + std::to_string(entry.sharesDataWith);
    return text;
}

bool HasErrors(const std::vector<Finding>& findings)
{
    for (const Finding& f : findings)
        if (f.error)
            return true;
    return false;
}

}  // namespace pack
