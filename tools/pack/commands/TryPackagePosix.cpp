// `OstrelPack try`: runs a package under this machine's Wine, in a prefix
// made for the run and removed after it, through WatchRun.exe (installed in
// share/ostrel/win64/ beside the x86_64 test stubs), and shows what WatchRun
// saw: the exit codes of the package and its run file, what the run file was
// started with, and the work directory. Linux only: on Windows a package is
// simply started.

#include <errno.h>
#include <ftw.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "Commands.h"
#include "PackConfig.h"
#include "Platform.h"
#include "TextCodec.h"
#include "ToolOutput.h"

extern char** environ;

namespace pack {

namespace {

bool IsFile(const std::string& path)
{
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The folder of the running OstrelPack; the installed helpers lie at ../share/ostrel from there.
std::string ProgramFolder()
{
    char path[PATH_MAX] = {};
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return ".";
    return FolderOf(std::string(path, static_cast<size_t>(length)));
}

// The 32-bit Wine folder that scripts/install-wine32.sh sets up, when there is one.
bool EmulatedWine32Ready()
{
    const char* dir = getenv("OSTREL_WINE32");
    std::string folder;
    if (dir != nullptr && *dir != '\0') {
        folder = dir;
    } else {
        const char* cache = getenv("OSTREL_CACHE");
        const char* home = getenv("HOME");
        if (cache != nullptr && *cache != '\0')
            folder = std::string(cache) + "/wine32";
        else if (home != nullptr)
            folder = std::string(home) + "/.cache/ostrel-deps/wine32";
    }
    return !folder.empty() && access((folder + "/qemu-i386").c_str(), X_OK) == 0 && IsFile(folder + "/.tree-done");
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    // What cannot be removed stays in the temporary folder; the run's report stands.
    (void)remove(path);
    return 0;
}

std::string WindowsPathOf(const std::string& path)
{
    std::string out = "Z:" + path;
    for (char& c : out)
        if (c == '/')
            c = '\\';
    return out;
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteEachLine(const std::string& text, bool error)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        WriteLine(line, error);
    }
}

// The value after `label` on the first line of `report` that begins with it; empty when none.
std::string ReportValue(const std::string& report, const std::string& label)
{
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, label.size(), label) == 0)
            return line.substr(label.size());
    }
    return std::string();
}

// The Linux path in the Wine prefix `prefix` of the Windows path `windows` on its drive C:.
std::string PrefixPathOf(const std::string& prefix, std::string windows)
{
    if (windows.size() < 3 || (windows[0] != 'C' && windows[0] != 'c') || windows[1] != ':')
        return std::string();
    for (char& c : windows)
        if (c == '\\')
            c = '/';
    while (!windows.empty() && windows.back() == '/')
        windows.pop_back();
    return prefix + "/drive_c" + windows.substr(2);
}

// Why the package started no run file, from what the run left in the
// prefix: the package's own exit code, the run file not written, or a run
// file that this Wine cannot start; empty when none of these explains it.
std::string WhyNoRunFile(const std::string& report, const std::string& prefix, const std::vector<Resource>& resources,
                         bool wine32)
{
    std::string exitCode = ReportValue(report, "  exit code         ");
    if (!exitCode.empty() && exitCode != "0")
        return "the package ended with exit code " + exitCode +
               ", which it gives when it refuses a run (its work directory, its configuration or its payload), "
               "before it starts anything";
    const Resource* config = ConfigResource(resources);
    std::string runFile = config != nullptr ? ReadPackConfig(config->data).runFile : std::string();
    if (runFile.empty())
        return "its configuration names no run file";
    std::string work = PrefixPathOf(prefix, ReportValue(report, "work directory "));
    std::string path, error;
    // Only a file inside the work directory is looked at: a RunFile may name any path.
    if (work.empty() || !ResolveConfigPath(work, WidenAnsi(runFile), path, error) ||
        path.compare(0, work.size() + 1, work + "/") != 0 || path.find("/../") != std::string::npos || !IsFile(path))
        return "the run file " + Quoted(Utf8(WidenAnsi(runFile))) + " was not in the work directory after the run";
    Bytes head(4096);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    if (MachineOf(head) == kMachineI386 && !wine32)
        return "the run file " + Quoted(Utf8(WidenAnsi(runFile))) +
               " is a 32-bit program, which this machine's Wine (64-bit only) cannot start: for trying, put its "
               "x86_64 build in the package (such as the installed share/ostrel/win64/Lumbra.exe), or install a "
               "Wine that runs 32-bit programs (apt-get install wine32)";
    return std::string();
}

}  // namespace

