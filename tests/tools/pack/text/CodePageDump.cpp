// Prints what a code page makes of text, for comparing the Linux tool's
// tables with the system's conversions under Wine (code_page_tables_test.py):
// built natively it asks CodePageTable, built for Windows MultiByteToWideChar
// and WideCharToMultiByte, as the Windows tool calls them.
//
//   CodePageDump list        the code pages it reads, one a line, of 1 to 65535
//   CodePageDump N           for code page N, one line per sequence:
//     "W <bytes> <units>"    every byte, every lead byte alone and with every
//                            second byte, widened ("-" for none)
//     "N <unit> <bytes>"     every UTF-16 unit but the surrogates, narrowed
//                            without best fit ("-" when the code page lacks it)

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "LeadBytes.h"
#include "TextCodec.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "CodePageTable.h"
#endif

namespace {

#ifdef _WIN32
bool Reads(unsigned codePage) { return IsValidCodePage(codePage) != FALSE; }

std::u16string Widen(unsigned codePage, const std::string& bytes)
{
    wchar_t wide[8] = {};
    int count = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), wide, 8);
    return std::u16string(wide, wide + (count > 0 ? count : 0));
}

bool Narrow(unsigned codePage, char16_t unit, std::string& bytes)
{
    wchar_t wide = static_cast<wchar_t>(unit);
    char narrow[8] = {};
    BOOL defaulted = FALSE;
    // UTF-8 takes neither the flag nor the question.
    bool utf8 = codePage == CP_UTF8;
    int count = WideCharToMultiByte(codePage, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, &wide, 1, narrow,
                                    sizeof narrow, nullptr, utf8 ? nullptr : &defaulted);
    bytes.assign(narrow, static_cast<size_t>(count > 0 ? count : 0));
    return count > 0 && !defaulted;
}

LeadBytes LeadsOf(unsigned codePage)
{
    LeadBytes table = {};
    CPINFO information = {};
    if (GetCPInfo(codePage, &information))
        for (int i = 0; i + 1 < MAX_LEADBYTES && information.LeadByte[i] != 0; i += 2)
            AddLeadByteRange(table, information.LeadByte[i], information.LeadByte[i + 1]);
    return table;
}
#else
bool Reads(unsigned codePage) { return pack::CodePageTable::Of(codePage) != nullptr; }

std::u16string Widen(unsigned codePage, const std::string& bytes)
{
    return pack::CodePageTable::Of(codePage)->Widen(bytes);
}

bool Narrow(unsigned codePage, char16_t unit, std::string& bytes)
{
    std::u16string missing;
    return pack::CodePageTable::Of(codePage)->Narrow(std::u16string(1, unit), bytes, missing);
}

LeadBytes LeadsOf(unsigned codePage) { return pack::LeadBytesOf(codePage); }
#endif

std::string Units(const std::u16string& text)
{
    if (text.empty())
        return "-";
    std::string out;
    char part[8];
    for (char16_t unit : text) {
        snprintf(part, sizeof part, "%s%04X", out.empty() ? "" : ",", static_cast<unsigned>(unit));
        out += part;
    }
    return out;
}

std::string Hex(const std::string& bytes) { return bytes.empty() ? "-" : pack::HexBytes(bytes); }

void DumpWidened(unsigned codePage, const std::string& bytes)
{
    printf("W %s %s\n", Hex(bytes).c_str(), Units(Widen(codePage, bytes)).c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    if (std::string(argv[1]) == "list") {
        for (unsigned codePage = 1; codePage <= 65535; ++codePage)
            if (Reads(codePage))
                printf("%u\n", codePage);
        return 0;
    }
    unsigned codePage = static_cast<unsigned>(strtoul(argv[1], nullptr, 10));
    if (!Reads(codePage))
        return 1;
    const LeadBytes leads = LeadsOf(codePage);
    for (unsigned b = 0; b < 256; ++b) {
        DumpWidened(codePage, std::string(1, static_cast<char>(b)));
        if (!leads.isLead[b])
            continue;
        for (unsigned second = 1; second < 256; ++second)
            DumpWidened(codePage, std::string{static_cast<char>(b), static_cast<char>(second)});
    }
    for (unsigned unit = 1; unit < 0x10000; ++unit) {
        if (unit >= 0xD800 && unit <= 0xDFFF)
            continue;
        std::string bytes;
        bool exact = Narrow(codePage, static_cast<char16_t>(unit), bytes);
        printf("N %04X %s\n", unit, exact ? Hex(bytes).c_str() : "-");
    }
    return 0;
}
