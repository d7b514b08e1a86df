// OstrelPack: makes a package from a built unpacker, a configuration file and
// the payload files that the configuration lists, and checks and lists built
// packages. The same source builds a Windows console program and a native
// Linux one; they make the same bytes from the same inputs.
//
//   OstrelPack <config.ini>                  makes the package
//   OstrelPack --force <config.ini>          makes it even when the check finds errors
//   OstrelPack --check [--json] <package>    says each way the package would fail
//   OstrelPack --list <package>              shows its payload and what its run unpacks
//   OstrelPack zip <folder> <archive.zip>    zips a folder as the package unpacks it whole

#include <string>
#include <vector>

#include "Commands.h"
#include "Platform.h"
#include "TextCodec.h"

namespace {

void Usage()
{
    pack::WriteLine("usage: OstrelPack <config.ini>                 make the package that the configuration describes",
                    true);
    pack::WriteLine("       OstrelPack --force <config.ini>         make it even when it would not work (for tests)",
                    true);
    pack::WriteLine("       OstrelPack --check <package.exe>        say each way the package would fail", true);
    pack::WriteLine("       OstrelPack --check --json <package.exe> the same as one JSON object", true);
    pack::WriteLine("       OstrelPack --list <package.exe>         show its payload and what its run unpacks", true);
    pack::WriteLine("       OstrelPack zip <folder> <archive.zip>   zip a folder as the package unpacks it whole", true);
}

int Run(const std::vector<std::string>& a)
{
    if (a.size() == 1 && a[0].rfind("-", 0) != 0)
        return pack::MakePackage(a[0], false);
    if (a.size() == 2 && a[0] == "--force")
        return pack::MakePackage(a[1], true);
    if (a.size() == 2 && a[0] == "--check")
        return pack::CheckPackageFile(a[1], false);
    if (a.size() == 3 && ((a[0] == "--check" && a[1] == "--json") || (a[0] == "--json" && a[1] == "--check")))
        return pack::CheckPackageFile(a[2], true);
    if (a.size() == 2 && a[0] == "--list")
        return pack::ListPackage(a[1]);
    if (a.size() == 3 && a[0] == "zip")
        return pack::ZipFolder(a[1], a[2]);
    Usage();
    return pack::kExitUsage;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(pack::Utf8(std::u16string(argv[i], argv[i] + wcslen(argv[i]))));
    return Run(arguments);
}
#else
int main(int argc, char** argv)
{
    return Run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
