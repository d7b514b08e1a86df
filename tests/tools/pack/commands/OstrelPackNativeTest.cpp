// The Linux build of the packing tool, run as a user runs it on a build
// machine without Wine: Windows paths in the configuration, inputs told apart
// by identity whatever their spelling, the listing, and the check as JSON.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PeResources.h"
#include "ToolOutput.h"
#include "SetupArchive.h"
#include "VersionResource.h"
#include "PeTestImage.h"
#include "ScratchFolder.h"
#include "ZipWriter.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

// A scratch folder of this test program's own.
class Scratch : public test::ScratchFolder {
public:
    Scratch() : ScratchFolder("ostrelpack") {}
};

void Write(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Starts the tool with `arguments` in `directory`, its output and errors
// going to the files `out` and `err`; its process, or 0 if it did not start.
pid_t StartPack(const std::vector<std::string>& arguments, const std::string& directory, const std::string& out,
                const std::string& err)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    std::vector<std::string> words = {OSTREL_PACK};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, OSTREL_PACK, &actions, nullptr, argv.data(), environ) != 0)
        child = 0;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// Runs the tool with `arguments` in `directory`, catching what it prints.
ToolRun RunPack(const std::vector<std::string>& arguments, const std::string& directory)
{
    Scratch capture;
    ToolRun run;
    if (pid_t child = StartPack(arguments, directory, capture / "out", capture / "err")) {
        int status = 0;
        waitpid(child, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    run.out = Read(capture / "out");
    run.err = Read(capture / "err");
    return run;
}

// Runs the tool with `arguments` in `directory`, its output dropped; its
// exit status and its peak resident memory in MiB. The peak is the child's
// high-water mark (VmHWM), read as it runs: its resource usage's max RSS
// would count this test's own pages, which Linux adds up to the exec.
std::pair<int, double> RunPackPeak(const std::vector<std::string>& arguments, const std::string& directory)
{
    std::pair<int, double> result = {-1, 0};
    if (pid_t child = StartPack(arguments, directory, "/dev/null", "/dev/null")) {
        int status = 0;
        long peakKib = 0;
        // The mark only rises and goes with the process: the last reading before its end is its peak.
        while (waitpid(child, &status, WNOHANG) == 0) {
            std::ifstream proc("/proc/" + std::to_string(child) + "/status");
            for (std::string line; std::getline(proc, line);)
                if (line.rfind("VmHWM:", 0) == 0)
                    peakKib = std::max(peakKib, std::stol(line.substr(6)));
            usleep(5000);
        }
        result = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, peakKib / 1024.0};
    }
    return result;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

std::string Config(const std::string& src, const std::string& des, const std::vector<std::string>& addFiles,
                   const std::string& runFile = "Setup\\Lumbra.exe")
{
    std::string text = "[Setting]\r\nSrcFile=" + src + "\r\nDesFile=" + des + "\r\nRunFile=" + runFile +
                       "\r\n[AddFile]\r\n";
    for (const std::string& value : addFiles)
        text += "0=" + value + "\r\n";
    return text;
}

// The "FILE" resources of a made package, by name.
std::map<std::u16string, std::string> PayloadOf(const std::string& path)
{
    std::string bytes = Read(path);
    pack::Bytes image(bytes.begin(), bytes.end());
    std::vector<pack::Resource> resources;
    std::string error;
    EXPECT_TRUE(pack::ReadResources(image, resources, error)) << error;
    std::map<std::u16string, std::string> files;
    for (const pack::Resource& r : resources)
        if (r.type == pack::ResourceId::Text(u"FILE"))
            files[r.name.text] = std::string(r.data.begin(), r.data.end());
    return files;
}

// A package maker's folder: the unpacker and the configuration in "cfg", the
// payload beside that folder.
class PackFolder {
public:
    PackFolder()
    {
        pack::Bytes image = test::pe::MakeImage();
        Write(Cfg("Ostrel.exe"), std::string(image.begin(), image.end()));
        Write(m_scratch / "Setup.zip", test::SetupZip());
    }
    std::string Cfg(const std::string& name) const { return m_scratch / ("cfg/" + name); }
    std::string operator/(const std::string& relative) const { return m_scratch / relative; }
    const std::string& Root() const { return m_scratch.Path(); }

    void WriteConfig(const std::string& text) const { Write(Cfg("Config.ini"), text); }
    ToolRun Pack() const { return RunPack({"Config.ini"}, m_scratch / "cfg"); }

private:
    Scratch m_scratch;
};

TEST(OstrelPackNative, ConfigurationPathsAreWindowsPathsFromTheConfigurationsFolder)
{
    PackFolder folder;
    Write(folder / "shared/Tevona.zip", "tevona");
    Write(folder.Cfg("sub/Data.bin"), "data");
    Write(folder.Cfg("sub/Other.bin"), "other");
    Write(folder / "abs/Absolute.txt", "absolute");
    // "déjà.txt" in code page 1252, as a Windows editor writes it; on disk the name is UTF-8.
    Write(folder.Cfg("d\xC3\xA9j\xC3\xA0.txt"), "accented");
    // Windows finds a path in any case, and so does the Linux tool.
    Write(folder.Cfg("Case/Mixed.bin"), "mixed");
    const std::string config = Config("Ostrel.exe", "..\\out\\..\\Pkg.exe",
                                      {"..\\Setup.zip", "..\\shared\\Tevona.zip", "sub\\Data.bin", "sub/Other.bin",
                                       folder.Root() + "/abs/Absolute.txt", "d\xE9j\xE0.txt", "CASE\\mixed.BIN"});
    folder.WriteConfig(config);
    fs::create_directories(folder / "out");

    ToolRun run = folder.Pack();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Paths are printed folded, as Windows folds them: "out/.." is gone.
    EXPECT_NE(run.out.find("made \"" + folder.Root() + "/Pkg.exe\""), std::string::npos) << run.out;
    ToolRun check = RunPack({"--check", "./out/../Pkg.exe"}, folder.Root());
    EXPECT_NE(check.out.find("\"" + folder.Root() + "/Pkg.exe\" can work"), std::string::npos) << check.out;
    // Through a link to a folder, ".." leads elsewhere: such a path stays as it is.
    fs::create_directories(folder / "deep/inner");
    fs::create_directory_symlink(folder / "deep/inner", folder / "link");
    fs::copy_file(folder / "Pkg.exe", folder / "deep/Pkg.exe");
    check = RunPack({"--check", "link/../Pkg.exe"}, folder.Root());
    EXPECT_NE(check.out.find("\"" + folder.Root() + "/link/../Pkg.exe\" can work"), std::string::npos) << check.out;
    std::map<std::u16string, std::string> expected = {
        {u"CONFIG.INI", config},    {u"SETUP.ZIP", test::SetupZip()}, {u"TEVONA.ZIP", "tevona"},
        {u"DATA.BIN", "data"},      {u"OTHER.BIN", "other"},          {u"ABSOLUTE.TXT", "absolute"},
        {u"D\u00C9J\u00C0.TXT", "accented"}, {u"MIXED.BIN", "mixed"},
    };
    EXPECT_EQ(PayloadOf(folder / "Pkg.exe"), expected);

    // Two names that differ only in case, neither as written: no guess.
    Write(folder.Cfg("Twin.bin"), "one");
    Write(folder.Cfg("TWIN.bin"), "two");
    folder.WriteConfig(Config("Ostrel.exe", "..\\Twin.exe", {"..\\Setup.zip", "twin.BIN"}));
    run = folder.Pack();
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("cannot read the payload file \"" + folder.Root() + "/cfg/twin.BIN\""), std::string::npos)
        << run.err;
}

TEST(OstrelPackNative, DriveLettersAndNetworkPathsAreRefusedClearly)
{
    struct {
        const char* what;
        std::string config;
        std::string message;
    } cases[] = {
        {"a drive in SrcFile", Config("C:\\build\\Ostrel.exe", "..\\Pkg.exe", {"..\\Setup.zip"}),
         "SrcFile \"C:\\build\\Ostrel.exe\" names a drive (C:), which Linux does not have"},
        {"a drive-relative DesFile", Config("Ostrel.exe", "d:Pkg.exe", {"..\\Setup.zip"}),
         "DesFile \"d:Pkg.exe\" names a drive (d:)"},
        {"a drive in AddFile", Config("Ostrel.exe", "..\\Pkg.exe", {"..\\Setup.zip", "Z:/Tevona.zip"}),
         "AddFile entry 2 \"Z:/Tevona.zip\" names a drive (Z:)"},
        {"a network path", Config("Ostrel.exe", "..\\Pkg.exe", {"\\\\server\\share\\Setup.zip"}),
         "AddFile entry 1 \"\\\\server\\share\\Setup.zip\" is a Windows network or device path"},
        {"a device path", Config("Ostrel.exe", "\\\\?\\C:\\Pkg.exe", {"..\\Setup.zip"}),
         "DesFile \"\\\\?\\C:\\Pkg.exe\" is a Windows network or device path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PackFolder folder;
        Write(folder.Cfg("Z:/Tevona.zip"), "a folder named Z: on Linux");
        folder.WriteConfig(c.config);
        ToolRun run = folder.Pack();
        EXPECT_EQ(run.status, 3);
        std::vector<std::string> lines = Lines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("relative to the configuration's folder"), std::string::npos) << lines[0];
        EXPECT_FALSE(fs::exists(folder / "Pkg.exe"));
    }
}

// DesFile names one of the inputs under another spelling: the tool refuses,
// and the input stays as it was.
TEST(OstrelPackNative, InputsAreToldApartByIdentityNotBySpelling)
{
    struct {
        const char* what;
        std::string des;
        const char* input;  // below the scratch folder
    } cases[] = {
        {"the payload itself", "..\\Setup.zip", "Setup.zip"},
        {"a spelling with . and ..", ".\\..\\cfg\\..\\.\\Setup.zip", "Setup.zip"},
        {"through a link to its folder", "..\\alias\\Setup.zip", "Setup.zip"},
        {"a hard link to it", "..\\hard.zip", "Setup.zip"},
        {"a link to the unpacker", "..\\link.exe", "cfg/Ostrel.exe"},
        {"the configuration", "Config.ini", "cfg/Config.ini"},
        {"the unpacker by its absolute path", "", "cfg/Ostrel.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PackFolder folder;
        fs::create_directory_symlink(folder.Root(), folder / "alias");
        fs::create_hard_link(folder / "Setup.zip", folder / "hard.zip");
        fs::create_symlink(folder.Cfg("Ostrel.exe"), folder / "link.exe");
        std::string des = c.des.empty() ? folder.Cfg("Ostrel.exe") : c.des;
        folder.WriteConfig(Config("Ostrel.exe", des, {"..\\Setup.zip"}));
        const std::string before = Read(folder / c.input);

        ToolRun run = folder.Pack();
        EXPECT_EQ(run.status, 3);
        EXPECT_NE(run.err.find("(DesFile) would overwrite one of its own inputs"), std::string::npos) << run.err;
        EXPECT_EQ(Read(folder / c.input), before);
    }

    // The same payload listed twice under two spellings is one payload; a new
    // file beside the inputs is no input.
    PackFolder folder;
    fs::create_directory_symlink(folder.Root(), folder / "alias");
    folder.WriteConfig(Config("Ostrel.exe", "..\\alias\\New.exe", {"..\\Setup.zip", "..\\alias\\Setup.zip"}));
    ToolRun run = folder.Pack();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(PayloadOf(folder / "New.exe").count(u"SETUP.ZIP"), 1u);
}

// The package is written under a temporary name first. Whatever already has
// such a name, an input or a link to one, stays as it is.
TEST(OstrelPackNative, TheTemporaryFileNeverTakesAnInputsPlace)
{
    PackFolder folder;
    Write(folder / "Pkg.exe.partial", "an input at the temporary name");
    fs::create_symlink(folder / "Setup.zip", folder / "Pkg.exe.partial-2");
    const std::string setupZip = Read(folder / "Setup.zip");
    folder.WriteConfig(Config("Ostrel.exe", "..\\Pkg.exe", {"..\\Setup.zip", "..\\Pkg.exe.partial"}));

    ToolRun run = folder.Pack();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Read(folder / "Pkg.exe.partial"), "an input at the temporary name");
    EXPECT_TRUE(fs::is_symlink(folder / "Pkg.exe.partial-2"));
    EXPECT_EQ(Read(folder / "Setup.zip"), setupZip);
    EXPECT_EQ(PayloadOf(folder / "Pkg.exe").at(u"PKG.EXE.PARTIAL"), "an input at the temporary name");
    EXPECT_FALSE(fs::exists(folder / "Pkg.exe.partial-3"));
}

/// What stands at `path`, for comparing before and after: its kind, and a
/// file's bytes or a link's target.
std::string NodeState(const std::string& path)
{
    struct stat status;
    if (lstat(path.c_str(), &status) != 0)
        return "nothing";
    if (S_ISLNK(status.st_mode))
        return "link to " + fs::read_symlink(path).string();
    if (S_ISREG(status.st_mode))
        return "file " + Read(path);
    if (S_ISDIR(status.st_mode))
        return "folder";
    if (S_ISFIFO(status.st_mode))
        return "fifo";
    if (S_ISSOCK(status.st_mode))
        return "socket";
    return "device";
}

/// Makes a Unix socket at `path` (it stays when the descriptor goes).
void MakeSocket(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path) << path;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    close(fd);
}