int TryPackage(const std::string& packagePath)
{
    std::string path = FullPath(packagePath);
    Bytes image;
    std::vector<Resource> resources;
    if (!ReadPackageFile(path, false, image, resources))
        return kExitCannotReadOrWrite;
    std::string share = ProgramFolder() + "/../share/ostrel";
    std::string watcher = share + "/win64/WatchRun.exe";
    if (!IsFile(watcher)) {
        Report("cannot try packages without " + Quoted(watcher) +
               ", which the ostrel-tools package installs beside the x86_64 test stubs");
        return kExitCannotReadOrWrite;
    }
    std::string wine = "/usr/lib/wine/wine64";
    if (!IsFile(wine)) {
        Report("trying a package needs Wine: install the package wine64 (apt-get install wine64)");
        return kExitCannotReadOrWrite;
    }
    std::vector<std::string> command;
    uint16_t machine = MachineOf(image);
    // Whether the Wine that runs the package starts 32-bit programs too.
    bool wine32 = IsFile("/usr/lib/wine/wine");
    if (machine == kMachineI386 && !IsFile("/usr/lib/wine/wine")) {
        // The 32-bit loader is missing: Wine here runs 64-bit programs only.
        std::string route = share + "/wine32-namespace.sh";
        if (!EmulatedWine32Ready() || !IsFile(route)) {
            Report(Quoted(path) + " is made from the 32-bit stub, and this machine's Wine runs no 32-bit programs. "
                   "Install Debian's 32-bit Wine (dpkg --add-architecture i386; apt-get update; apt-get install "
                   "wine32), or set up the emulated one with scripts/install-wine32.sh of the Ostrel sources "
                   "(OSTREL_WINE32 names its folder), or try a package made with --stub " +
                   share + "/win64/Ostrel.exe");
            return kExitCannotReadOrWrite;
        }
        command = {"/bin/bash", route};
        wine32 = true;
    } else if (machine != kMachineI386 && machine != kMachineAmd64) {
        Report(Quoted(path) + " is no x86 or x86_64 Windows program");
        return kExitCannotReadOrWrite;
    }

    const char* temp = getenv("TMPDIR");
    std::string scratchTemplate = std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/ostrel-try-XXXXXX";
    std::vector<char> scratchName(scratchTemplate.begin(), scratchTemplate.end());
    scratchName.push_back('\0');
    if (mkdtemp(scratchName.data()) == nullptr) {
        Report("cannot make a scratch folder for the Wine prefix: " + std::string(strerror(errno)));
        return kExitCannotReadOrWrite;
    }
    std::string scratch = scratchName.data();
    std::string prefix = scratch + "/prefix";
    std::string report = scratch + "/report.txt";
    std::string log = scratch + "/wine.log";
    Inform("trying " + Quoted(path) + " under Wine in the throwaway prefix " + Quoted(prefix) +
           (machine == kMachineI386 ? " (32-bit)" : " (x86_64)"));
    // Wine's output goes to files: its background processes would hold a pipe
    // open after the run. The server is stopped before the prefix goes.
    std::string script =
        "\"$1\" \"$2\" \"$3\" >\"$4\" 2>\"$5\"; status=$?; \"${1%/*}/wineserver\" -k 2>/dev/null; "
        "\"${1%/*}/wineserver\" -w 2>/dev/null; exit $status";
    for (const std::string& word :
         {std::string("/bin/sh"), std::string("-c"), script, std::string("sh"), wine, watcher, WindowsPathOf(path),
          report, log})
        command.push_back(word);
    std::vector<std::string> environment = {"WINEPREFIX=" + prefix, "WINEDEBUG=-all",
                                            "WINEDLLOVERRIDES=mscoree,mshtml="};
    for (char** e = environ; *e != nullptr; ++e)
        if (strncmp(*e, "WINEPREFIX=", 11) != 0 && strncmp(*e, "WINEDEBUG=", 10) != 0 &&
            strncmp(*e, "WINEDLLOVERRIDES=", 17) != 0)
            environment.push_back(*e);
    std::vector<char*> argv, envp;
    for (std::string& word : command)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    for (std::string& entry : environment)
        envp.push_back(&entry[0]);
    envp.push_back(nullptr);

    pid_t child = 0;
    int status = 0;
    int spawned = posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data());
    if (spawned == 0) {
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    int watched = spawned == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string reportText = FileText(report);
    std::string logText = FileText(log);
    std::string why;
    if (watched == 1 && reportText.find("run file (none started)") != std::string::npos)
        why = WhyNoRunFile(reportText, prefix, resources, wine32);
    nftw(scratch.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    if (watched != 0 && watched != 1) {
        WriteEachLine(logText, true);
        Report("Wine could not run " + Quoted(watcher) + " (status " + std::to_string(watched) + ")");
        return kExitCannotReadOrWrite;
    }
    // With --quiet only the verdict.
    if (!Output().quiet)
        WriteEachLine(reportText, false);
    if (watched != 0) {
        Report(Quoted(path) + " did not run as it should" +
               (why.empty() ? ": the package and its run file must both start and exit with 0"
                            : ": it started no run file: " + why));
        return kExitWouldNotWork;
    }
    WriteLine("OstrelPack: " + Printable(Quoted(path) + " ran, started its run file, and both exited with 0"), false);
    return kExitOk;
}

}  // namespace pack
