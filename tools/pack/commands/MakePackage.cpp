#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "Commands.h"
#include "ExistingOutput.h"
#include "OutputWatch.h"
#include "IconResources.h"
#include "PackConfig.h"
#include "PackageCheck.h"
#include "Platform.h"
#include "ResourceCompression.h"
#include "TextCodec.h"
#include "ToolOutput.h"

namespace pack {

namespace {

// One input file the package is made from, as read.
struct Input {
    std::string path;
    FileIdentity identity;
};

// One payload file: the AddFile value, its file name and resource name, and
// where its resource is in the package's list.
struct Payload {
    std::string value;
    std::u16string upper;
    Input input;
    std::string at;
    std::string where;
    size_t resource = 0;
};

// The file name at the end of `path`.
std::string FileNameOf(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool HasString(const std::vector<VersionString>& strings, const char* key)
{
    for (const VersionString& s : strings)
        if (s.key == key)
            return true;
    return false;
}

// The strings that the author's imply where the author gave none: a
// FileDescription from the ProductName, and OriginalFilename and InternalName
// from the package's own file name, so that no string of the stub's is left
// that names the stub.
std::vector<VersionString> WithDefaults(std::vector<VersionString> strings, const std::string& desPath)
{
    std::string file = FileNameOf(desPath);
    for (const VersionString& s : std::vector<VersionString>(strings))
        if (s.key == "ProductName" && !HasString(strings, "FileDescription"))
            strings.push_back({"FileDescription", s.value + u" Setup"});
    if (!HasString(strings, "OriginalFilename"))
        strings.push_back({"OriginalFilename", Utf16(file)});
    if (!HasString(strings, "InternalName"))
        strings.push_back({"InternalName", Utf16(file.substr(0, file.rfind('.')))});
    return strings;
}

// Warns about each version string of the branded package that is still the
// stub's; true when --strict makes that an error.
bool WarnAboutStubStrings(const std::vector<VersionString>& stub, const std::vector<Resource>& branded)
{
    uint16_t language = 0;
    std::vector<VersionString> now;
    if (!ReadVersionStrings(branded, language, now))
        return false;
    bool failed = false;
    for (const VersionString& s : now)
        for (const VersionString& old : stub)
            if (old.key == s.key && old.value == s.value && !s.value.empty())
                failed = Warn("the version string " + s.key + " is still the stub's " + Quoted(Utf8(s.value)) +
                              " (give --version-info " + s.key + "=...)") ||
                         failed;
    return failed;
}

// A configuration value as a full path; false after reporting why it names no file here.
bool Resolve(const std::string& folder, const std::string& what, const std::string& value, std::string& path)
{
    std::string error;
    std::u16string wide = WidenAnsi(value);
    if (ResolveConfigPath(folder, wide, path, error))
        return true;
    Report(what + " " + Quoted(Utf8(wide)) + " " + error);
    return false;
}

// Whether the path `value` of SrcFile or DesFile ends in a space or a dot,
// which Windows drops from file names and Linux keeps, so that the two tools
// would read or write different files; reports it.
bool EndsInSpaceOrDot(const std::string& what, const std::string& value)
{
    std::u16string wide = WidenAnsi(value);
    size_t slash = wide.find_last_of(u"\\/");
    std::u16string last = slash == std::u16string::npos ? wide : wide.substr(slash + 1);
    if (last.empty() || last == u"." || last == u".." || (last.back() != u' ' && last.back() != u'.'))
        return false;
    Report(what + " " + Quoted(Utf8(wide)) + " ends in a " + (last.back() == u' ' ? "space" : "dot") +
           ", which Windows drops from file names; remove it");
    return true;
}

// The UTF-8 configuration `bytes` in the ANSI code page, in place; false
// after reporting, one line each, every line that holds a character the code
// page lacks. A text that is not UTF-8 beyond ASCII stays as it is.
bool ConvertConfig(const std::string& path, Bytes& bytes)
{
    std::string text(bytes.begin(), bytes.end());
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    if (!IsUtf8BeyondAscii(text)) {
        Inform("the configuration " + Quoted(path) + " is no UTF-8 text beyond ASCII: stored as it is");
        return true;
    }
    std::string converted;
    bool whole = true;
    int number = 1;
    for (size_t start = 0; start <= text.size(); ++number) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
        std::string narrow;
        std::u16string missing;
        if (!NarrowAnsi(Utf16(line), narrow, missing)) {
            whole = false;
            Report(path + ":" + std::to_string(number) + ": " + Quoted(Utf8(missing)) + " (UTF-8 bytes " +
                   HexBytes(Utf8(missing)) + ") is not in code page " + std::to_string(AnsiCodePage()) +
                   ", which the package reads the configuration in");
        }
        converted += narrow;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (!whole)
        return false;
    Inform("stores the configuration converted from UTF-8 to code page " + std::to_string(AnsiCodePage()));
    bytes.assign(converted.begin(), converted.end());
    return true;
}

}  // namespace

int MakePackage(const MakeOptions& options)
{
    Input config;
    config.path = FullPath(options.config);
    Bytes configBytes;
    std::string error;
    if (!ReadWholeFile(config.path, configBytes, config.identity, error)) {
        Report("cannot read the configuration " + Quoted(config.path) + ": " + error);
        return kExitCannotReadOrWrite;
    }
    if (options.convertConfig && !ConvertConfig(config.path, configBytes))
        return kExitWouldNotWork;
    // Said first: a text the package misreads explains the errors below.
    std::vector<Finding> configFindings = ConfigFindings(configBytes);
    ApplyStrict(configFindings);
    ReportFindings(configFindings, "", config.path);
    // The worst finding decides the status: an error in the configuration
    // explains what fails after it, so it outranks an input that cannot be read.
    auto failed = [&configFindings](int status) { return HasErrors(configFindings) ? kExitWouldNotWork : status; };
    PackConfig settings = ReadPackConfig(configBytes);
    ConfigLines lines = LocateConfigLines(std::string(configBytes.begin(), configBytes.end()), &AnsiLeadBytes());
    std::string folder = FolderOf(config.path);
    // The command line's --stub and --output come first, so that a build can
    // keep its own paths out of the configuration that every package carries.
    if (settings.srcFile.empty() && options.stub.empty()) {
        Report("the configuration " + Quoted(config.path) + " has no \"SrcFile\" in section [Setting] (or give --stub)");
        return kExitWouldNotWork;
    }
    if (settings.desFile.empty() && options.output.empty()) {
        Report("the configuration " + Quoted(config.path) +
               " has no \"DesFile\" in section [Setting] (or give --output)");
        return kExitWouldNotWork;
    }
    // Said with the configuration's line, as every finding about a value is.
    auto atLine = [&config](int line) { return line > 0 ? config.path + ":" + std::to_string(line) + ": " : ""; };
    const std::string srcAt = atLine(lines.srcFile), desAt = atLine(lines.desFile);
    if ((options.stub.empty() && EndsInSpaceOrDot(srcAt + "SrcFile", settings.srcFile)) ||
        (options.output.empty() && EndsInSpaceOrDot(desAt + "DesFile", settings.desFile)))
        return kExitWouldNotWork;
    Input unpacker;
    std::string desPath;
    const char* srcWhat = options.stub.empty() ? "SrcFile" : "--stub";
    const char* desWhat = options.output.empty() ? "DesFile" : "--output";
    if (!options.stub.empty())
        unpacker.path = FullPath(options.stub);
    else if (!Resolve(folder, srcAt + "SrcFile", settings.srcFile, unpacker.path))
        return failed(kExitCannotReadOrWrite);
    if (!options.output.empty())
        desPath = FullPath(options.output);
    else if (!Resolve(folder, desAt + "DesFile", settings.desFile, desPath))
        return failed(kExitCannotReadOrWrite);

    Bytes image;
    if (!ReadWholeFile(unpacker.path, image, unpacker.identity, error)) {
        Report((options.stub.empty() ? srcAt : "") + "cannot read the unpacker " + Quoted(unpacker.path) + " (" +
               srcWhat + "): " + error);
        return failed(kExitCannotReadOrWrite);
    }
    std::vector<Resource> resources;
    if (!ReadResources(image, resources, error)) {
        Report((options.stub.empty() ? srcAt : "") + "the unpacker " + Quoted(unpacker.path) + " (" + srcWhat +
               ") is unusable: " + error);
        return failed(kExitCannotReadOrWrite);
    }
    // A package made from a package: its payload goes, and only what this
    // configuration lists comes in, so nothing ships that is never written.
    for (const Resource& r : resources)
        if (r.type == ResourceId::Text(u"FILE") && r.name.isString && r.name.text != u"CONFIG.INI")
            Inform("leaves out the payload resource " + Quoted(Utf8(r.name.text)) + " of " + Quoted(unpacker.path) +
                   " (" + srcWhat + ")");
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [](const Resource& r) { return r.type == ResourceId::Text(u"FILE"); }),
                    resources.end());
    SetFileResource(resources, u"CONFIG.INI", configBytes);