// The tools write only regular files they made or would make again: what else
// stands at an output's name is refused, named with what it is, and stays as it was.
TEST(OstrelPackNative, AnOutputThatIsNoPackageOrArchiveStaysAsItWas)
{
    enum Kind { TextFile, Folder, Fifo, Socket, LinkToDevice, EmptyFile, Package, Archive };
    const struct {
        const char* what;
        Kind kind;
        bool zip;      ///< the zip command's archive, else the package
        bool force;
        int status;    ///< 0: written; else the exit status, the node unchanged
        const char* message;
    } cases[] = {
        {"the configuration named as the package", TextFile, false, false, 3, "is a file that is no package"},
        {"a text file as the archive", TextFile, true, false, 3, "is a file that is no zip archive"},
        {"a package as the archive", Package, true, false, 3, "is a file that is no zip archive"},
        {"an archive as the package", Archive, false, false, 3, "is a file that is no package"},
        {"a folder", Folder, false, false, 3, "it is a folder, which the tool never replaces"},
        {"a folder, even with --force", Folder, true, true, 3, "it is a folder, which the tool never replaces"},
        {"a FIFO", Fifo, false, true, 3, "it is a pipe (FIFO), which the tool never replaces"},
        {"a FIFO as the archive", Fifo, true, true, 3, "it is a pipe (FIFO), which the tool never replaces"},
        {"a socket", Socket, true, false, 3, "it is a socket, which the tool never replaces"},
        {"a link to /dev/null", LinkToDevice, false, true, 3, "it is a device, which the tool never replaces"},
        {"a link to /dev/null as the archive", LinkToDevice, true, false, 3, "it is a device"},
        {"a text file, with --force", TextFile, false, true, 0, ""},
        {"a text file as the archive, with --force", TextFile, true, true, 0, ""},
        {"an empty file", EmptyFile, false, false, 0, ""},
        {"an empty file as the archive", EmptyFile, true, false, 0, ""},
        {"a package made before", Package, false, false, 0, ""},
        {"an archive made before", Archive, true, false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PackFolder folder;
        Write(folder / "tree/Setup/Lumbra.exe", "MZ launcher");
        const std::string out = folder / "Out";
        folder.WriteConfig(Config("Ostrel.exe", "..\\Out", {"..\\Setup.zip"}));
        switch (c.kind) {
        case TextFile: Write(out, "[Setting]\r\nRunFile=the author's own text\r\n"); break;
        case Folder: fs::create_directory(out); Write(out + "/inside.txt", "kept"); break;
        case Fifo: ASSERT_EQ(mkfifo(out.c_str(), 0600), 0); break;
        case Socket: MakeSocket(out); break;
        case LinkToDevice: fs::create_symlink("/dev/null", out); break;
        case EmptyFile: Write(out, ""); break;
        case Package:
            ASSERT_EQ(RunPack({"--output", "../Out", "Config.ini"}, folder / "cfg").status, 0);
            break;
        case Archive: ASSERT_EQ(RunPack({"zip", "tree", "Out"}, folder.Root()).status, 0); break;
        }
        const std::string before = NodeState(out);
        std::vector<std::string> arguments;
        if (c.zip)
            arguments = {"zip", "tree", "Out"};
        if (c.force)
            arguments.push_back("--force");
        if (!c.zip)
            arguments.push_back("cfg/Config.ini");
        ToolRun run = RunPack(arguments, folder.Root());
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 0) {
            // Made again: the same bytes where the same output stood before.
            const std::string after = NodeState(out);
            EXPECT_EQ(after.rfind("file ", 0), 0u);
            EXPECT_TRUE(c.kind == Package || c.kind == Archive || after != before);
            EXPECT_EQ(Read(out).substr(0, 2), c.zip ? "PK" : "MZ");
            continue;
        }
        EXPECT_EQ(NodeState(out), before);
        EXPECT_NE(run.err.find("refused to write \"" + out + "\": "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        if (c.kind == Folder)
            EXPECT_EQ(Read(out + "/inside.txt"), "kept");
        EXPECT_FALSE(fs::exists(out + ".partial"));
    }
}

// A temporary file left by a run that was killed is named and replaced; one
// that a running writer holds is not.
TEST(OstrelPackNative, ATemporaryFileLeftByAnEarlierRunIsNamedAndReplaced)
{
    for (bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "zip" : "package");
        PackFolder folder;
        Write(folder / "tree/Setup/Lumbra.exe", "MZ launcher");
        folder.WriteConfig(Config("Ostrel.exe", "..\\Out", {"..\\Setup.zip"}));
        const std::string partial = folder / "Out.partial";
        Write(partial, std::string(100000, 'x'));
        std::vector<std::string> arguments =
            zip ? std::vector<std::string>{"zip", "tree", "Out"} : std::vector<std::string>{"cfg/Config.ini"};
        ToolRun run = RunPack(arguments, folder.Root());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("replaced \"" + partial + "\", left behind by an earlier run that was stopped"),
                  std::string::npos)
            << run.out;
        EXPECT_FALSE(fs::exists(partial));
        EXPECT_FALSE(fs::exists(partial + "-2"));

        // A run still writing it holds it locked: it stays, and the next name is taken.
        const std::string made = Read(folder / "Out");
        Write(partial, "another run's");
        int held = open(partial.c_str(), O_RDONLY);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        ToolRun second = RunPack(arguments, folder.Root());
        close(held);
        ASSERT_EQ(second.status, 0) << second.err;
        EXPECT_EQ(second.out.find("replaced"), std::string::npos) << second.out;
        EXPECT_EQ(Read(partial), "another run's");
        EXPECT_FALSE(fs::exists(partial + "-2"));
        EXPECT_EQ(Read(folder / "Out"), made);
    }
}

