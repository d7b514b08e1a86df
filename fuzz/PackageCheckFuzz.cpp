// Fuzz target: the package check on any bytes as Setup.zip, behind a
// configuration that unpacks it. Beyond not crashing, the report must hold
// together: one outcome per entry, totals that add up from the outcomes,
// findings that name existing entries, decoded paths that stay below the
// work directory, and entries that share data only with earlier ones.
// Bytes that begin with the header of a compressed resource are stored as one
// (in its language): the check decodes them as the package does, names the
// resource when they do not decode whole, and otherwise checks what they
// decode to.

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "CompressedResource.h"
#include "PackageCheck.h"
#include "Platform.h"
#include "ResourceCompression.h"
#include "WorkDirectoryModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string config =
        "[Setting]\r\nRunFile=Setup\\Lumbra.exe\r\n[AddFile]\r\n0=..\\Setup.zip\r\n0=Setup\r\n";
    std::vector<pack::Resource> resources;
    pack::SetFileResource(resources, u"CONFIG.INI", pack::Bytes(config.begin(), config.end()));
    pack::SetFileResource(resources, u"SETUP.ZIP", pack::Bytes(data, data + size));
    uint64_t declared = 0;
    bool compressed = ReadCompressedHeader(data, size, declared);
    if (compressed)
        resources.back().language = kCompressedResourceLanguage;
    pack::SetFileResource(resources, u"SETUP", pack::Bytes(1, 'x'));
    pack::PackageReport report = pack::CheckPackage(resources);
    if (compressed) {
        pack::Bytes decoded;
        std::string error;
        bool whole = pack::DecodeResource(resources[1].data, decoded, error);
        bool named = false;
        for (const pack::Finding& finding : report.findings)
            named = named || (finding.code == "compressed-damaged" && finding.error && !error.empty());
        if (named == whole || (whole && decoded.size() != declared))
            __builtin_trap();
        if (whole) {
            resources[1].data = decoded;
            resources[1].language = pack::kPayloadLanguage;
            if (pack::CheckPackage(resources).entries.size() != report.entries.size())
                __builtin_trap();
        }
    }

    const pack::CheckTotals& totals = report.totals;
    if (totals.setupZipRead != !report.entries.empty() || report.entries.size() != totals.entries)
        __builtin_trap();
    uint64_t files = 0, folders = 0, bytes = 0;
    pack::WorkDirectoryModel model(pack::UpperResourceName);
    for (size_t i = 0; i < report.entries.size(); ++i) {
        const pack::EntryOutcome& outcome = report.entries[i];
        const pack::ArchiveEntry& entry = outcome.entry;
        if (entry.number != static_cast<int>(i) + 1 || entry.sharesDataWith < 0 ||
            entry.sharesDataWith >= entry.number)
            __builtin_trap();
        bool passedOver = entry.passOver != pack::PassOver::None;
        if (passedOver != (outcome.action == pack::EntryAction::PassedOver) || (passedOver && !entry.path.empty()))
            __builtin_trap();
        if (!passedOver) {
            std::u16string place = model.Place(entry.path);
            if (entry.path.find(u'/') != std::u16string::npos || (!place.empty() && place[0] == u'\\'))
                __builtin_trap();
        }
        if (outcome.action == pack::EntryAction::Unpacked && entry.folder) {
            ++folders;
        } else if (outcome.action == pack::EntryAction::Unpacked) {
            ++files;
            bytes += entry.size;
        }
        pack::EntryActionText(outcome);
        pack::EntryDisplayName(entry);
    }
    if (files != totals.filesUnpacked || folders != totals.foldersMade || bytes != totals.unpackedBytes)
        __builtin_trap();
    for (const pack::Finding& finding : report.findings) {
        if (finding.subject == "entry" &&
            (finding.number < 1 || static_cast<size_t>(finding.number) > report.entries.size()))
            __builtin_trap();
    }
    return 0;
}
