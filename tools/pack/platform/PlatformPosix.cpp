// The packing tool on Linux: no Windows, no Wine. Configuration values are
// Windows paths; they name files here relative to the configuration's folder,
// with "\\" read as "/", and in any case, as Windows finds them.

#include "Platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "CodePageTable.h"
#include "TextCodec.h"
#include "UpcaseTable.h"

namespace pack {

namespace {

std::string ErrorText(int code) { return strerror(code); }

FileIdentity IdentityOfStat(const struct stat& status)
{
    FileIdentity identity;
    identity.volume = static_cast<uint64_t>(status.st_dev);
    identity.file = static_cast<uint64_t>(status.st_ino);
    return identity;
}

bool WriteAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The temporary file being written, which an interruption removes: the name
// in a fixed buffer, since a signal handler may only read memory and unlink.
char g_partial[PATH_MAX + 32];
volatile sig_atomic_t g_partialSet = 0;

void RemovePartialAndDie(int signal)
{
    if (g_partialSet)
        unlink(g_partial);
    // The default action ends the process, so that the caller sees the signal.
    ::signal(signal, SIG_DFL);
    raise(signal);
}

// Removes the temporary file if SIGINT, SIGTERM or SIGHUP ends the process
// while it is written; the handlers go again when the holder does. A signal
// that the process was started ignoring (a background job's SIGINT) stays
// ignored.
class PartialGuard {
public:
    PartialGuard()
    {
        g_partialSet = 0;
        for (size_t i = 0; i < kSignals; ++i) {
            m_set[i] = sigaction(kSignal[i], nullptr, &m_before[i]) == 0 && m_before[i].sa_handler != SIG_IGN;
            if (!m_set[i])
                continue;
            struct sigaction action = {};
            action.sa_handler = RemovePartialAndDie;
            sigemptyset(&action.sa_mask);
            sigaction(kSignal[i], &action, nullptr);
        }
    }
    ~PartialGuard()
    {
        g_partialSet = 0;
        for (size_t i = 0; i < kSignals; ++i)
            if (m_set[i])
                sigaction(kSignal[i], &m_before[i], nullptr);
    }
    PartialGuard(const PartialGuard&) = delete;
    PartialGuard& operator=(const PartialGuard&) = delete;

    /// From now on an interruption removes `temporary`, which this process made.
    void Watch(const std::string& temporary)
    {
        if (temporary.size() >= sizeof(g_partial))
            return;
        memcpy(g_partial, temporary.c_str(), temporary.size() + 1);
        g_partialSet = 1;
    }

private:
    static constexpr size_t kSignals = 3;
    static constexpr int kSignal[kSignals] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_before[kSignals];
    bool m_set[kSignals] = {};
};

// The absolute `path` with each part that does not exist as it is spelt
// replaced by the one name in its folder that differs only in case, as
// Windows, which does not tell names apart by case, finds it; the rest stays
// as written from the first part that no name, or more than one, matches.
std::string InWindowsCase(const std::string& path)
{
    std::string found;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        std::string folder = found.empty() ? "/" : found;
        struct stat status = {};
        if (part.empty() || part == "." || part == ".." || lstat((found + "/" + part).c_str(), &status) == 0) {
            found += "/" + part;
            start = end + 1;
            continue;
        }
        std::u16string upper = UpperResourceName(Utf16(part));
        std::string match;
        int matches = 0;
        if (DIR* listing = opendir(folder.c_str())) {
            while (dirent* entry = readdir(listing)) {
                if (UpperResourceName(Utf16(entry->d_name)) == upper) {
                    match = entry->d_name;
                    ++matches;
                }
            }
            // A listing only read: its close cannot fail in a way that matters here.
            (void)closedir(listing);
        }
        if (matches != 1)
            return found + path.substr(start - 1);
        found += "/" + match;
        start = end + 1;
    }
    return found.empty() ? path : found;
}

// The absolute `path` with "." and ".." parts and doubled slashes folded
// away, as Windows folds them; only where the folded path leads to the same
// file (or, for a file not made yet, the same folder): through a link to a
// folder, ".." leads elsewhere, and the path then stays as it is.
std::string Folded(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string folded;
    for (const std::string& part : parts)
        folded += "/" + part;
    if (folded.empty())
        folded = "/";
    if (folded == path)
        return path;
    auto sameFile = [](const std::string& a, const std::string& b) {
        struct stat first = {}, second = {};
        bool aThere = stat(a.c_str(), &first) == 0, bThere = stat(b.c_str(), &second) == 0;
        if (aThere || bThere)
            return aThere && bThere && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
        return false;
    };
    if (sameFile(path, folded))
        return folded;
    // Not there yet: the same folder and the same name will do.
    size_t slash = path.find_last_of('/'), foldedSlash = folded.find_last_of('/');
    std::string name = path.substr(slash + 1);
    if (name != "." && name != ".." && !name.empty() && name == folded.substr(foldedSlash + 1) &&
        sameFile(path.substr(0, slash + 1) + ".", folded.substr(0, foldedSlash + 1) + "."))
        return folded;
    return path;
}

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

/// Whether the open `fd` is a regular file of at most 2 GiB (a resource's
/// size is 32 bits), with its identity and size; otherwise `code` says why.
bool InspectInputFile(int fd, FileIdentity& identity, uint64_t& size, int& code)
{
    struct stat status = {};
    if (fstat(fd, &status) != 0) {
        code = errno;
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        code = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    if (status.st_size > 0x7FFFFFFF) {
        code = EFBIG;
        return false;
    }
    identity = IdentityOfStat(status);
    size = static_cast<uint64_t>(status.st_size);
    return true;
}

}  // namespace

bool operator==(const FileIdentity& a, const FileIdentity& b) { return a.volume == b.volume && a.file == b.file; }

bool ReadWholeFile(const std::string& path, Bytes& bytes, FileIdentity& identity, std::string& error)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = ErrorText(errno);
        return false;
    }
    uint64_t size = 0;
    int code = 0;
    bool ok = InspectInputFile(fd, identity, size, code);
    if (ok) {
        bytes.resize(static_cast<size_t>(size));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            ssize_t count = read(fd, bytes.data() + done, bytes.size() - done);
            if (count < 0 && errno == EINTR)
                continue;
            ok = count > 0;
            code = count == 0 ? EIO : errno;  // shorter than its size: it changed under us
            if (ok)
                done += static_cast<size_t>(count);
        }
    }
    if (!ok)
        error = ErrorText(code);
    close(fd);
    return ok;
}

