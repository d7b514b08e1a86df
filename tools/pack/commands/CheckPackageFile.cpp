/*
 * Carries out the check command: reads the package and its resources, runs the package checks, the
 * stored-entries note and the signature check into one report, and writes that report as one JSON
 * object or as lines for people. A package that cannot be read gives exit status 3, one with
 * errors after the strict setting is applied gives 1, and any other gives 0.
 */
#include <vector>

#include "Commands.h"
#include "PackageCheck.h"
#include "Platform.h"
#include "Signature.h"
#include "ToolOutput.h"

namespace pack {

bool ReadPackageFile(const std::string& path, bool json, Bytes& image, std::vector<Resource>& resources)
{
    FileIdentity identity;
    std::string error;
    std::string problem;
    // Resources are read only when the file could be read; the first failure sets problem, and an
    // empty problem means both reads succeeded.
    if (!ReadWholeFile(path, image, identity, error))
        problem = "cannot read the package " + Quoted(path) + ": " + error;
    else if (!ReadResources(image, resources, error))
        problem = Quoted(path) + " is no package: " + error;
    if (problem.empty())
        return true;
    // With json, a failure is still given as a JSON object, with no report and the problem as its
    // reason.
    if (json)
        WriteLine(ReportJson(path, nullptr, problem), false);
    else
        Report(problem);
    return false;
}

int CheckPackageFile(const std::string& packagePath, bool json)
{
    std::string path = FullPath(packagePath);
    Bytes image;
    std::vector<Resource> resources;
    if (!ReadPackageFile(path, json, image, resources))
        return kExitCannotReadOrWrite;

    PackageReport report = CheckPackage(resources);
    AddStoredEntriesNote(resources, report);
    AddSignatureCheck(image, report);
    // Strict is applied after every check has added its findings, so works judges the findings as
    // ApplyStrict leaves them.
    ApplyStrict(report.findings);
    bool works = !HasErrors(report.findings);
    if (json) {
        WriteLine(ReportJson(path, &report, ""), false);
        return works ? kExitOk : kExitWouldNotWork;
    }
    const Resource* config = ConfigResource(resources);
    ConfigLines lines;
    // Config lines are located only when the package has a configuration resource; without one,
    // lines stays empty.
    if (config != nullptr)
        lines = LocateConfigLines(std::string(config->data.begin(), config->data.end()), &AnsiLeadBytes());
    ReportFindings(report.findings, Quoted(path) + ": ", "CONFIG.INI", &lines);
    Inform(Quoted(path) + ": " + TotalsText(report));
    Inform(Quoted(path) + ": " + SignatureText(report.signature));
    if (!works) {
        Report(Quoted(path) + " would not work");
        return kExitWouldNotWork;
    }
    Inform(Quoted(path) + " can work");
    return kExitOk;
}

}  // namespace pack
