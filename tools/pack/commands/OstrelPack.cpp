// OstrelPack: makes a package from a built unpacker, a configuration file and
// the payload files that the configuration lists, and checks and lists built
// packages. The same source builds a Windows console program and a native
// Linux one; they make the same bytes from the same inputs. UsageText (in
// Reference.cpp) lists the command line.

#include <string>
#include <vector>

#include "CommandLine.h"
#include "Commands.h"
#include "OstrelVersion.h"
#include "Platform.h"
#include "Reference.h"
#include "TextCodec.h"
#include "ToolOutput.h"

namespace {

void WriteLines(const std::string& text, bool error)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        pack::WriteLine(text.substr(start, end - start), error);
        start = end == std::string::npos ? text.size() : end + 1;
    }
}

std::string VersionText()
{
    return "OstrelPack " OSTREL_VERSION_TEXT
#ifdef _WIN32
           " (Windows)\n"
#else
           " (Linux)\n"
#endif
           "Copyright (C) the Ostrel authors\n"
           "License: zlib. The same terms as zlib and minizip, which the unpacker carries:\n"
           "use, change and redistribute freely, with no warranty (see the LICENSE file).\n";
}

int Run(const std::vector<std::string>& arguments)
{
    pack::CommandLine line = pack::ReadCommandLine(arguments);
    pack::Output() = line.output;
    if (line.command != pack::Command::Wrong && line.codePage != 0 && !pack::UseCodePage(line.codePage)) {
        pack::Report("code page " + std::to_string(line.codePage) + " is not one that this tool can read");
        return pack::kExitUsage;
    }
    switch (line.command) {
    case pack::Command::Make:
        return pack::MakePackage(line.make);
    case pack::Command::Check:
        return pack::CheckPackageFile(line.package, line.json);
    case pack::Command::List:
        return pack::ListPackage(line.package, line.json);
    case pack::Command::Zip:
        return pack::ZipFolder(line.zipFolder, line.zipArchive, line.zipStore, line.zipForce);
    case pack::Command::Try:
        return pack::TryPackage(line.package);
    case pack::Command::Help:
        WriteLines(pack::UsageText(), false);
        return pack::kExitOk;
    case pack::Command::Version:
        WriteLines(VersionText(), false);
        return pack::kExitOk;
    case pack::Command::Wrong:
        break;
    }
    // A mistake takes one line and a pointer to the usage; nothing at all, the usage.
    if (line.error.empty()) {
        WriteLines(pack::UsageText(), true);
        return pack::kExitUsage;
    }
    pack::Report(line.error + " (see OstrelPack --help)");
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
