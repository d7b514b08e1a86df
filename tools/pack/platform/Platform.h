#pragma once
// What the packing tool needs from the system it runs on: files and their
// identities, the paths of the configuration, text in the ANSI code page, the
// upper-casing of resource names, and its output. Windows and Linux each have
// a file of their own (PlatformWindows.cpp, PlatformPosix.cpp); everything
// else in the tool is the same code on both. Paths are UTF-8 text.

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LeadBytes.h"
#include "PeResources.h"

namespace pack {

/// What tells files apart whatever path names them: the volume serial number
/// and file ID on Windows, the device and inode numbers on Linux.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t file = 0;
};

/// Whether two identities name the same file.
bool operator==(const FileIdentity& a, const FileIdentity& b);

/// Reads the whole file at `path` and the identity of the file it read; false
/// with a one-line reason in `error` when it cannot.
bool ReadWholeFile(const std::string& path, Bytes& bytes, FileIdentity& identity, std::string& error);

/// The file at `path` held open for reading in pieces, and the identity of
/// the file it opened; null with a one-line reason in `error` when it cannot
/// be opened, is no file, or is too large for a package (2 GiB or more).
std::shared_ptr<const ByteSource> OpenFileSource(const std::string& path, FileIdentity& identity,
                                                 std::string& error);

/// A new file beside `path` (TemporaryName), written in order, which Commit
/// then puts in place of `path`, so that `path` holds either its old contents
/// or all of the new; until then, or when the tool is interrupted, the new
/// file is removed. It is made where nothing is, never through a link.
class ReplacementFile : public ByteSink {
public:
    ReplacementFile();
    ~ReplacementFile() override;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    /// Makes the new file beside `path`; false with a one-line reason in
    /// `error`. A temporary file of an earlier run that was stopped before it
    /// could remove it (killed, or the machine went down) is replaced; one
    /// that a run still writes is not, nor one of the files `inputs`.
    bool Open(const std::string& path, std::string& error, const std::vector<FileIdentity>& inputs = {});
    /// The temporary files of earlier runs that Open replaced.
    const std::vector<std::string>& Replaced() const { return m_replaced; }
    bool Write(const uint8_t* data, size_t size, std::string& error) override;
    bool WriteAt(uint64_t offset, const uint8_t* data, size_t size, std::string& error) override;
    uint64_t Size() const override { return m_size; }
    /// Writes the file through and puts it in place of `path`; false with a
    /// one-line reason in `error`, the new file then removed.
    bool Commit(std::string& error);

private:
    struct State;
    std::unique_ptr<State> m_state;
    uint64_t m_size = 0;
    std::vector<std::string> m_replaced;
};

/// What stands where an output is to be written.
enum class OutputKind {
    Nothing,  ///< nothing, or a link that leads nowhere
    File,     ///< a file, or a link to one
    Folder,
    Device,
    Pipe,     ///< a FIFO (named pipe)
    Socket,
};

/// What `path` names now, links followed.
OutputKind OutputKindOf(const std::string& path);

/// The identity of the file that `path` names now, links followed; false when
/// nothing can be opened there.
bool IdentityOf(const std::string& path, FileIdentity& identity);

/// Writes `bytes` to a new file beside `path` and then puts it in place, so
/// that `path` holds either its old contents or all of `bytes`; false with a
/// one-line reason in `error`, and no temporary file left behind. The new
/// file is made where nothing is (TemporaryName), never through a link.
bool ReplaceFileWith(const std::string& path, const Bytes& bytes, std::string& error);

/// How many temporary names ReplaceFileWith tries before it gives up.
constexpr int kTemporaryNameAttempts = 100;

/// The temporary name beside `path` for attempt `attempt` (from 1):
/// "<path>.partial", then "<path>.partial-2" and so on.
inline std::string TemporaryName(const std::string& path, int attempt)
{
    return path + ".partial" + (attempt == 1 ? std::string() : "-" + std::to_string(attempt));
}

/// What a name in a folder is, as the zip command meets it.
enum class ItemKind {
    File,        ///< a file, or a link to one (its contents are taken)
    Folder,      ///< a folder, not a link
    FolderLink,  ///< a link to a folder, or a link that leads nowhere
    Other,       ///< a device, a pipe, a socket
};