// A disk that fills up while zip writes: the archive is named, not the entry
// that was being added, and nothing is left behind.
TEST(OstrelPackNative, ZipOnAFullDiskNamesTheArchive)
{
    Scratch scratch;
    const std::string disk = scratch / "disk";
    fs::create_directory(disk);
    if (mount("ostrel-zip-disk", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (the test needs root)";
    struct Unmount {
        std::string path;
        ~Unmount() { umount(path.c_str()); }
    } unmount{disk};
    std::string noise(256 * 1024, '\0');
    uint32_t state = 12345;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    Write(scratch / "tree/Setup/payload.bin", noise);
    for (bool store : {false, true}) {
        std::vector<std::string> arguments = {"zip", "tree", "disk/Out.zip"};
        if (store)
            arguments.insert(arguments.begin() + 1, "--store");
        ToolRun run = RunPack(arguments, scratch.Path());
        EXPECT_EQ(run.status, 3) << run.err;
        EXPECT_NE(run.err.find("cannot write \"" + disk + "/Out.zip\": No space left on device"), std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("payload.bin"), std::string::npos) << run.err;
        EXPECT_TRUE(fs::is_empty(disk));
    }
}

// A package made from a package ships only the payload its own configuration lists.
TEST(OstrelPackNative, APackageFromAPackageLeavesOutTheOldPayload)
{
    PackFolder folder;
    Write(folder / "Tevona.zip", "tevona");
    folder.WriteConfig(Config("Ostrel.exe", "..\\First.exe", {"..\\Setup.zip", "..\\Tevona.zip"}));
    ASSERT_EQ(folder.Pack().status, 0);
    const std::string second = Config("..\\First.exe", "..\\Second.exe", {"..\\Setup.zip"});
    folder.WriteConfig(second);

    ToolRun run = folder.Pack();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("leaves out the payload resource \"TEVONA.ZIP\""), std::string::npos) << run.out;
    std::map<std::u16string, std::string> expected = {{u"CONFIG.INI", second}, {u"SETUP.ZIP", test::SetupZip()}};
    EXPECT_EQ(PayloadOf(folder / "Second.exe"), expected);
}

// The zip command: every file and folder in a fixed order, every name
// flagged, each file's data whole, and the same bytes from a second run.
TEST(OstrelPackNative, ZipMakesTheSameArchiveEveryTimeWithEveryNameFlagged)
{
    Scratch scratch;
    Write(scratch / "tree/Setup/Lumbra.exe", "MZ launcher");
    Write(scratch / "tree/Setup/a/b/c/d/e/f/deep.txt", "deep");
    Write(scratch / "tree/Setup/\xE4\xB8\xAD\xE6\x96\x87/Gr\xC3\xBC\xC3\x9F" "e.txt", "names");
    Write(scratch / "tree/Setup/empty.txt", "");
    fs::create_directories(scratch / "tree/Setup/empty/inner");
    ToolRun first = RunPack({"zip", "tree", "one.zip"}, scratch.Path());
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_NE(first.out.find("wrote \"" + (scratch / "one.zip") + "\": 4 files of 20 bytes and 10 folders"),
              std::string::npos)
        << first.out;
    ASSERT_EQ(RunPack({"zip", "tree", "two.zip"}, scratch.Path()).status, 0);
    EXPECT_EQ(Read(scratch / "one.zip"), Read(scratch / "two.zip"));

    std::string bytes = Read(scratch / "one.zip");
    // Every entry's time is 1 January 1980, 00:00: MS-DOS time 0, date 0x0021.
    size_t records = 0;
    for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
        ASSERT_LT(at + 16, bytes.size());
        EXPECT_EQ(bytes.substr(at + 12, 4), std::string("\0\0\x21\0", 4)) << at;
        ++records;
    }
    EXPECT_EQ(records, 14u);
    pack::SetupArchive archive = pack::ReadSetupArchive(pack::Bytes(bytes.begin(), bytes.end()), nullptr, nullptr);
    ASSERT_TRUE(archive.readable);
    std::vector<std::string> names;
    for (const pack::ArchiveEntry& entry : archive.entries) {
        names.push_back(entry.storedName);
        EXPECT_TRUE(entry.utf8) << entry.storedName;
        EXPECT_EQ(entry.folder, entry.storedName.back() == '/') << entry.storedName;
        EXPECT_EQ(entry.method, entry.folder ? 0u : 8u) << entry.storedName;
        EXPECT_EQ(entry.data, entry.folder ? pack::EntryData::NotRead : pack::EntryData::Whole) << entry.storedName;
        EXPECT_EQ(entry.passOver, pack::PassOver::None) << entry.storedName;
    }
    const std::vector<std::string> expected = {
        "Setup/", "Setup/Lumbra.exe", "Setup/a/", "Setup/a/b/", "Setup/a/b/c/", "Setup/a/b/c/d/",
        "Setup/a/b/c/d/e/", "Setup/a/b/c/d/e/f/", "Setup/a/b/c/d/e/f/deep.txt", "Setup/empty.txt", "Setup/empty/",
        "Setup/empty/inner/", "Setup/\xE4\xB8\xAD\xE6\x96\x87/",
        "Setup/\xE4\xB8\xAD\xE6\x96\x87/Gr\xC3\xBC\xC3\x9F" "e.txt"};
    EXPECT_EQ(names, expected);
}

// Each name that the package would not make as it is gets a line of its own,
// and no archive is written.
TEST(OstrelPackNative, ZipRefusesEachNameThePackageWouldNotMake)
{
    Scratch scratch;
    const char* const refused[] = {"a.txt:evil", "what?.txt", "pipe|x", "tab\there", "nul.txt", "trailing.",
                                   "trailing ", "Readme.txt"};
    for (const char* name : refused)
        Write(scratch / ("tree/" + std::string(name)), "x");
    Write(scratch / "tree/README.TXT", "x");
    Write(scratch / "tree/good.txt", "x");
    fs::create_directory_symlink(scratch / "tree", scratch / "tree/loop");

    ToolRun run = RunPack({"zip", "tree", "out.zip"}, scratch.Path());
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(fs::exists(scratch / "out.zip"));
    std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), std::size(refused) + 2) << run.err;
    // A TAB is shown as "\t", so that the line says what the name holds.
    for (std::string name : refused) {
        if (name == "tab\there")
            name = "tab\\there";
        EXPECT_NE(run.err.find("refused \"" + name + "\": "), std::string::npos) << name << "\n" << run.err;
    }
    EXPECT_NE(run.err.find("refused \"loop\": it is a link to a folder"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\"Readme.txt\": Windows takes it for \"README.TXT\""), std::string::npos) << run.err;
    EXPECT_NE(lines.back().find("nothing was written"), std::string::npos) << run.err;
}

