#include <algorithm>
#include <vector>

#include "Commands.h"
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
    // Said first: a text the package misreads explains the errors below.
    std::vector<Finding> configFindings = ConfigFindings(configBytes);
    ReportFindings(configFindings, "", config.path);
    PackConfig settings = ReadPackConfig(configBytes);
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
    Input unpacker;
    std::string desPath;
    const char* srcWhat = options.stub.empty() ? "SrcFile" : "--stub";
    const char* desWhat = options.output.empty() ? "DesFile" : "--output";
    if (!options.stub.empty())
        unpacker.path = FullPath(options.stub);
    else if (!Resolve(folder, "SrcFile", settings.srcFile, unpacker.path))
        return kExitCannotReadOrWrite;
    if (!options.output.empty())
        desPath = FullPath(options.output);
    else if (!Resolve(folder, "DesFile", settings.desFile, desPath))
        return kExitCannotReadOrWrite;

    Bytes image;
    if (!ReadWholeFile(unpacker.path, image, unpacker.identity, error)) {
        Report("cannot read the unpacker " + Quoted(unpacker.path) + " (" + srcWhat + "): " + error);
        return kExitCannotReadOrWrite;
    }
    std::vector<Resource> resources;
    if (!ReadResources(image, resources, error)) {
        Report("the unpacker " + Quoted(unpacker.path) + " (" + srcWhat + ") is unusable: " + error);
        return kExitCannotReadOrWrite;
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
            return kExitCannotReadOrWrite;
        }
        if (!SetIcon(resources, ico, error)) {
            Report("the icon " + Quoted(icon.path) + " is unusable: " + error);
            return kExitCannotReadOrWrite;
        }
        inputs.push_back(icon);
    }
    if (!options.versionInfo.empty() && !SetVersionStrings(resources, options.versionInfo, error)) {
        Report("cannot set the version strings of " + Quoted(unpacker.path) + ": " + error);
        return kExitCannotReadOrWrite;
    }

    std::vector<Payload> payloads;
    for (size_t i = 0; i < settings.addFiles.size(); ++i) {
        Payload p;
        p.value = settings.addFiles[i];
        std::u16string name = EntryNameOf(p.value);
        std::string where = "AddFile entry " + std::to_string(i + 1) + " " + Quoted(Utf8(WidenAnsi(p.value)));
        if (name.empty() || name.back() == u'\\' || name.back() == u'/') {
            Report(where + " names no file");
            return kExitWouldNotWork;
        }
        p.upper = UpperResourceName(name);
        if (p.upper == u"CONFIG.INI") {
            Report(where + " would replace the configuration in the package");
            return kExitWouldNotWork;
        }
        if (!Resolve(folder, "AddFile entry " + std::to_string(i + 1), p.value, p.input.path))
            return kExitCannotReadOrWrite;
        Bytes data;
        if (!ReadWholeFile(p.input.path, data, p.input.identity, error)) {
            Report("cannot read the payload file " + Quoted(p.input.path) + " (" + where + "): " + error);
            return kExitCannotReadOrWrite;
        }
        // The same file listed twice (under any spelling) is one payload.
        bool repeated = false;
        for (const Payload& earlier : payloads) {
            if (earlier.upper != p.upper)
                continue;
            if (!(earlier.input.identity == p.input.identity)) {
                Report(where + " has the same resource name as " + Quoted(Utf8(WidenAnsi(earlier.value))) +
                       " but names another file");
                return kExitWouldNotWork;
            }
            repeated = true;
        }
        if (repeated)
            continue;
        size_t plainSize = data.size();
        SetFileResource(resources, p.upper, std::move(data));
        if (options.compress && CompressFileResource(resources.back()))
            Inform("compressed " + Quoted(Utf8(p.upper)) + ": " + std::to_string(plainSize) + " to " +
                   std::to_string(resources.back().data.size()) + " bytes");
        payloads.push_back(std::move(p));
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
                Report("the package " + Quoted(desPath) + " (" + desWhat + ") would overwrite one of its own inputs, " +
                       Quoted(input.path));
                return kExitCannotReadOrWrite;
            }
        }
    }

    // A package that cannot work is worse than none: nobody would be told.
    PackageReport report = CheckPackage(resources, false);
    ReportFindings(report.findings, "", config.path);
    Inform(TotalsText(report));
    if ((HasErrors(report.findings) || HasErrors(configFindings)) && !options.force) {
        Report("the package would not work; " + Quoted(desPath) + " was not made");
        return kExitWouldNotWork;
    }
    if (!WriteResources(image, resources, error)) {
        Report("cannot make a package from " + Quoted(unpacker.path) + ": " + error);
        return kExitCannotReadOrWrite;
    }
    if (!ReplaceFileWith(desPath, image, error)) {
        Report("cannot write the package " + Quoted(desPath) + ": " + error);
        return kExitCannotReadOrWrite;
    }
    Inform("made " + Quoted(desPath) + " with " + std::to_string(payloads.size() + 1) + " payload resources, " +
           std::to_string(image.size()) + " bytes");
    return kExitOk;
}

}  // namespace pack
