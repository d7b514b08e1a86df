#include <algorithm>
#include <vector>

#include "Commands.h"
#include "PackConfig.h"
#include "PackageCheck.h"
#include "Platform.h"
#include "TextCodec.h"
#include "ToolOutput.h"

namespace pack {

namespace {

// One input file the package is made from, as read.
struct Input {
    std::string path;
    FileIdentity identity;
};

// One payload file: the AddFile value, its file name and resource name.
struct Payload {
    std::string value;
    std::u16string upper;
    Input input;
};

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

}  // namespace

int MakePackage(const std::string& configArgument, bool force)
{
    Input config;
    config.path = FullPath(configArgument);
    Bytes configBytes;
    std::string error;
    if (!ReadWholeFile(config.path, configBytes, config.identity, error)) {
        Report("cannot read the configuration " + Quoted(config.path) + ": " + error);
        return kExitFailed;
    }
    // Said first: a text the package misreads explains the errors below.
    std::vector<Finding> configFindings = ConfigFindings(configBytes);
    ReportFindings(configFindings, "", config.path);
    PackConfig settings = ReadPackConfig(configBytes);
    std::string folder = FolderOf(config.path);
    if (settings.srcFile.empty()) {
        Report("the configuration " + Quoted(config.path) + " has no \"SrcFile\" in section [Setting]");
        return kExitFailed;
    }
    if (settings.desFile.empty()) {
        Report("the configuration " + Quoted(config.path) + " has no \"DesFile\" in section [Setting]");
        return kExitFailed;
    }
    Input unpacker;
    std::string desPath;
    if (!Resolve(folder, "SrcFile", settings.srcFile, unpacker.path) ||
        !Resolve(folder, "DesFile", settings.desFile, desPath))
        return kExitFailed;

    Bytes image;
    if (!ReadWholeFile(unpacker.path, image, unpacker.identity, error)) {
        Report("cannot read the unpacker " + Quoted(unpacker.path) + " (SrcFile): " + error);
        return kExitFailed;
    }
    std::vector<Resource> resources;
    if (!ReadResources(image, resources, error)) {
        Report("the unpacker " + Quoted(unpacker.path) + " (SrcFile) is unusable: " + error);
        return kExitFailed;
    }
    // A package made from a package: its payload goes, and only what this
    // configuration lists comes in, so nothing ships that is never written.
    for (const Resource& r : resources)
        if (r.type == ResourceId::Text(u"FILE") && r.name.isString && r.name.text != u"CONFIG.INI")
            Inform("leaves out the payload resource " + Quoted(Utf8(r.name.text)) + " of " + Quoted(unpacker.path) +
                   " (SrcFile)");
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [](const Resource& r) { return r.type == ResourceId::Text(u"FILE"); }),
                    resources.end());
    SetFileResource(resources, u"CONFIG.INI", configBytes);

    std::vector<Payload> payloads;
    for (size_t i = 0; i < settings.addFiles.size(); ++i) {
        Payload p;
        p.value = settings.addFiles[i];
        std::u16string name = EntryNameOf(p.value);
        std::string where = "AddFile entry " + std::to_string(i + 1) + " " + Quoted(Utf8(WidenAnsi(p.value)));
        if (name.empty() || name.back() == u'\\' || name.back() == u'/') {
            Report(where + " names no file");
            return kExitFailed;
        }
        p.upper = UpperResourceName(name);
        if (p.upper == u"CONFIG.INI") {
            Report(where + " would replace the configuration in the package");
            return kExitFailed;
        }
        if (!Resolve(folder, "AddFile entry " + std::to_string(i + 1), p.value, p.input.path))
            return kExitFailed;
        Bytes data;
        if (!ReadWholeFile(p.input.path, data, p.input.identity, error)) {
            Report("cannot read the payload file " + Quoted(p.input.path) + " (" + where + "): " + error);
            return kExitFailed;
        }
        // The same file listed twice (under any spelling) is one payload.
        bool repeated = false;
        for (const Payload& earlier : payloads) {
            if (earlier.upper != p.upper)
                continue;
            if (!(earlier.input.identity == p.input.identity)) {
                Report(where + " has the same resource name as " + Quoted(Utf8(WidenAnsi(earlier.value))) +
                       " but names another file");
                return kExitFailed;
            }
            repeated = true;
        }
        if (repeated)
            continue;
        SetFileResource(resources, p.upper, std::move(data));
        payloads.push_back(std::move(p));
    }

    // Compared by identity, not by spelling: a long-path prefix, a trailing
    // dot, a short name, a link or a second drive letter for the same folder
    // all name the same file.
    std::vector<Input> inputs = {config, unpacker};
    for (const Payload& p : payloads)
        inputs.push_back(p.input);
    FileIdentity target;
    if (IdentityOf(desPath, target)) {
        for (const Input& input : inputs) {
            if (input.identity == target) {
                Report("the package " + Quoted(desPath) + " (DesFile) would overwrite one of its own inputs, " +
                       Quoted(input.path));
                return kExitFailed;
            }
        }
    }

    // A package that cannot work is worse than none: nobody would be told.
    PackageReport report = CheckPackage(resources, false);
    ReportFindings(report.findings, "", config.path);
    Inform(TotalsText(report));
    if ((HasErrors(report.findings) || HasErrors(configFindings)) && !force) {
        Report("the package would not work; " + Quoted(desPath) + " was not made");
        return kExitFailed;
    }
    if (!WriteResources(image, resources, error)) {
        Report("cannot make a package from " + Quoted(unpacker.path) + ": " + error);
        return kExitFailed;
    }
    if (!ReplaceFileWith(desPath, image, error)) {
        Report("cannot write the package " + Quoted(desPath) + ": " + error);
        return kExitFailed;
    }
    Inform("made " + Quoted(desPath) + " with " + std::to_string(payloads.size() + 1) + " payload resources, " +
           std::to_string(image.size()) + " bytes");
    return kExitOk;
}

}  // namespace pack