TEST(OstrelPackNative, ListShowsThePayloadTheConfigurationAndEachEntry)
{
    PackFolder folder;
    Write(folder / "Setup.zip", test::MakeZip({{"Setup/", "", true},
                                               {"Setup/Lumbra.exe", "MZ launcher"},
                                               {"../evil.dll", "evil"},
                                               {"Setup/bad.dll", "bad", false, false, true}}));
    folder.WriteConfig(Config("Ostrel.exe", "..\\Pkg.exe", {"..\\Setup.zip"}));
    ASSERT_EQ(RunPack({"--force", "Config.ini"}, folder / "cfg").status, 0);

    ToolRun run = RunPack({"--list", "Pkg.exe"}, folder.Root());
    EXPECT_EQ(run.status, 0) << run.err;
    const char* const expected[] = {
        "CONFIG.INI               language 101",
        "SETUP.ZIP                language 101",
        "  RunFile=Setup\\Lumbra.exe",
        "  0=..\\Setup.zip",
        "Setup.zip, 4 entries (names without the UTF-8 flag read in code page 1252, or in the OEM code page 437 when "
        "the archive was made on Windows or DOS):",
        "     1  folder              Setup/            make the folder",
        "     2  file            11  Setup/Lumbra.exe  unpack",
        "     3  file                ../evil.dll       pass over: leads outside the work directory",
        "     4  file             3  Setup/bad.dll     written empty: damaged data",
        "  error: entry 3 of \"Setup.zip\", \"../evil.dll\", leads outside the work directory",
        "Setup.zip unpacks 1 file, 11 bytes, and 1 folder from 4 entries",
    };
    for (const char* line : expected)
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;

    run = RunPack({"--list", "Config.ini"}, folder / "cfg");
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("is no package"), std::string::npos) << run.err;
}

// Just enough JSON to read the check's object back: objects, arrays, strings
// with their escapes, numbers, true and false. Anything else fails the parse.
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> fields;

    const Json& operator[](const std::string& key) const
    {
        static const Json none;
        auto found = fields.find(key);
        return found == fields.end() ? none : found->second;
    }
};

class JsonReader {
public:
    explicit JsonReader(const std::string& text) : m_text(text) {}

    bool Read(Json& value)
    {
        bool ok = Value(value);
        Space();
        return ok && m_at == m_text.size();
    }

private:
    void Space()
    {
        while (m_at < m_text.size() && isspace(static_cast<unsigned char>(m_text[m_at])))
            ++m_at;
    }
    bool Take(char c)
    {
        Space();
        if (m_at >= m_text.size() || m_text[m_at] != c)
            return false;
        ++m_at;
        return true;
    }
    bool Word(const char* word)
    {
        size_t length = strlen(word);
        if (m_text.compare(m_at, length, word) != 0)
            return false;
        m_at += length;
        return true;
    }
    bool Str(std::string& out)
    {
        if (!Take('"'))
            return false;
        while (m_at < m_text.size() && m_text[m_at] != '"') {
            char c = m_text[m_at++];
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_at >= m_text.size())
                return false;
            char e = m_text[m_at++];
            if (e == 'u') {
                if (m_at + 4 > m_text.size())
                    return false;
                unsigned code = std::stoul(m_text.substr(m_at, 4), nullptr, 16);
                m_at += 4;
                if (code >= 0x80)
                    return false;  // the writer escapes controls only
                out += static_cast<char>(code);
            } else if (e == '"' || e == '\\' || e == '/') {
                out += e;
            } else {
                return false;
            }
        }
        return Take('"');
    }
    bool Value(Json& v)
    {
        Space();
        if (m_at >= m_text.size())
            return false;
        char c = m_text[m_at];
        if (c == '{') {
            v.kind = Json::Object;
            ++m_at;
            if (Take('}'))
                return true;
            do {
                std::string key;
                if (!Str(key) || !Take(':') || !Value(v.fields[key]))
                    return false;
            } while (Take(','));
            return Take('}');
        }
        if (c == '[') {
            v.kind = Json::Array;
            ++m_at;
            if (Take(']'))
                return true;
            do {
                v.items.emplace_back();
                if (!Value(v.items.back()))
                    return false;
            } while (Take(','));
            return Take(']');
        }
        if (c == '"') {
            v.kind = Json::String;
            return Str(v.text);
        }
        if (Word("true") || Word("false")) {
            v.kind = Json::Bool;
            v.boolean = c == 't';
            return true;
        }
        size_t used = 0;
        v.kind = Json::Number;
        v.number = std::stod(m_text.substr(m_at), &used);
        m_at += used;
        return used != 0;
    }

    const std::string& m_text;
    size_t m_at = 0;
};

Json ParseJson(const std::string& text)
{
    Json value;
    EXPECT_TRUE(JsonReader(text).Read(value)) << text;
    return value;
}

TEST(OstrelPackNative, CheckAsJsonHoldsEveryFindingAndTheTotals)
{
    PackFolder folder;
    const std::string data(1000, 'x');
    test::ZipEntry shared;
    shared.name = "Setup/Shared.exe";
    shared.sharesRecordOf = 1;
    // A name that JSON must escape: a control character, a quote and a backslash.
    const std::string quoted = "../a\x01\"b\\c.txt";
    Write(folder / "Setup.zip",
          test::MakeZip({{"Setup/Lumbra.exe", data}, shared, {quoted, "quoted"}, {"Setup/x.txt", "xxxxxx"}}));
    folder.WriteConfig(Config("Ostrel.exe", "..\\Pkg.exe", {"..\\Setup.zip"}));
    ASSERT_EQ(RunPack({"--force", "Config.ini"}, folder / "cfg").status, 0);

    ToolRun run = RunPack({"--check", "--json", "Pkg.exe"}, folder.Root());
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "");
    Json report = ParseJson(run.out);
    EXPECT_EQ(report["package"].text, folder / "Pkg.exe");
    EXPECT_EQ(report["canWork"].kind, Json::Bool);
    EXPECT_FALSE(report["canWork"].boolean);
    EXPECT_EQ(report["codePage"].number, 1252);
    std::map<std::string, const Json*> byCode;
    for (const Json& finding : report["findings"].items)
        byCode[finding["code"].text + "@" + std::to_string(int(finding["number"].number))] = &finding;
    ASSERT_EQ(byCode.size(), 2u) << run.out;
    ASSERT_EQ(byCode.count("shared-data@2"), 1u) << run.out;
    ASSERT_EQ(byCode.count("leads-outside@3"), 1u) << run.out;
    const Json& shared2 = *byCode["shared-data@2"];
    EXPECT_EQ(shared2["severity"].text, "error");
    EXPECT_EQ(shared2["subject"].text, "entry");
    EXPECT_EQ(shared2["name"].text, "Setup/Shared.exe");
    EXPECT_NE(shared2["message"].text.find("shares its stored data with entry 1"), std::string::npos);
    EXPECT_EQ((*byCode["leads-outside@3"])["name"].text, quoted);
    const Json& totals = report["totals"];
    EXPECT_EQ(totals["payloadResources"].number, 2);
    EXPECT_TRUE(totals["setupZipRead"].boolean);
    EXPECT_EQ(totals["setupZipEntries"].number, 4);
    EXPECT_EQ(totals["filesUnpacked"].number, 3);
    EXPECT_EQ(totals["unpackedBytes"].number, 2006);

    // The people's lines say the same, and the totals.
    run = RunPack({"--check", "Pkg.exe"}, folder.Root());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("error: entry 2 of \"Setup.zip\", \"Setup/Shared.exe\", shares its stored data with entry 1"),
              std::string::npos) << run.err;
    EXPECT_NE(run.out.find("Setup.zip unpacks 3 files, 2006 bytes, and 0 folders from 4 entries"), std::string::npos)
        << run.out;

    // What is no package still gives one JSON object.
    for (const char* file : {"missing.exe", "Setup.zip"}) {
        run = RunPack({"--check", "--json", file}, folder.Root());
        EXPECT_EQ(run.status, 3);
        Json none = ParseJson(run.out);
        EXPECT_FALSE(none["canWork"].boolean);
        ASSERT_EQ(none["findings"].items.size(), 1u);
        EXPECT_EQ(none["findings"].items[0]["code"].text, "no-package");
    }

    // A warning alone leaves a package that can work.
    // (Both names make the resource SETUP.ZIP: on Linux they must be one file.)
    folder.WriteConfig(Config("Ostrel.exe", "..\\Good.exe", {"..\\Setup.zip", "..\\setup.ZIP"}));
    Write(folder / "Setup.zip", test::SetupZip());
    fs::create_symlink("Setup.zip", folder / "setup.ZIP");
    ToolRun made = RunPack({"Config.ini"}, folder / "cfg");
    ASSERT_EQ(made.status, 0) << made.err;
    run = RunPack({"--json", "--check", "Good.exe"}, folder.Root());
    EXPECT_EQ(run.status, 0) << run.out;
    Json good = ParseJson(run.out);
    EXPECT_TRUE(good["canWork"].boolean);
    ASSERT_EQ(good["findings"].items.size(), 1u) << run.out;
    EXPECT_EQ(good["findings"].items[0]["severity"].text, "warning");
    EXPECT_EQ(good["findings"].items[0]["code"].text, "setup-zip-case");
    EXPECT_EQ(good["findings"].items[0]["subject"].text, "addfile");
    EXPECT_EQ(good["findings"].items[0]["number"].number, 2);
    EXPECT_EQ(good["totals"]["filesUnpacked"].number, 2);
    EXPECT_EQ(good["totals"]["foldersMade"].number, 1);
}