    std::vector<Input> inputs = {config, unpacker};
    if (!options.icon.empty()) {
        Input icon;
        icon.path = FullPath(options.icon);
        Bytes ico;
        if (!ReadWholeFile(icon.path, ico, icon.identity, error)) {
            Report("cannot read the icon " + Quoted(icon.path) + ": " + error);
            return failed(kExitCannotReadOrWrite);
        }
        if (!SetIcon(resources, ico, error)) {
            Report("the icon " + Quoted(icon.path) + " is unusable: " + error);
            return failed(kExitCannotReadOrWrite);
        }
        inputs.push_back(icon);
    }
    bool strictFailed = false;
    // The x86_64 build of this project's unpacker, told by its machine and
    // the strings it is built with: shipped only for trying packages.
    uint16_t stubLanguage = 0;
    std::vector<VersionString> stubStrings;
    // A stub without version strings has none to compare or leave behind.
    (void)ReadVersionStrings(resources, stubLanguage, stubStrings);
    bool ostrelStub = false;
    for (const VersionString& v : stubStrings)
        ostrelStub = ostrelStub || (v.key == "OriginalFilename" && v.value == u"Ostrel.exe");
    if (MachineOf(image) == kMachineAmd64 && ostrelStub)
        strictFailed = Warn("the unpacker " + Quoted(unpacker.path) + " (" + srcWhat +
                            ") is the x86_64 test stub: the package is for trying under Wine, not for customers") ||
                       strictFailed;
    if (options.versionInfo.empty() && !stubStrings.empty()) {
        // Windows shows these as the package's own: its maker, name and version.
        std::string shown;
        for (const VersionString& s : stubStrings)
            if (s.key == "ProductName" || s.key == "CompanyName" || s.key == "FileDescription")
                shown += (shown.empty() ? " (" : ", ") + s.key + " " + Quoted(Utf8(s.value));
        strictFailed = Warn("no --version-info given: the package carries the stub's own version strings" +
                            (shown.empty() ? shown : shown + ")") +
                            ", which Windows shows as the package's (give --version-info ProductName=... and the "
                            "others)") ||
                       strictFailed;
    } else if (!options.versionInfo.empty()) {
        if (!SetVersionStrings(resources, WithDefaults(options.versionInfo, desPath), options.versionLanguage,
                               error)) {
            Report("cannot set the version strings of " + Quoted(unpacker.path) + ": " + error);
            return failed(kExitCannotReadOrWrite);
        }
        strictFailed = WarnAboutStubStrings(stubStrings, resources) || strictFailed;
    }