bool IdentityOf(const std::string& path, FileIdentity& identity)
{
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0)
        return false;
    identity = IdentityOfStat(status);
    return true;
}

namespace {

// A payload file held open and read where it is needed.
class FileSource : public ByteSource {
public:
    FileSource(int fd, uint64_t size, std::string path) : m_fd(fd), m_size(size), m_path(std::move(path)) {}
    ~FileSource() override { close(m_fd); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    uint64_t Size() const override { return m_size; }

    bool ReadAt(uint64_t offset, uint8_t* buffer, size_t size, std::string& error) const override
    {
        while (size > 0) {
            ssize_t count = pread(m_fd, buffer, size, static_cast<off_t>(offset));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                // Shorter than its size: it changed while the tool read it.
                error = m_path + ": " + ErrorText(count == 0 ? EIO : errno);
                return false;
            }
            buffer += count;
            offset += static_cast<uint64_t>(count);
            size -= static_cast<size_t>(count);
        }
        return true;
    }

private:
    int m_fd;
    uint64_t m_size;
    std::string m_path;
};

}  // namespace

std::shared_ptr<const ByteSource> OpenFileSource(const std::string& path, FileIdentity& identity,
                                                 std::string& error)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Every payload file stays open until the package is written: a long
    // AddFile list may pass the usual soft limit of 1024 descriptors, so the
    // limit is raised as far as the system lets this process go.
    struct rlimit limit = {};
    if (fd < 0 && errno == EMFILE && getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &limit) == 0)
            fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        else
            errno = EMFILE;
    }
    if (fd < 0) {
        error = ErrorText(errno);
        return nullptr;
    }
    uint64_t size = 0;
    int code = 0;
    if (!InspectInputFile(fd, identity, size, code)) {
        error = ErrorText(code);
        close(fd);
        return nullptr;
    }
    return std::make_shared<FileSource>(fd, size, path);
}

namespace {

/// Removes the temporary file at `temporary` when it is a leftover: a plain
/// file, not a link, that no running writer holds locked. True when it went.
bool RemoveLeftover(const std::string& temporary, const std::vector<FileIdentity>& inputs)
{
    int fd = open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    bool leftover = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                    std::find(inputs.begin(), inputs.end(), IdentityOfStat(status)) == inputs.end() &&
                    flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Removed while locked, so that no writer that starts now takes it for its own.
    bool removed = leftover && unlink(temporary.c_str()) == 0;
    close(fd);
    return removed;
}

}  // namespace

OutputKind OutputKindOf(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return OutputKind::Nothing;
    if (S_ISREG(status.st_mode))
        return OutputKind::File;
    if (S_ISDIR(status.st_mode))
        return OutputKind::Folder;
    if (S_ISFIFO(status.st_mode))
        return OutputKind::Pipe;
    if (S_ISSOCK(status.st_mode))
        return OutputKind::Socket;
    return OutputKind::Device;
}