// A cause found many times takes one line of text, with the count and a few
// examples; JSON keeps every finding. Findings on the configuration name its
// file and line: the configuration file when packing, CONFIG.INI in a package.
TEST(OstrelPackNative, RepeatedCausesTakeOneLineAndConfigurationFindingsTheirLine)
{
    PackFolder folder;
    std::vector<test::ZipEntry> entries = {{"Setup/Lumbra.exe", "MZ"}};
    for (int i = 1; i <= 6; ++i) {
        test::ZipEntry e{"Setup/b" + std::to_string(i) + ".bin", std::string(3000, 'b')};
        e.method = 12;
        entries.push_back(e);
    }
    Write(folder / "Setup.zip", test::MakeZip(entries));
    folder.WriteConfig("[Setting]\r\nSrcFile=Ostrel.exe\r\nDesFile=..\\Pkg.exe\r\n; RunFile=Old.exe\r\n"
                       "RunFile=Setup\\Lumbra.exe\r\n[AddFile]\r\n0=..\\Setup.zip\r\n");

    ToolRun pack = RunPack({"--force", "Config.ini"}, folder / "cfg");
    ASSERT_EQ(pack.status, 0) << pack.err;
    EXPECT_NE(pack.err.find(folder.Cfg("Config.ini") + ":4: error: the line looks like a comment"), std::string::npos)
        << pack.err;
    ToolRun text = RunPack({"--check", "Pkg.exe"}, folder.Root());
    EXPECT_EQ(text.status, 1);
    size_t methodLines = 0;
    for (const std::string& line : Lines(text.err))
        methodLines += line.find("method 12 (bzip2)") != std::string::npos ? 1 : 0;
    EXPECT_EQ(methodLines, 1u) << text.err;
    EXPECT_NE(text.err.find("[and 5 more like it, such as entry 3 \"Setup/b2.bin\", entry 4 \"Setup/b3.bin\", "
                            "entry 5 \"Setup/b4.bin\", ...]"),
              std::string::npos)
        << text.err;
    EXPECT_NE(text.err.find("CONFIG.INI:4: error: the line looks like a comment"), std::string::npos) << text.err;

    Json report = ParseJson(RunPack({"--check", "--json", "Pkg.exe"}, folder.Root()).out);
    size_t methods = 0, configLines = 0;
    for (const Json& finding : report["findings"].items) {
        methods += finding["code"].text == "unsupported-method" ? 1 : 0;
        if (finding["subject"].text == "config") {
            ++configLines;
            EXPECT_EQ(finding["number"].number, 4);
            EXPECT_EQ(finding["code"].text, "comment-read");
        }
    }
    EXPECT_EQ(methods, 6u);
    EXPECT_EQ(configLines, 1u);
}

TEST(OstrelPackNative, ListAsJsonHoldsThePayloadTheConfigurationAndEachEntry)
{
    PackFolder folder;
    Write(folder / "Setup.zip", test::MakeZip({{"Setup/", "", true}, {"Setup/Lumbra.exe", "MZ launcher"},
                                               {"../evil.dll", "evil"}}));
    const std::string config = Config("Ostrel.exe", "..\\Pkg.exe", {"..\\Setup.zip"});
    folder.WriteConfig(config);
    ASSERT_EQ(RunPack({"--force", "Config.ini"}, folder / "cfg").status, 0);

    ToolRun run = RunPack({"--list", "--json", "Pkg.exe"}, folder.Root());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    Json list = ParseJson(run.out);
    EXPECT_EQ(list["package"].text, folder / "Pkg.exe");
    EXPECT_EQ(list["bytes"].number, fs::file_size(folder / "Pkg.exe"));
    EXPECT_EQ(list["configuration"].text, config);
    std::map<std::string, double> payload;
    for (const Json& r : list["payload"].items) {
        EXPECT_EQ(r["language"].number, 101);
        payload[r["name"].text] = r["bytes"].number;
    }
    EXPECT_EQ(payload, (std::map<std::string, double>{{"CONFIG.INI", double(config.size())},
                                                      {"SETUP.ZIP", double(fs::file_size(folder / "Setup.zip"))}}));
    const struct {
        const char* name;
        bool folder;
        const char* action;
        const char* description;
    } entries[] = {{"Setup/", true, "unpack", "make the folder"},
                   {"Setup/Lumbra.exe", false, "unpack", "unpack"},
                   {"../evil.dll", false, "pass-over", "pass over: leads outside the work directory"}};
    ASSERT_EQ(list["entries"].items.size(), 3u) << run.out;
    for (size_t i = 0; i < 3; ++i) {
        const Json& e = list["entries"].items[i];
        SCOPED_TRACE(entries[i].name);
        EXPECT_EQ(e["number"].number, i + 1);
        EXPECT_EQ(e["name"].text, entries[i].name);
        EXPECT_EQ(e["folder"].boolean, entries[i].folder);
        EXPECT_EQ(e["action"].text, entries[i].action);
        EXPECT_EQ(e["description"].text, entries[i].description);
    }
    EXPECT_EQ(list["entries"].items[1]["bytes"].number, 11);
    // The check's members, as --check --json gives them.
    EXPECT_FALSE(list["canWork"].boolean);
    ASSERT_EQ(list["findings"].items.size(), 1u);
    EXPECT_EQ(list["findings"].items[0]["code"].text, "leads-outside");
    EXPECT_EQ(list["totals"]["filesUnpacked"].number, 1);
}

TEST(OstrelPackNative, WrongCommandLineTakesOneLineAndNothingShowsTheUsage)
{
    Scratch scratch;
    ToolRun bare = RunPack({}, scratch.Path());
    EXPECT_EQ(bare.status, 2);
    EXPECT_NE(bare.err.find("usage: OstrelPack"), std::string::npos);
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"a.ini", "b.ini"}, {"--bogus", "x"}, {"--json", "x.exe"},
                                               {"--list"}, {"try"}, {"try", "a.exe", "b.exe"},
                                               {"--version-language", "0x10000", "a.ini"},
                                               {"--version-language", "1", "--version-language", "2", "a.ini"},
                                               {"--stub", "a.exe", "--stub", "b.exe", "a.ini"},
                                               {"--output", "a.exe", "--output=b.exe", "a.ini"},
                                               {"--icon", "a.ico", "--icon", "b.ico", "a.ini"},
                                               {"--force", "--check", "a.exe"}, {"--list", "--force", "a.exe"}}) {
        SCOPED_TRACE(arguments.empty() ? "" : arguments[0] + " " + (arguments.size() > 1 ? arguments[1] : ""));
        ToolRun run = RunPack(arguments, scratch.Path());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find("(see OstrelPack --help)"), std::string::npos) << run.err;
    }
    ToolRun help = RunPack({"-h"}, scratch.Path());
    EXPECT_EQ(help.status, 0);
    for (const char* form : {"-h", "/?", "try [--quiet] <package.exe>", "--quiet", "--strict", "--version-language"})
        EXPECT_NE(help.out.find(form), std::string::npos) << form;
}