    std::vector<Payload> payloads;
    for (size_t i = 0; i < settings.addFiles.size(); ++i) {
        Payload p;
        p.value = settings.addFiles[i];
        std::u16string name = EntryNameOf(p.value);
        std::string where = "AddFile entry " + std::to_string(i + 1) + " " + Quoted(Utf8(WidenAnsi(p.value)));
        // Tied to the entry's line, as the lint's findings are.
        std::string at = i < lines.addFiles.size() && lines.addFiles[i] > 0
                             ? config.path + ":" + std::to_string(lines.addFiles[i]) + ": "
                             : std::string();
        if (name.empty() || name.back() == u'\\' || name.back() == u'/') {
            Report(at + where + " names no file");
            return kExitWouldNotWork;
        }
        // Windows drops a trailing space or dot from a file name and Linux
        // keeps it: the two tools would read different files, and the
        // package would write its payload under another name than its own.
        if (name.back() == u' ' || name.back() == u'.') {
            Report(at + where + " ends in a " + (name.back() == u' ' ? "space" : "dot") +
                   ", which Windows drops from file names; remove it");
            return kExitWouldNotWork;
        }
        p.upper = UpperResourceName(name);
        if (p.upper == u"CONFIG.INI") {
            Report(at + where + " would replace the configuration in the package");
            return kExitWouldNotWork;
        }
        if (!Resolve(folder, at + "AddFile entry " + std::to_string(i + 1), p.value, p.input.path))
            return failed(kExitCannotReadOrWrite);
        // Held open and read a piece at a time when the package is written,
        // so that a payload of any size never sits in memory whole.
        std::shared_ptr<const ByteSource> data = OpenFileSource(p.input.path, p.input.identity, error);
        if (data == nullptr) {
            Report(at + "cannot read the payload file " + Quoted(p.input.path) + " (" + where + "): " + error);
            return failed(kExitCannotReadOrWrite);
        }
        // The same file listed twice (under any spelling) is one payload.
        bool repeated = false;
        for (const Payload& earlier : payloads) {
            if (earlier.upper != p.upper)
                continue;
            if (!(earlier.input.identity == p.input.identity)) {
                Report(at + where + " has the same resource name as " + Quoted(Utf8(WidenAnsi(earlier.value))) +
                       " but names another file");
                return kExitWouldNotWork;
            }
            repeated = true;
        }
        if (repeated)
            continue;
        SetFileResource(resources, p.upper, {});
        p.resource = resources.size() - 1;
        p.at = at;
        p.where = where;
        resources.back().source = data;
        payloads.push_back(std::move(p));
    }