/// One name in a folder.
struct FolderItem {
    /// The name as UTF-8; on Linux the bytes as they are, which need not be UTF-8.
    std::string name;
    ItemKind kind = ItemKind::File;
};

/// The names in the folder at `path`, "." and ".." left out, in no set order;
/// false with a one-line reason in `error` when it cannot be read.
bool ListFolder(const std::string& path, std::vector<FolderItem>& items, std::string& error);

/// `name` below the folder `folder`, with the system's separator between them.
std::string JoinPath(const std::string& folder, const std::string& name);

/// `path` made absolute against the current directory (Windows also folds "."
/// and ".." the way its file calls do); as given when that fails.
std::string FullPath(const std::string& path);

/// The folder that holds the file at the full path `path`, without a trailing separator.
std::string FolderOf(const std::string& path);

/// A configuration value (a path written with "\\" on Windows, relative to the
/// configuration's `folder` unless absolute) as a full path; false with a
/// one-line reason in `error` for a value this system cannot name.
bool ResolveConfigPath(const std::string& folder, const std::u16string& value, std::string& path,
                       std::string& error);

/// Makes `ansi` the ANSI code page of the customers' Windows, which the
/// package reads its configuration and names in (--code-page), with its OEM
/// partner (OemCodePageFor); until then the machine's own on Windows (GetACP,
/// GetOEMCP), 1252 and 437 natively. False, and nothing changed, when the
/// tool cannot read that code page.
bool UseCodePage(unsigned ansi);

/// The ANSI code page that the tool reads configuration text and names in.
unsigned AnsiCodePage();

/// The OEM code page that names from the archivers of Windows and DOS are read in.
unsigned OemCodePage();

/// The lead bytes of the ANSI code page, for the configuration parser.
const LeadBytes& AnsiLeadBytes();

/// Text in the ANSI code page as the package widens it; each byte or pair
/// that the code page does not define becomes what Windows makes of it.
std::u16string WidenAnsi(const std::string& bytes);

/// `text` in the ANSI code page, in `bytes`; false when a character of it is
/// not in the code page (`bytes` then holds '?' in its place), and
/// `missing` the first such character.
bool NarrowAnsi(const std::u16string& text, std::string& bytes, std::u16string& missing);

/// An entry name stored without the UTF-8 flag, decoded as the unpacker
/// decodes it (a CodePageDecoder of EntryNames.h) in the ANSI code page; 0
/// when it cannot be decoded into `capacity` units.
size_t DecodeAnsiEntryName(const char* bytes, size_t length, char16_t* out, size_t capacity);

/// The same in the OEM code page, for archives made on Windows or DOS.
size_t DecodeOemEntryName(const char* bytes, size_t length, char16_t* out, size_t capacity);

/// `name` as the resource lookup compares it: FindResourceW upper-cases string
/// names with the system's Unicode table, so non-ASCII letters are upper-cased
/// too (é becomes É), not only a to z.
std::u16string UpperResourceName(const std::u16string& name);

/// Writes one line to standard output or, with `error`, to standard error:
/// UTF-16 to a Windows console, UTF-8 elsewhere.
void WriteLine(const std::string& text, bool error);

/// Whether standard error is a terminal (a console on Windows).
bool ErrorIsTerminal();

/// Writes `text` to standard error as it is, without a line end: for a
/// progress line that is rewritten in place.
void WriteProgress(const std::string& text);

/// What a tool that does not read signatures gives as its reason.
constexpr const char* kSignatureNotRead = "is not read by the Windows tool (signtool verify /pa checks it)";

/// The digest that the Authenticode signature `signature` (PKCS #7, DER)
/// holds for its image, and the digest's algorithm ("sha256"), once the
/// signature is found intact over that digest with the certificate it
/// carries; whether that certificate is trusted is not asked. False with a
/// reason for people in `error` (kSignatureNotRead where the tool does not
/// read signatures).
bool ReadAuthenticodeDigest(const Bytes& signature, std::string& algorithm, Bytes& digest, std::string& error);

/// The digest with `algorithm` (as ReadAuthenticodeDigest names it) of the
/// `ranges` (offset, size) of `image`, in order.
bool DigestRanges(const std::string& algorithm, const Bytes& image,
                  const std::vector<std::pair<uint64_t, uint64_t>>& ranges, Bytes& digest, std::string& error);

}  // namespace pack