// Branding: the strings the author leaves out are taken from the ones given
// and the package's name; a string still the stub's is warned about, an error
// with --strict, and nothing but errors is said with --quiet. --list shows
// the strings.
TEST(OstrelPackNative, BrandingTakesDefaultsAndWarnsAboutTheStubsStrings)
{
    PackFolder folder;
    pack::Bytes image = test::pe::MakeImage();
    std::vector<pack::Resource> resources;
    std::string error;
    ASSERT_TRUE(pack::ReadResources(image, resources, error)) << error;
    ASSERT_TRUE(pack::SetVersionStrings(resources,
                                        {{"CompanyName", u"Stub Maker"},
                                         {"ProductVersion", u"1.0.0"},
                                         {"FileDescription", u"Setup package"},
                                         {"OriginalFilename", u"Stub.exe"}},
                                        2052, error))
        << error;
    ASSERT_TRUE(pack::WriteResources(image, resources, error)) << error;
    Write(folder.Cfg("Ostrel.exe"), std::string(image.begin(), image.end()));
    folder.WriteConfig(Config("Ostrel.exe", "..\\Pkg.exe", {"..\\Setup.zip"}));

    ToolRun made = RunPack({"--version-info", "ProductName=Prod", "Config.ini"}, folder / "cfg");
    ASSERT_EQ(made.status, 0) << made.err;
    std::vector<std::string> warnings = Lines(made.err);
    ASSERT_EQ(warnings.size(), 2u) << made.err;
    EXPECT_NE(warnings[0].find("warning: the version string CompanyName is still the stub's \"Stub Maker\""),
              std::string::npos)
        << made.err;
    EXPECT_NE(warnings[1].find("ProductVersion is still the stub's \"1.0.0\""), std::string::npos) << made.err;

    ToolRun list = RunPack({"--list", "Pkg.exe"}, folder.Root());
    ASSERT_EQ(list.status, 0) << list.err;
    for (const char* line : {"Version strings (language 0):", "  ProductName        Prod",
                             "  FileDescription    Prod Setup", "  OriginalFilename   Pkg.exe",
                             "  InternalName       Pkg", "  CompanyName        Stub Maker"})
        EXPECT_NE(list.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << list.out;
    EXPECT_EQ(RunPack({"--list", "--version-language=1", "Pkg.exe"}, folder.Root()).status, 2);
    Json json = ParseJson(RunPack({"--list", "--json", "Pkg.exe"}, folder.Root()).out);
    EXPECT_EQ(json["format"].number, 1);
    EXPECT_EQ(json["versionStrings"]["FileDescription"].text, "Prod Setup");
    EXPECT_EQ(json["versionLanguage"].number, 0);
    EXPECT_EQ(ParseJson(RunPack({"--check", "--json", "Pkg.exe"}, folder.Root()).out)["format"].number, 1);

    // The author's language, and every string given: nothing to warn about.
    ToolRun chosen = RunPack({"--version-info", "ProductName=Prod", "--version-info", "CompanyName=Maker",
                              "--version-info", "ProductVersion=2.0", "--version-language", "0x0409", "--output",
                              "../Us.exe", "Config.ini"},
                             folder / "cfg");
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(chosen.err, "");
    EXPECT_NE(RunPack({"--list", "Us.exe"}, folder.Root()).out.find("Version strings (language 1033):"),
              std::string::npos);

    // --strict: the same warnings are errors, and nothing is made.
    ToolRun strict = RunPack({"--strict", "--version-info", "ProductName=Prod", "--output", "../Strict.exe",
                              "Config.ini"},
                             folder / "cfg");
    EXPECT_EQ(strict.status, 1) << strict.err;
    EXPECT_NE(strict.err.find("error: the version string CompanyName"), std::string::npos) << strict.err;
    EXPECT_FALSE(fs::exists(folder / "Strict.exe"));
    EXPECT_EQ(RunPack({"--warnings-as-errors", "--version-info", "ProductName=Prod", "--output", "../Strict.exe",
                       "Config.ini"},
                      folder / "cfg")
                  .status,
              1);

    // --quiet: nothing on either stream when all goes well.
    ToolRun quiet = RunPack({"--quiet", "--version-info", "ProductName=Prod", "Config.ini"}, folder / "cfg");
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");

    // No --version-info at all: the package carries the stub's strings,
    // which Windows shows as its own; said, and an error with --strict.
    ToolRun bare = RunPack({"--output", "../Bare.exe", "Config.ini"}, folder / "cfg");
    EXPECT_EQ(bare.status, 0) << bare.err;
    EXPECT_NE(bare.err.find("warning: no --version-info given: the package carries the stub's own version strings ("),
              std::string::npos)
        << bare.err;
    for (const char* shown : {"CompanyName \"Stub Maker\"", "FileDescription \"Setup package\""})
        EXPECT_NE(bare.err.find(shown), std::string::npos) << shown << "\n" << bare.err;
    ToolRun bareStrict = RunPack({"--strict", "--output", "../BareStrict.exe", "Config.ini"}, folder / "cfg");
    EXPECT_EQ(bareStrict.status, 1) << bareStrict.err;
    EXPECT_NE(bareStrict.err.find("error: no --version-info given"), std::string::npos) << bareStrict.err;
    EXPECT_FALSE(fs::exists(folder / "BareStrict.exe"));
    EXPECT_EQ(RunPack({"--quiet", "--output", "../BareQuiet.exe", "Config.ini"}, folder / "cfg").err, "");

    // The x86_64 build of the unpacker (told by its OriginalFilename) is a
    // test stub: making a package of it says so.
    ASSERT_TRUE(pack::SetVersionStrings(resources, {{"OriginalFilename", u"Ostrel.exe"}}, 0, error)) << error;
    ASSERT_TRUE(pack::WriteResources(image, resources, error)) << error;
    Write(folder.Cfg("Ostrel.exe"), std::string(image.begin(), image.end()));
    ToolRun twin = RunPack({"Config.ini"}, folder / "cfg");
    EXPECT_EQ(twin.status, 0) << twin.err;
    EXPECT_NE(twin.err.find("is the x86_64 test stub: the package is for trying under Wine, not for customers"),
              std::string::npos)
        << twin.err;
}

// zip edges: the archive written into the folder itself, the Setup folder
// zipped itself, and names that Windows takes for one.
TEST(OstrelPackNative, ZipLeavesOutItsArchiveHintsAtTheSetupFolderAndRefusesCaseTwins)
{
    Scratch scratch;
    Write(scratch / "tree/Setup/Lumbra.exe", "MZ launcher");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ToolRun zip = RunPack({"zip", "tree", "tree/Setup.zip"}, scratch.Path());
        ASSERT_EQ(zip.status, 0) << zip.err;
        EXPECT_NE(zip.out.find(": 1 files of 11 bytes"), std::string::npos) << zip.out;
    }
    std::string bytes = Read(scratch / "tree/Setup.zip");
    pack::SetupArchive archive = pack::ReadSetupArchive(pack::Bytes(bytes.begin(), bytes.end()), nullptr, nullptr);
    ASSERT_EQ(archive.entries.size(), 2u);
    EXPECT_EQ(archive.entries[1].storedName, "Setup/Lumbra.exe");

    ToolRun itself = RunPack({"zip", "tree/Setup", "Itself.zip"}, scratch.Path());
    EXPECT_EQ(itself.status, 0) << itself.err;
    EXPECT_NE(itself.err.find("warning: every name lacks \"Setup/\""), std::string::npos) << itself.err;
    EXPECT_EQ(RunPack({"zip", "--strict", "tree/Setup", "Strict.zip"}, scratch.Path()).status, 1);
    EXPECT_FALSE(fs::exists(scratch / "Strict.zip"));

    Write(scratch / "twins/Data/a.txt", "a");
    Write(scratch / "twins/DATA", "a file");
    ToolRun twins = RunPack({"zip", "twins", "Twins.zip"}, scratch.Path());
    EXPECT_EQ(twins.status, 1);
    EXPECT_NE(twins.err.find("since it does not tell names apart by case"), std::string::npos) << twins.err;
    EXPECT_FALSE(fs::exists(scratch / "Twins.zip"));
}