    // The encoder takes each file whole; what it makes is kept until the
    // package is written, and a file it cannot shrink is read from its file again.
    if (options.compress) {
        uint64_t total = 0;
        for (const Payload& p : payloads)
            total += resources[p.resource].source->Size();
        Progress progress("compressing the payload", payloads.size(), total);
        for (const Payload& p : payloads) {
            Resource& added = resources[p.resource];
            std::shared_ptr<const ByteSource> data = added.source;
            uint64_t plainSize = data->Size();
            added.data.resize(static_cast<size_t>(plainSize));
            if (!data->ReadAt(0, added.data.data(), added.data.size(), error)) {
                Report(p.at + "cannot read the payload file " + Quoted(p.input.path) + " (" + p.where + "): " + error);
                return failed(kExitCannotReadOrWrite);
            }
            added.source = nullptr;
            std::atomic<uint64_t> counted{0};
            bool shrunk = CompressFileResource(added, [&progress, &counted](uint64_t bytes) {
                progress.Add(0, bytes);
                counted += bytes;
            });
            // A file too small for a block of its own, or one the encoder gave up on, counts whole.
            progress.Add(1, plainSize > counted ? plainSize - counted : 0);
            if (shrunk) {
                Inform("compressed " + Quoted(Utf8(p.upper)) + ": " + std::to_string(plainSize) + " to " +
                       std::to_string(added.data.size()) + " bytes");
            } else {
                Bytes().swap(added.data);
                added.source = data;
            }
        }
    }

    // Compared by identity, not by spelling: a long-path prefix, a trailing
    // dot, a short name, a link or a second drive letter for the same folder
    // all name the same file.
    for (const Payload& p : payloads)
        inputs.push_back(p.input);
    FileIdentity target;
    if (IdentityOf(desPath, target)) {
        for (const Input& input : inputs) {
            if (input.identity == target) {
                Report((options.output.empty() ? desAt : "") + "the package " + Quoted(desPath) + " (" + desWhat +
                       ") would overwrite one of its own inputs, " +
                       Quoted(input.path));
                return failed(kExitCannotReadOrWrite);
            }
        }
    }

    if (!MayReplaceOutput(desPath, OutputUse::Package, options.force))
        return failed(kExitCannotReadOrWrite);

    // A package that cannot work is worse than none: nobody would be told.
    PackageReport report = CheckPackage(resources, false);
    ApplyStrict(report.findings);
    ReportFindings(report.findings, "", config.path, &lines);
    Inform(TotalsText(report));
    if ((HasErrors(report.findings) || HasErrors(configFindings) || strictFailed) && !options.force) {
        Report("the package would not work; " + Quoted(desPath) + " was not made");
        return kExitWouldNotWork;
    }
    // Written straight into the new file, the payload copied from its files
    // a piece at a time: the tool's memory stays small whatever the payload's size.
    std::vector<FileIdentity> inputIdentities;
    for (const Input& input : inputs)
        inputIdentities.push_back(input.identity);
    ReplacementFile package;
    if (!package.Open(desPath, error, inputIdentities)) {
        Report("cannot write the package " + Quoted(desPath) + ": " + error);
        return failed(kExitCannotReadOrWrite);
    }
    ReportReplacedLeftovers(package.Replaced());
    uint64_t expected = image.size();
    for (const Resource& r : resources)
        expected += ResourceSize(r);
    Progress writing("writing the package", 0, expected);
    OutputWatch output(package, &writing);
    if (!WriteResources(image, resources, output, error)) {
        // Said apart: the package's file that failed, a payload file that
        // could not be read on the way, or a stub refused before anything was written.
        Report(output.failed      ? "cannot write the package " + Quoted(desPath) + ": " + error
               : package.Size() != 0 ? "cannot read a payload file: " + error
                                     : "cannot make a package from " + Quoted(unpacker.path) + ": " + error);
        return failed(kExitCannotReadOrWrite);
    }
    if (!package.Commit(error)) {
        Report("cannot write the package " + Quoted(desPath) + ": " + error);
        return failed(kExitCannotReadOrWrite);
    }
    Inform("made " + Quoted(desPath) + " with " + std::to_string(payloads.size() + 1) + " payload resources, " +
           std::to_string(package.Size()) + " bytes");
    return kExitOk;
}

}  // namespace pack
