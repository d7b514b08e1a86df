// Fuzzes the Linux tool's reading and writing of Windows code pages
// (CodePageTable) under the sanitizers. The first two input bytes name the
// code page (little-endian; the seeds hold one of each that the tool reads),
// the rest is text in it. Widening never crashes and never loses a byte's
// worth of text (one unit for each byte or pair, UTF-8 aside); whatever
// narrows exactly reads back as the same text.

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "CodePageTable.h"
#include "TextCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const unsigned number = data[0] | (data[1] << 8);
    const pack::CodePageTable* table = pack::CodePageTable::Of(number);
    if (table == nullptr)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::u16string wide = table->Widen(bytes);
    if (number != 65001) {
        // One unit for each single byte or pair: no character is lost.
        const LeadBytes leads = pack::LeadBytesOf(number);
        size_t characters = 0;
        for (size_t i = 0; i < bytes.size(); ++i, ++characters)
            if (leads.isLead[static_cast<uint8_t>(bytes[i])] && i + 1 < bytes.size())
                ++i;
        if (wide.size() != characters)
            abort();
    }
    std::string narrow;
    std::u16string missing;
    if (table->Narrow(wide, narrow, missing) && table->Widen(narrow) != wide)
        abort();
    // Any UTF-16, lone surrogates included, narrows without a crash; what
    // narrows exactly reads back as itself.
    std::u16string units;
    for (size_t i = 2; i + 1 < size; i += 2)
        units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (table->Narrow(units, narrow, missing) && table->Widen(narrow) != units)
        abort();
    if (!missing.empty() && units.find(missing) == std::u16string::npos)
        abort();
    return 0;
}