// One rule for the exit status: the worst finding decides, and an error in
// the configuration outranks an input that cannot be read after it.
TEST(OstrelPackNative, TheWorstFindingDecidesTheExitStatus)
{
    PackFolder folder;
    const struct {
        const char* what;
        std::string config;
        int status;
    } cases[] = {
        {"a missing payload file alone", Config("Ostrel.exe", "..\\Pkg.exe", {"..\\Missing.zip"}), 3},
        {"RunFile under [AddFile], then a missing payload file",
         "[Setting]\r\nSrcFile=Ostrel.exe\r\nDesFile=..\\Pkg.exe\r\n[AddFile]\r\n0=..\\Missing.zip\r\n"
         "RunFile=Setup\\Lumbra.exe\r\n",
         1},
        {"a comment that adds an entry, then a missing unpacker",
         "[Setting]\r\nSrcFile=Missing.exe\r\nDesFile=..\\Pkg.exe\r\nRunFile=Setup\\Lumbra.exe\r\n[AddFile]\r\n"
         "0=..\\Setup.zip\r\n; 1=..\\Old.zip\r\n",
         1},
        {"a missing unpacker alone", Config("Missing.exe", "..\\Pkg.exe", {"..\\Setup.zip"}), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        folder.WriteConfig(c.config);
        ToolRun run = folder.Pack();
        EXPECT_EQ(run.status, c.status) << run.err;
    }
}

// What people read: names padded by the columns they take on a terminal
// (CJK letters take two), and TABs and control characters shown escaped.
TEST(OstrelPackNative, TextOutputPadsByDisplayWidthAndEscapesControlCharacters)
{
    PackFolder folder;
    test::ZipEntry launcher;
    launcher.name = "Setup/Lumbra.exe";
    launcher.data = "MZ launcher";
    launcher.utf8 = true;
    test::ZipEntry cjk = launcher;
    cjk.name = "Setup/\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D.txt";  // three CJK letters: six columns
    cjk.data = "text";
    Write(folder / "Setup.zip", test::MakeZip({launcher, cjk}));
    folder.WriteConfig(Config("Ostrel.exe", "..\\Pkg.exe", {"..\\Setup.zip"}));
    ASSERT_EQ(folder.Pack().status, 0);
    ToolRun list = RunPack({"--list", "Pkg.exe"}, folder.Root());
    ASSERT_EQ(list.status, 0) << list.err;
    size_t asciiColumn = std::string::npos, cjkColumn = std::string::npos;
    for (const std::string& line : Lines(list.out)) {
        size_t action = line.find("  unpack");
        if (action == std::string::npos)
            continue;
        std::string before = line.substr(0, action);
        if (line.find("Lumbra.exe") != std::string::npos)
            asciiColumn = before.size();
        else if (line.find(".txt") != std::string::npos)
            cjkColumn = before.size() - 9 + 6;  // nine bytes shown in six columns
    }
    ASSERT_NE(asciiColumn, std::string::npos) << list.out;
    EXPECT_EQ(cjkColumn, asciiColumn) << list.out;

    folder.WriteConfig(Config("Ostrel.exe", "..\\Pkg.exe", {"..\\Set\tup\x01.zip"}));
    ToolRun run = folder.Pack();
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("Set\\tup\\x01.zip"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\t'), std::string::npos) << run.err;
}

// An interrupted pack (SIGINT, SIGTERM) removes the temporary file it was
// writing: the package's folder holds no "<DesFile>.partial" afterwards.
TEST(OstrelPackNative, AnInterruptedPackLeavesNoPartialFile)
{
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        bool caught = false;
        // A payload big enough that writing the package takes a while; a
        // faster machine gets a bigger one.
        for (off_t size = off_t(64) << 20; !caught && size <= (off_t(512) << 20); size *= 2) {
            PackFolder folder;
            int fd = open((folder / "Big.bin").c_str(), O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(ftruncate(fd, size), 0);
            close(fd);
            folder.WriteConfig(Config("Ostrel.exe", "..\\Pkg.exe", {"..\\Setup.zip", "..\\Big.bin"}));
            std::string partial = folder / "Pkg.exe.partial";
            std::string cfg = folder / "cfg";
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addchdir_np(&actions, cfg.c_str());
            std::string tool = OSTREL_PACK, config = "Config.ini";
            char* argv[] = {tool.data(), config.data(), nullptr};
            // A test started as a background job inherits an ignored SIGINT,
            // which the tool rightly keeps: the child starts with the defaults.
            posix_spawnattr_t attributes;
            posix_spawnattr_init(&attributes);
            sigset_t defaults;
            sigemptyset(&defaults);
            sigaddset(&defaults, SIGINT);
            sigaddset(&defaults, SIGTERM);
            posix_spawnattr_setsigdefault(&attributes, &defaults);
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
            pid_t child = 0;
            ASSERT_EQ(posix_spawn(&child, OSTREL_PACK, &actions, &attributes, argv, environ), 0);
            posix_spawnattr_destroy(&attributes);
            posix_spawn_file_actions_destroy(&actions);
            int status = 0;
            while (waitpid(child, &status, WNOHANG) == 0) {
                if (fs::exists(partial)) {
                    kill(child, signal);
                    waitpid(child, &status, 0);
                    caught = true;
                    break;
                }
                usleep(200);
            }
            if (!caught)
                continue;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
            EXPECT_FALSE(fs::exists(partial));
            EXPECT_FALSE(fs::exists(folder / "Pkg.exe"));
        }
        EXPECT_TRUE(caught) << "the package was always written before its temporary file was seen";
    }
}

// Progress: on a terminal a line rewritten in place (files and bytes), wiped
// at the end; none when standard error is a file or pipe, none with --quiet.
// The delay before it shows is set to 0 here, so that small work shows it.
TEST(OstrelPackNative, ProgressShowsOnATerminalOnly)
{
    Scratch scratch;
    for (int i = 0; i < 3; ++i)
        Write(scratch / ("tree/Setup/f" + std::to_string(i) + ".txt"), std::string(1000, 'x'));
    std::vector<std::string> environment = {"OSTREL_PROGRESS_DELAY_MS=0"};
    for (char** e = environ; *e != nullptr; ++e)
        environment.push_back(*e);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    auto onTerminal = [&](std::vector<std::string> words, const std::string& directory = std::string()) {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        EXPECT_EQ(grantpt(master), 0);
        EXPECT_EQ(unlockpt(master), 0);
        std::string slave = ptsname(master);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, slave.c_str(), O_RDWR | O_NOCTTY, 0);
        posix_spawn_file_actions_addchdir_np(&actions, (directory.empty() ? scratch.Path() : directory).c_str());
        words.insert(words.begin(), OSTREL_PACK);
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t child = 0;
        EXPECT_EQ(posix_spawn(&child, OSTREL_PACK, &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        std::string seen;
        char buffer[4096];
        int status = 0;
        for (bool ended = false; !ended;) {
            ended = waitpid(child, &status, WNOHANG) != 0;
            struct pollfd wait = {master, POLLIN, 0};
            while (poll(&wait, 1, ended ? 0 : 20) > 0) {
                ssize_t got = read(master, buffer, sizeof(buffer));
                if (got <= 0)
                    break;
                seen.append(buffer, static_cast<size_t>(got));
            }
        }
        close(master);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
        return seen;
    };
    std::string shown = onTerminal({"zip", "tree", "a.zip"});
    EXPECT_NE(shown.find("\rzipping "), std::string::npos) << shown;
    // The first file shows at once, with the totals and the time left; the
    // next ones come within a tenth of a second, too soon to show.
    EXPECT_NE(shown.find(": 1 of 3 files, 0.0 of 0.0 MB, "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
    EXPECT_EQ(shown.back(), '\r') << "the line is wiped at the end: " << shown;
    EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
    EXPECT_EQ(onTerminal({"zip", "--quiet", "tree", "b.zip"}), "");

    // Packing with --compress: the compression and the writing each show
    // their totals; with --quiet nothing.
    PackFolder folder;
    Write(folder / "Setup.zip", test::SetupZip(std::string(3000000, 'L')));
    folder.WriteConfig(Config("Ostrel.exe", "..\\Pkg.exe", {"..\\Setup.zip"}));
    std::string packed = onTerminal({"--compress", "Config.ini"}, folder / "cfg");
    EXPECT_NE(packed.find("\rcompressing the payload: "), std::string::npos) << packed;
    EXPECT_NE(packed.find(" of 1 file, "), std::string::npos) << packed;
    EXPECT_NE(packed.find("\rwriting the package: "), std::string::npos) << packed;
    EXPECT_EQ(onTerminal({"--quiet", "--compress", "--output", "../Quiet.exe", "Config.ini"}, folder / "cfg"), "");

    // The same runs with standard error a file: nothing but the messages.
    setenv("OSTREL_PROGRESS_DELAY_MS", "0", 1);
    ToolRun piped = RunPack({"zip", "tree", "c.zip"}, scratch.Path());
    ToolRun pipedPack = RunPack({"--compress", "--output", "../Piped.exe", "Config.ini"}, folder / "cfg");
    unsetenv("OSTREL_PROGRESS_DELAY_MS");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(pipedPack.status, 0) << pipedPack.err;
    EXPECT_EQ(pipedPack.err.find('\r'), std::string::npos) << pipedPack.err;
    EXPECT_EQ(pipedPack.err.find("compressing the payload"), std::string::npos) << pipedPack.err;
}

// The progress line's text: the counts against their totals, and the time
// left at the rate so far.
TEST(OstrelPackNative, ProgressTextShowsTotalsAndTheTimeLeft)
{
    const uint64_t kMB = 1000000;
    const struct {
        uint64_t files, totalFiles, bytes, totalBytes;
        int64_t elapsedMs;
        const char* text;
    } cases[] = {
        {0, 3, 0, 300 * kMB, 500, "work: 0 of 3 files, 0.0 of 300.0 MB, estimating the time left"},
        {1, 3, 100 * kMB, 300 * kMB, 10000, "work: 1 of 3 files, 100.0 of 300.0 MB, about 20 s left"},
        {0, 1, 150 * kMB, 300 * kMB, 90000, "work: 0 of 1 file, 150.0 of 300.0 MB, about 1 min 30 s left"},
        {0, 0, 50 * kMB, 100 * kMB, 1000, "work: 50.0 of 100.0 MB, about 1 s left"},
        {0, 0, 99 * kMB, 100 * kMB, 1000, "work: 99.0 of 100.0 MB, less than a second left"},
        {2, 4, 0, 0, 3000, "work: 2 of 4 files, 0.0 of 0.0 MB, about 3 s left"},
        {3, 3, 300 * kMB, 300 * kMB, 7000, "work: 3 of 3 files, 300.0 of 300.0 MB, finishing"},
        {1, 1, 200 * kMB, 10 * kMB, 7000, "work: 1 of 1 file, 200.0 of 10.0 MB, finishing"},
        {0, 1, 1 * kMB, 3600 * kMB, 2000, "work: 0 of 1 file, 1.0 of 3600.0 MB, about 1 h 59 min left"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pack::ProgressText("work", c.files, c.totalFiles, c.bytes, c.totalBytes, c.elapsedMs), c.text);
}

// Findings about what the configuration names carry its line: a missing
// payload file, an AddFile naming a folder, an empty RunFile, a run file not
// in Setup.zip; --check names the line of the package's CONFIG.INI.
TEST(OstrelPackNative, FindingsTiedToTheConfigurationCarryTheirLine)
{
    PackFolder folder;
    fs::create_directories(folder / "Folder");
    const struct {
        const char* what;
        std::string config;
        std::string line;
    } cases[] = {
        {"a missing payload file", Config("Ostrel.exe", "..\\Pkg.exe", {"..\\Setup.zip", "..\\Missing.zip"}),
         "Config.ini:7: cannot read the payload file"},
        {"an AddFile naming a folder", Config("Ostrel.exe", "..\\Pkg.exe", {"..\\Setup.zip", "..\\Folder\\"}),
         "Config.ini:7: AddFile entry 2 \"..\\Folder\\\" names no file"},
        {"an empty RunFile", Config("Ostrel.exe", "..\\Pkg.exe", {"..\\Setup.zip"}, ""), "Config.ini:4: error: "},
        {"a run file not in Setup.zip", Config("Ostrel.exe", "..\\Pkg.exe", {"..\\Setup.zip"}, "Setup\\Missing.exe"),
         "Config.ini:4: error: the run file \"Setup\\Missing.exe\" is not in \"Setup.zip\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        folder.WriteConfig(c.config);
        ToolRun run = folder.Pack();
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
    }
    ToolRun forced = RunPack({"--force", "Config.ini"}, folder / "cfg");
    ASSERT_EQ(forced.status, 0) << forced.err;
    ToolRun check = RunPack({"--check", "Pkg.exe"}, folder.Root());
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.err.find("CONFIG.INI:4: error: the run file"), std::string::npos) << check.err;
}

// A file read in pieces, for archives too large to read whole.
class FileBytes : public pack::ByteSource {
public:
    explicit FileBytes(const std::string& path) : m_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~FileBytes() override { close(m_fd); }
    uint64_t Size() const override
    {
        struct stat status = {};
        return fstat(m_fd, &status) == 0 ? uint64_t(status.st_size) : 0;
    }
    bool ReadAt(uint64_t offset, uint8_t* buffer, size_t size, std::string& error) const override
    {
        bool ok = pread(m_fd, buffer, size, off_t(offset)) == ssize_t(size);
        if (!ok)
            error = "short read";
        return ok;
    }

private:
    int m_fd;
};

// Zipping and packing read their input a piece at a time: a payload far
// larger than the tool's memory passes through it. The payload is sparse
// files, cheap to make: 200 MiB stored and packed, 96 MiB deflated (slow
// under the sanitizers). A tool that held a file whole would peak above its
// size; the tool itself, sanitizers and all, stays near 25 MiB.
TEST(OstrelPackNative, ZipAndPackHoldNoPayloadWhole)
{
    constexpr double kLimitMiB = 64;
    PackFolder folder;
    for (const char* payload : {"stored", "deflated"}) {
        Write(folder / payload + "/Setup/Lumbra.exe", "MZ launcher");
        Write(folder / payload + "/Setup/big.bin", "");
        Write(folder / payload + "/Setup/tail.bin", "the last bytes");
    }
    ASSERT_EQ(truncate((folder / "stored/Setup/big.bin").c_str(), off_t(200) << 20), 0);
    ASSERT_EQ(truncate((folder / "deflated/Setup/big.bin").c_str(), off_t(96) << 20), 0);
    folder.WriteConfig(Config("Ostrel.exe", "..\\Pkg.exe", {"..\\Setup.zip"}));

    std::pair<int, double> deflated = RunPackPeak({"zip", "deflated", "Deflated.zip"}, folder.Root());
    std::pair<int, double> stored = RunPackPeak({"zip", "--store", "stored", "Setup.zip"}, folder.Root());
    std::pair<int, double> packed = RunPackPeak({"Config.ini"}, folder / "cfg");
    EXPECT_EQ(deflated.first, 0);
    EXPECT_EQ(stored.first, 0);
    ASSERT_EQ(packed.first, 0);
    EXPECT_LT(deflated.second, kLimitMiB);
    EXPECT_LT(stored.second, kLimitMiB);
    EXPECT_LT(packed.second, kLimitMiB);
    // What went through in pieces came out whole: every entry of the stored
    // archive reads back with its CRC-32 (as the packing's check read them
    // from the file), and the package holds all of it.
    EXPECT_GT(fs::file_size(folder / "Pkg.exe"), fs::file_size(folder / "Setup.zip"));
    pack::Resource zip;
    zip.source = std::make_shared<FileBytes>(folder / "Setup.zip");
    pack::SetupArchive archive = pack::ReadSetupArchive(zip, nullptr, nullptr);
    ASSERT_TRUE(archive.readable);
    EXPECT_EQ(archive.entries.size(), 4u);
    for (const pack::ArchiveEntry& entry : archive.entries)
        EXPECT_TRUE(entry.folder || entry.data == pack::EntryData::Whole) << entry.storedName;
}

// Each payload file stays open until the package is written: a list longer
// than the soft limit of descriptors still packs.
TEST(OstrelPackNative, ALongAddFileListPassesTheDescriptorLimit)
{
    PackFolder folder;
    std::vector<std::string> addFiles = {"..\\Setup.zip"};
    for (int i = 0; i < 100; ++i) {
        Write(folder / ("many/" + std::to_string(i) + ".txt"), "file " + std::to_string(i));
        addFiles.push_back("..\\many\\" + std::to_string(i) + ".txt");
    }
    folder.WriteConfig(Config("Ostrel.exe", "..\\Pkg.exe", addFiles));
    struct rlimit before = {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_max < 256)
        GTEST_SKIP() << "the hard limit of descriptors is below 256";
    struct rlimit lowered = before;
    lowered.rlim_cur = 48;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    ToolRun run = folder.Pack();
    setrlimit(RLIMIT_NOFILE, &before);
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::u16string, std::string> payload = PayloadOf(folder / "Pkg.exe");
    EXPECT_EQ(payload.size(), 102u);
    EXPECT_EQ(payload.at(u"99.TXT"), "file 99");
}

}  // namespace
