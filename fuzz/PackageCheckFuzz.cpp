// Fuzz target: the package check on any bytes as Setup.zip, behind a
// configuration that unpacks it. Beyond not crashing, the report must hold
// together: one outcome per entry, totals that add up from the outcomes,
// findings that name existing entries, decoded paths that stay below the
// work directory, and entries that share data only with earlier ones.
// Bytes that begin with the header of a compressed resource are stored as one
// (in its language): the check decodes them as the package does, names the
// resource when they do not decode whole, and otherwise checks what they
// decode to; the package's own way, each block on its own into its place,
// must come to the same verdict and the same bytes. The same bytes also go through the x86 branch filter and back,
// undone in two pieces split where their first byte says, as the package
// undoes it chunk by chunk: they must come back unchanged.

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "BranchFilter.h"
#include "CompressedResource.h"
#include "PackageCheck.h"
#include "Platform.h"
#include "ResourceCompression.h"
#include "WorkDirectoryModel.h"

namespace {

/// Filters `data` and undoes it as the package does, in two calls; traps
/// unless the bytes come back as they were.
void CheckBranchFilterRoundTrip(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    const uint64_t position = size == 0 ? 0 : 0xFFFFFF00u + data[0];
    FilterX86Branches(bytes.data(), bytes.size(), position);
    size_t split = size == 0 ? 0 : data[0] % (size + 1);
    size_t first = UnfilterX86Branches(bytes.data(), split, position);
    if (first > split || split - first > 4)
        __builtin_trap();
    // The undecided tail goes again at the front of the rest; the last one stays.
    UnfilterX86Branches(bytes.data() + first, size - first, position + first);
    if (bytes != std::vector<uint8_t>(data, data + size))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckBranchFilterRoundTrip(data, size);
    static const std::string config =
        "[Setting]\r\nRunFile=Setup\\Lumbra.exe\r\n[AddFile]\r\n0=..\\Setup.zip\r\n0=Setup\r\n";
    std::vector<pack::Resource> resources;
    pack::SetFileResource(resources, u"CONFIG.INI", pack::Bytes(config.begin(), config.end()));
    pack::SetFileResource(resources, u"SETUP.ZIP", pack::Bytes(data, data + size));
    uint64_t declared = 0;
    uint8_t filters = 0;
    bool compressed = ReadCompressedHeader(data, size, declared, filters);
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
        CompressedLayout layout;
        bool placedWhole = ReadCompressedLayout(data, size, layout) == DecodeResult::kWhole;
        pack::Bytes placed(placedWhole ? layout.declaredSize : 0);
        for (size_t b = 0; b < layout.count && placedWhole; ++b)
            placedWhole = DecodeBlockInPlace(layout.blocks[b], layout.filters, placed.data() + layout.blocks[b].offset) ==
                          DecodeResult::kWhole;
        if (placedWhole != whole || (whole && placed != decoded))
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