struct ReplacementFile::State {
    std::string path;
    std::string temporary;
    int fd = -1;
    // In place before the file is made, so that no moment is left in which
    // an interruption leaves it behind.
    PartialGuard guard;
};

ReplacementFile::ReplacementFile() = default;

ReplacementFile::~ReplacementFile()
{
    if (m_state == nullptr || m_state->fd < 0)
        return;
    close(m_state->fd);
    unlink(m_state->temporary.c_str());  // best effort: never committed, so nothing else names it
}

bool ReplacementFile::Open(const std::string& path, std::string& error, const std::vector<FileIdentity>& inputs)
{
    m_state.reset(new State);
    m_state->path = path;
    m_size = 0;
    // Made new, never opened: whatever already has a candidate name (an input,
    // another run's file, a link to anything) stays as it is.
    int& fd = m_state->fd;
    m_replaced.clear();
    for (int attempt = 1; fd < 0 && attempt <= kTemporaryNameAttempts; ++attempt) {
        m_state->temporary = TemporaryName(path, attempt);
        // Held back while the file is made and named to the handler, so that
        // an interruption in between is handled once it knows the file.
        sigset_t held, before;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        sigaddset(&held, SIGHUP);
        sigprocmask(SIG_BLOCK, &held, &before);
        fd = open(m_state->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        int code = errno;
        if (fd >= 0) {
            m_state->guard.Watch(m_state->temporary);
            // Held while the file is written: a later run knows it is no leftover.
            flock(fd, LOCK_EX | LOCK_NB);  // not checked: nobody else can have locked a file just made
        }
        sigprocmask(SIG_SETMASK, &before, nullptr);
        if (fd < 0 && code == EEXIST && RemoveLeftover(m_state->temporary, inputs)) {
            m_replaced.push_back(m_state->temporary);
            --attempt;
            continue;
        }
        if (fd < 0 && code != EEXIST) {
            error = ErrorText(code);
            return false;
        }
    }
    if (fd < 0) {
        error = "every temporary name beside it is taken (" + TemporaryName(path, 1) + " and more)";
        return false;
    }
    return true;
}

bool ReplacementFile::Write(const uint8_t* data, size_t size, std::string& error)
{
    if (m_state == nullptr || m_state->fd < 0 || !WriteAll(m_state->fd, data, size)) {
        error = ErrorText(m_state == nullptr || m_state->fd < 0 ? EBADF : errno);
        return false;
    }
    m_size += size;
    return true;
}

bool ReplacementFile::WriteAt(uint64_t offset, const uint8_t* data, size_t size, std::string& error)
{
    if (m_state == nullptr || m_state->fd < 0 || offset > m_size || size > m_size - offset) {
        error = ErrorText(EINVAL);
        return false;
    }
    while (size > 0) {
        ssize_t written = pwrite(m_state->fd, data, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            error = ErrorText(written == 0 ? EIO : errno);
            return false;
        }
        data += written;
        offset += static_cast<uint64_t>(written);
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool ReplacementFile::Commit(std::string& error)
{
    if (m_state == nullptr || m_state->fd < 0) {
        error = ErrorText(EBADF);
        return false;
    }
    int fd = m_state->fd;
    m_state->fd = -1;
    bool ok = fsync(fd) == 0;
    int code = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (ok && rename(m_state->temporary.c_str(), m_state->path.c_str()) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        error = ErrorText(code);
        unlink(m_state->temporary.c_str());  // best effort: the error that matters is the one reported
    }
    // Renamed or removed: an interruption from now on has nothing to remove.
    g_partialSet = 0;
    return ok;
}

bool ReplaceFileWith(const std::string& path, const Bytes& bytes, std::string& error)
{
    ReplacementFile file;
    return file.Open(path, error) && file.Write(bytes.data(), bytes.size(), error) && file.Commit(error);
}

bool ListFolder(const std::string& path, std::vector<FolderItem>& items, std::string& error)
{
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) {
        error = ErrorText(errno);
        return false;
    }
    errno = 0;
    while (struct dirent* item = readdir(folder)) {
        std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        std::string full = JoinPath(path, name);
        struct stat status = {};
        FolderItem entry;
        entry.name = name;
        if (lstat(full.c_str(), &status) != 0) {
            error = full + ": " + ErrorText(errno);
            closedir(folder);
            return false;
        }
        if (S_ISLNK(status.st_mode)) {
            // A link to a file gives its contents; a link to a folder could lead
            // anywhere, round in a circle too.
            bool file = stat(full.c_str(), &status) == 0 && S_ISREG(status.st_mode);
            entry.kind = file ? ItemKind::File : ItemKind::FolderLink;
        } else {
            entry.kind = S_ISDIR(status.st_mode) ? ItemKind::Folder
                         : S_ISREG(status.st_mode) ? ItemKind::File
                                                   : ItemKind::Other;
        }
        items.push_back(entry);
        errno = 0;
    }
    int code = errno;
    closedir(folder);
    if (code != 0) {
        error = ErrorText(code);
        return false;
    }
    return true;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string FullPath(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return Folded(path);
    std::string current(4096, '\0');
    while (getcwd(current.data(), current.size()) == nullptr) {
        if (errno != ERANGE)
            return path;
        current.resize(current.size() * 2);
    }
    current.resize(strlen(current.c_str()));
    if (path.empty() || path == ".")
        return current;
    return Folded((current == "/" ? "" : current) + "/" + path);
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool ResolveConfigPath(const std::string& folder, const std::u16string& value, std::string& path, std::string& error)
{
    if (value.size() >= 2 && IsAsciiLetter(value[0]) && value[1] == u':') {
        error = "names a drive (" + Utf8(value.substr(0, 2)) +
                "), which Linux does not have; give the path relative to the configuration's folder, with \\ or /";
        return false;
    }
    if (value.size() >= 2 && (value[0] == u'\\' || value[0] == u'/') && (value[1] == u'\\' || value[1] == u'/')) {
        error = "is a Windows network or device path, which Linux cannot open; give the path relative to the "
                "configuration's folder, with \\ or /";
        return false;
    }
    std::string text = Utf8(value);
    for (char& c : text)
        if (c == '\\')
            c = '/';
    path = InWindowsCase(Folded(!text.empty() && text[0] == '/' ? text : (folder == "/" ? "" : folder) + "/" + text));
    return true;
}

namespace {

/// The code pages of the customers' Windows, as the tool reads them.
struct CodePages {
    unsigned ansi = kNativeAnsiCodePage;
    unsigned oem = OemCodePageFor(kNativeAnsiCodePage);
    LeadBytes leadBytes = {};
};

CodePages& Current()
{
    static CodePages pages;
    return pages;
}

/// `bytes` in `codePage` as Windows widens them (MultiByteToWideChar without
/// flags); read as 1252 when this system cannot convert the code page (the
/// OEM code page 720, which glibc lacks).
std::u16string Widen(unsigned codePage, const std::string& bytes)
{
    const CodePageTable* table = CodePageTable::Of(codePage);
    return table != nullptr ? table->Widen(bytes) : WidenCp1252(bytes);
}

size_t DecodeEntryName(unsigned codePage, const char* bytes, size_t length, char16_t* out, size_t capacity)
{
    std::u16string wide = Widen(codePage, std::string(bytes, length));
    if (wide.size() > capacity)
        return 0;
    wide.copy(out, wide.size());
    return wide.size();
}

}  // namespace

bool UseCodePage(unsigned ansi)
{
    if (CodePageTable::Of(ansi) == nullptr)
        return false;
    Current().ansi = ansi;
    Current().oem = OemCodePageFor(ansi);
    Current().leadBytes = LeadBytesOf(ansi);
    return true;
}

unsigned AnsiCodePage() { return Current().ansi; }

unsigned OemCodePage() { return Current().oem; }

const LeadBytes& AnsiLeadBytes() { return Current().leadBytes; }

std::u16string WidenAnsi(const std::string& bytes) { return Widen(Current().ansi, bytes); }

bool NarrowAnsi(const std::u16string& text, std::string& bytes, std::u16string& missing)
{
    return CodePageTable::Of(Current().ansi)->Narrow(text, bytes, missing);
}

size_t DecodeAnsiEntryName(const char* bytes, size_t length, char16_t* out, size_t capacity)
{
    return DecodeEntryName(Current().ansi, bytes, length, out, capacity);
}

size_t DecodeOemEntryName(const char* bytes, size_t length, char16_t* out, size_t capacity)
{
    return DecodeEntryName(Current().oem, bytes, length, out, capacity);
}

std::u16string UpperResourceName(const std::u16string& name)
{
    std::u16string upper = name;
    for (char16_t& unit : upper)
        unit = UpcaseUnit(unit);
    return upper;
}

void WriteLine(const std::string& text, bool error)
{
    std::string line = text + "\n";
    // Nothing to do when the output cannot be written: there is nowhere left to say so.
    fwrite(line.data(), 1, line.size(), error ? stderr : stdout);
    fflush(error ? stderr : stdout);
}

bool ErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void WriteProgress(const std::string& text)
{
    // Progress that cannot be shown is no loss.
    fwrite(text.data(), 1, text.size(), stderr);
    fflush(stderr);
}

}  // namespace pack
