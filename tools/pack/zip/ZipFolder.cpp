#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "Commands.h"
#include "EntryNames.h"
#include "ExistingOutput.h"
#include "OutputWatch.h"
#include "Platform.h"
#include "TextCodec.h"
#include "ToolOutput.h"
#include "ZipArchiveWriter.h"

namespace pack {

namespace {

// One file or folder below the folder being zipped.
struct Item {
    /// The entry's name: UTF-8, "/" between parts, "/" at the end of a folder.
    std::string name;
    /// Where it is on this system.
    std::string path;
    bool folder = false;
};

// Why the unpacker would not make `name` (an entry name as the command writes
// it) under the same name, or "" when it would.
std::string RefusalOf(const std::string& name)
{
    EntryPath path;
    switch (DecideEntryName(name.data(), name.size(), kUtf8NameFlag, nullptr, path)) {
    case EntryNameVerdict::kUnpack:
        break;
    case EntryNameVerdict::kTooLong:
        return "its name has more than " + std::to_string(kEntryNameBufferSize - 1) +
               " characters (UTF-16 units, as Windows counts them), or a part of more than " +
               std::to_string(kMaxNamePartLength) + ", which the package does not unpack";
    case EntryNameVerdict::kInvalidUtf8:
        return "its name is not UTF-8 text";
    case EntryNameVerdict::kUndecodable:
    case EntryNameVerdict::kLeadsOutside:
        return "its name would lead outside the work directory";
    case EntryNameVerdict::kDeviceName:
        return "its name is a DOS device (CON, NUL, AUX, COM1 and the like, with any extension)";
    case EntryNameVerdict::kEmptyName:
        return "a part of its name is only dots and spaces";
    case EntryNameVerdict::kStream:
        return "its name holds a \":\", which would name a stream on Windows";
    case EntryNameVerdict::kInvalidCharacter:
        return "its name holds a character that Windows refuses (< > \" | ? * or one from 1 to 31)";
    }
    // A path lookup drops the dots and spaces at the end of a part: the file
    // would come out under another name.
    std::string unpacked = Utf8(std::u16string(path.text, path.length));
    std::replace(unpacked.begin(), unpacked.end(), '\\', '/');
    if (unpacked != name)
        return "Windows drops the dots and spaces at the end of a name: it would be made as " + Quoted(unpacked);
    return "";
}

// Collects every file and folder below `folder` into `items`, each with its
// entry name after `prefix`; says each one that cannot be taken.
bool Collect(const std::string& folder, const std::string& prefix, std::vector<Item>& items, bool& unreadable)
{
    std::vector<FolderItem> listed;
    std::string error;
    if (!ListFolder(folder, listed, error)) {
        Report("cannot read the folder " + Quoted(folder) + ": " + error);
        unreadable = true;
        return false;
    }
    bool ok = true;
    for (const FolderItem& f : listed) {
        Item item;
        item.path = JoinPath(folder, f.name);
        item.folder = f.kind == ItemKind::Folder;
        item.name = prefix + f.name + (item.folder ? "/" : "");
        if (Utf8(Utf16(f.name)) != f.name) {
            Report("refused " + Quoted(Utf8(Utf16(item.name))) + ": its name is not UTF-8 text");
            ok = false;
            continue;
        }
        if (f.kind == ItemKind::FolderLink || f.kind == ItemKind::Other) {
            Report("refused " + Quoted(item.name) + ": " +
                   (f.kind == ItemKind::Other ? "it is no file or folder" : "it is a link to a folder, or leads nowhere"));
            ok = false;
            continue;
        }
        items.push_back(item);
        if (item.folder)
            ok = Collect(item.path, item.name, items, unreadable) && ok;
    }
    return ok;
}

}  // namespace

int ZipFolder(const std::string& folderArgument, const std::string& archiveArgument, bool store, bool force)
{
    std::string folder = FullPath(folderArgument);
    std::string archivePath = FullPath(archiveArgument);
    if (!MayReplaceOutput(archivePath, OutputUse::Archive, force))
        return kExitCannotReadOrWrite;
    std::vector<Item> items;
    bool unreadable = false;
    bool ok = Collect(folder, "", items, unreadable);
    // The archive being written may lie in the folder, left there by the last
    // run: it is left out, so that the same command works every time.
    FileIdentity archiveIdentity;
    bool archiveExists = IdentityOf(archivePath, archiveIdentity);
    if (archiveExists) {
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [&](const Item& item) {
                                       FileIdentity identity;
                                       return !item.folder && IdentityOf(item.path, identity) &&
                                              identity == archiveIdentity;
                                   }),
                    items.end());
    }
    // Zipping the Setup folder itself makes names without "Setup/", where
    // the package looks for its run file.
    std::string base = folder.substr(folder.find_last_of("/\\") + 1);
    if (UpperResourceName(Utf16(base)) == u"SETUP" && Warn("every name lacks \"Setup/\": " + Quoted(folder) +
                                                            " is the Setup folder itself; zip the folder that holds it"))
        return kExitWouldNotWork;

    // One order on every system: by the names' UTF-8 bytes, which puts every
    // folder before what it holds.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
    std::map<std::u16string, const Item*> byWindowsName;
    for (const Item& item : items) {
        std::string why = RefusalOf(item.name);
        if (!why.empty()) {
            Report("refused " + Quoted(item.name) + ": " + why);
            ok = false;
            continue;
        }
        std::string bare = item.folder ? item.name.substr(0, item.name.size() - 1) : item.name;
        auto inserted = byWindowsName.insert({UpperResourceName(Utf16(bare)), &item});
        if (!inserted.second) {
            Report("refused " + Quoted(item.name) + ": Windows takes it for " + Quoted(inserted.first->second->name) +
                   ", since it does not tell names apart by case");
            ok = false;
        }
    }
    if (!ok) {
        Report("nothing was written: " + Quoted(archivePath) + " would lack what is refused above");
        return unreadable ? kExitCannotReadOrWrite : kExitWouldNotWork;
    }

    // Written straight into the new file as each file is read and deflated a
    // piece at a time: the tool's memory stays small whatever the folder holds.
    std::string error;
    // A temporary name that one of the files holds is no leftover of an earlier run.
    std::vector<FileIdentity> inputs;
    for (const Item& item : items) {
        FileIdentity identity;
        if (!item.folder && IdentityOf(item.path, identity))
            inputs.push_back(identity);
    }
    ReplacementFile archive;
    if (!archive.Open(archivePath, error, inputs)) {
        Report("cannot write " + Quoted(archivePath) + ": " + error);
        return kExitCannotReadOrWrite;
    }
    ReportReplacedLeftovers(archive.Replaced());
    // A failed write is said as the archive's, whichever entry it came in.
    OutputWatch output(archive);
    auto writeFailed = [&]() {
        Report(output.failed ? "cannot write " + Quoted(archivePath) + ": " + output.why : error);
        return kExitCannotReadOrWrite;
    };
    ZipArchiveWriter writer(output, store);
    uint64_t files = 0, folders = 0, bytes = 0;
    // The totals for the progress line; a file that cannot be opened here is reported below.
    uint64_t totalFiles = 0, totalBytes = 0;
    for (const Item& item : items) {
        if (item.folder)
            continue;
        ++totalFiles;
        FileIdentity identity;
        if (std::shared_ptr<const ByteSource> data = OpenFileSource(item.path, identity, error))
            totalBytes += data->Size();
    }
    Progress progress("zipping " + archivePath, totalFiles, totalBytes);
    for (const Item& item : items) {
        if (item.folder) {
            if (!writer.AddFolder(item.name, error))
                return writeFailed();
            ++folders;
            continue;
        }
        FileIdentity identity;
        std::shared_ptr<const ByteSource> data = OpenFileSource(item.path, identity, error);
        if (data == nullptr) {
            Report("cannot read " + Quoted(item.path) + ": " + error);
            return kExitCannotReadOrWrite;
        }
        // A file that became the archive after the folder was listed.
        if (archiveExists && identity == archiveIdentity) {
            Report("refused " + Quoted(item.name) + ": it is the archive being written");
            return kExitCannotReadOrWrite;
        }
        if (!writer.AddFile(item.name, *data, error))
            return writeFailed();
        ++files;
        bytes += data->Size();
        progress.Add(1, data->Size());
    }
    if (!writer.Finish(error))
        return writeFailed();
    if (!archive.Commit(error)) {
        Report("cannot write " + Quoted(archivePath) + ": " + error);
        return kExitCannotReadOrWrite;
    }
    Inform("wrote " + Quoted(archivePath) + ": " + std::to_string(files) + " files of " + std::to_string(bytes) +
           " bytes and " + std::to_string(folders) + " folders, " + std::to_string(archive.Size()) +
           " bytes in all; every name flagged as UTF-8, files " + (store ? "stored" : "deflated"));
    return kExitOk;
}

}  // namespace pack
