#pragma once
// Helpers for the Windows tests: scratch directories, files, child processes.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace test {

/// A fresh directory under the temporary path, removed with all its contents
/// when the guard goes out of scope.
class ScratchDirectory {
public:
    /// Creates <temp>\<prefix>-<process id>-<counter>.
    explicit ScratchDirectory(const std::wstring& prefix);
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    /// The directory's full path, without a trailing backslash.
    const std::wstring& Path() const { return m_path; }
    /// The path of `relative` below the directory.
    std::wstring operator/(const std::wstring& relative) const { return m_path + L"\\" + relative; }

private:
    std::wstring m_path;
};

/// Sets environment variables for the programs a test starts, and restores
/// the previous values when the guard goes out of scope.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    /// Sets `name` to `value`; a null value removes the variable.
    void Set(const std::wstring& name, const wchar_t* value);

private:
    std::vector<std::pair<std::wstring, std::pair<bool, std::wstring>>> m_saved;
};

/// Removes a file or a directory tree; ignores what does not exist.
void RemoveTree(const std::wstring& path);

/// Writes `bytes` to `path`, creating the directories on the way.
void WriteBytes(const std::wstring& path, const std::string& bytes);

/// The bytes of a file; empty when it cannot be read.
std::string ReadBytes(const std::wstring& path);

/// Whether a file or directory exists at `path`.
bool Exists(const std::wstring& path);

/// Whether `path` is a directory.
bool IsDirectory(const std::wstring& path);

/// Copies a file, replacing the target.
void CopyTo(const std::wstring& from, const std::wstring& to);

/// The lines of a text, without their CR LF or LF endings.
std::vector<std::string> Lines(const std::string& text);

/// Makes `link` a directory symbolic link to `target`; true when the link
/// shows as a directory with a reparse point. Under Wine, where
/// CreateSymbolicLinkW creates nothing, the link is a Unix one made by ln.
bool MakeDirectoryLink(const std::wstring& link, const std::wstring& target);

/// Makes `link` a symbolic link to the file `target`; true when `link` then
/// reads as the target. Under Wine the link is a Unix one made by ln, and it
/// shows as a plain file.
bool MakeFileLink(const std::wstring& link, const std::wstring& target);

/// Whether a listing shows `path` as a reparse point (Wine shows its links to
/// folders only there).
bool ListedAsLink(const std::wstring& path);

/// Whether the tests run under Wine.
bool RunningUnderWine();

/// `ms`, a time that a quiet 8-core machine takes easily, stretched by how
/// much slower this run is (OSTREL_TIME_SCALE: emulation, fewer cores, load).
unsigned long long ScaledMs(unsigned long long ms);

/// Wine's name for a Windows path on the Unix side; empty on Windows.
std::string UnixPathOf(const std::wstring& path);

/// Runs `command` in the Unix shell (under Wine) and waits for it to finish,
/// through a mark file beside `near`; whether it succeeded within a minute.
bool RunUnixShell(const std::wstring& command, const std::wstring& near);

/// The Unix path of `path`, quoted for the Unix shell.
std::wstring UnixQuoted(const std::wstring& path);

/// Makes the new folder `top` with `levels` nested folders "d" below it and a
/// file "leaf" in the deepest, from the Unix side, where no path length stops it.
bool MakeDeepTree(const std::wstring& top, int levels);

/// How deep the folders "d" below `top` go and whether the deepest holds
/// "leaf", as "<levels> True" or "<levels> False"; read from the Unix side.
std::string DeepTreeShape(const std::wstring& top);

/// Polls `done` every 50 ms for up to `timeoutMs`, stretched as ScaledMs does; whether it came true.
bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs = 10000);

/// What a finished child process left behind.
struct ProcessResult {
    bool started = false;
    bool finished = false;
    DWORD exitCode = 0;
};

/// Runs `commandLine` with `directory` as its current directory (empty: ours)
/// and waits up to `timeoutMs`, stretched as ScaledMs does, for it to end.
ProcessResult RunProcess(const std::wstring& commandLine, const std::wstring& directory = L"",
                         DWORD timeoutMs = 60000);

/// UTF-8 text as UTF-16.
std::wstring Narrow2Wide(const std::string& text);

/// Text in UTF-8.
std::string Wide2Utf8(const std::wstring& text);

}  // namespace test
