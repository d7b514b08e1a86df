#include "CodePageTable.h"

#include <errno.h>
#include <iconv.h>

#include <map>

#include "TextCodec.h"

namespace pack {

namespace {

/// The system's converter, closed with its holder.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (Valid())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool Valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    /// Converts the whole of `in` from its start state, the state flushed at
    /// the end (a converter that holds a character back gives it then); false
    /// when any of it cannot be converted, `incomplete` then telling whether
    /// it ended inside a character.
    bool Convert(const std::string& in, std::string& out, bool* incomplete = nullptr)
    {
        if (incomplete != nullptr)
            *incomplete = false;
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char buffer[64];
        char* from = const_cast<char*>(in.data());
        size_t fromLeft = in.size();
        char* to = buffer;
        size_t toLeft = sizeof buffer;
        if (iconv(m_cd, &from, &fromLeft, &to, &toLeft) == static_cast<size_t>(-1) || fromLeft != 0) {
            if (incomplete != nullptr)
                *incomplete = errno == EINVAL;
            return false;
        }
        if (iconv(m_cd, nullptr, nullptr, &to, &toLeft) == static_cast<size_t>(-1))
            return false;
        out.assign(buffer, static_cast<size_t>(to - buffer));
        return true;
    }

private:
    iconv_t m_cd;
};

std::string IconvName(unsigned codePage) { return "CP" + std::to_string(codePage); }

/// The one UTF-16 unit that `bytes` convert to; 0 when they convert to none or more.
char16_t OneUnit(Converter& toWide, const std::string& bytes)
{
    std::string wide;
    if (!toWide.Convert(bytes, wide) || wide.size() != 2)
        return 0;
    return static_cast<char16_t>(static_cast<uint8_t>(wide[0]) | (static_cast<uint8_t>(wide[1]) << 8));
}

}  // namespace

const CodePageTable* CodePageTable::Of(unsigned codePage)
{
    static std::map<unsigned, std::unique_ptr<CodePageTable>> tables;
    auto found = tables.find(codePage);
    if (found != tables.end())
        return found->second.get();
    std::unique_ptr<CodePageTable> table(new CodePageTable);
    if (!table->Build(codePage))
        table.reset();
    return tables.emplace(codePage, std::move(table)).first->second.get();
}

bool CodePageTable::Build(unsigned codePage)
{
    m_number = codePage;
    if (codePage == 65001)
        return true;
    if (codePage == 1252) {
        // The system's CP1252 refuses the five bytes that Windows maps to controls.
        for (unsigned b = 0; b < 256; ++b)
            m_single[b] = WidenCp1252(std::string(1, static_cast<char>(b)))[0];
        return true;
    }
    Converter toWide("UTF-16LE", IconvName(codePage).c_str());
    if (!toWide.Valid())
        return false;
    m_leadBytes = LeadBytesOf(codePage);
    m_default = codePage == 932 ? u'\u30FB' : u'?';
    bool doubleByte = false;
    for (unsigned b = 0; b < 256; ++b) {
        // A byte that begins a longer character where the tool knows no lead
        // bytes (Johab, 1361): the code page is not one it can read.
        std::string wide;
        bool incomplete = false;
        if (!m_leadBytes.isLead[b] && !toWide.Convert(std::string(1, static_cast<char>(b)), wide, &incomplete) &&
            incomplete)
            return false;
        doubleByte = doubleByte || m_leadBytes.isLead[b];
        char16_t c = m_leadBytes.isLead[b] ? 0 : OneUnit(toWide, std::string(1, static_cast<char>(b)));
        m_single[b] = b == 0 || c != 0 ? c : static_cast<char16_t>(b);
    }
    if (!doubleByte) {
        ApplyOverrides();
        return true;
    }
    m_pairs.reset(new char16_t[65536]());
    for (unsigned lead = 0; lead < 256; ++lead) {
        if (!m_leadBytes.isLead[lead])
            continue;
        for (unsigned second = 1; second < 256; ++second) {
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(second)};
            m_pairs[lead * 256 + second] = OneUnit(toWide, std::string(pair, 2));
        }
    }
    ApplyOverrides();
    return true;
}

void CodePageTable::ApplyOverrides()
{
    for (size_t r = 0; r < kCodePageOverrideCount; ++r) {
        const CodePageOverride& run = kCodePageOverrides[r];
        if (run.codePage != m_number)
            continue;
        for (unsigned i = 0; i < run.count; ++i) {
            unsigned sequence = run.sequence + i;
            char16_t unit = static_cast<char16_t>(run.first + i);
            if (sequence < 256)
                m_single[sequence] = unit;
            else if (m_pairs != nullptr)
                m_pairs[sequence] = unit;
        }
    }
}

std::string CodePageTable::OverriddenBytesOf(char16_t unit) const
{
    for (size_t r = 0; r < kCodePageOverrideCount; ++r) {
        const CodePageOverride& run = kCodePageOverrides[r];
        if (run.codePage != m_number || unit < run.first || unit - run.first >= run.count)
            continue;
        unsigned sequence = run.sequence + (unit - run.first);
        std::string bytes = sequence < 256 ? std::string(1, static_cast<char>(sequence))
                                           : std::string{static_cast<char>(sequence >> 8), static_cast<char>(sequence)};
        if (CharacterOf(bytes) == unit)
            return bytes;
    }
    return "";
}

std::u16string CodePageTable::Widen(const std::string& bytes) const
{
    if (m_number == 65001)
        return Utf16(bytes);
    std::u16string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint8_t byte = static_cast<uint8_t>(bytes[i]);
        if (!m_leadBytes.isLead[byte]) {
            out += m_single[byte];
        } else if (i + 1 < bytes.size()) {
            char16_t c = m_pairs[byte * 256u + static_cast<uint8_t>(bytes[++i])];
            out += c != 0 ? c : m_default;
        } else {
            out += m_default;
        }
    }
    return out;
}

char16_t CodePageTable::CharacterOf(const std::string& bytes) const
{
    uint8_t first = static_cast<uint8_t>(bytes[0]);
    if (bytes.size() == 1)
        return m_leadBytes.isLead[first] ? 0 : m_single[first];
    if (bytes.size() == 2 && m_leadBytes.isLead[first])
        return m_pairs[first * 256u + static_cast<uint8_t>(bytes[1])];
    return 0;
}

bool CodePageTable::Narrow(const std::u16string& text, std::string& bytes, std::u16string& missing) const
{
    bytes.clear();
    missing.clear();
    if (m_number == 65001) {
        bytes = Utf8(text);
        for (size_t i = 0; i < text.size() && missing.empty(); ++i) {
            bool high = text[i] >= 0xD800 && text[i] <= 0xDBFF;
            bool paired = high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
            if (paired)
                ++i;
            else if (text[i] >= 0xD800 && text[i] <= 0xDFFF)
                missing = text.substr(i, 1);
        }
        return missing.empty();
    }
    Converter toNarrow(IconvName(m_number).c_str(), "UTF-16LE");
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        size_t units = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() ? 2 : 1;
        std::string wide;
        for (size_t k = 0; k < units; ++k) {
            wide += static_cast<char>(text[i + k] & 0xFF);
            wide += static_cast<char>(text[i + k] >> 8);
        }
        // The system's converter picks the bytes where a character has more
        // than one spelling; the table says whether they read back as the
        // character itself, not as a look-alike that the code page has.
        std::string narrow;
        bool exact = units == 1 && toNarrow.Valid() && toNarrow.Convert(wide, narrow) && !narrow.empty() &&
                     CharacterOf(narrow) == unit;
        for (size_t r = 0; r < kCodePageNarrowingCount && exact; ++r) {
            const CodePageOverride& preferred = kCodePageNarrowings[r];
            if (preferred.codePage == m_number && preferred.first == unit)
                narrow = {static_cast<char>(preferred.sequence >> 8), static_cast<char>(preferred.sequence)};
        }
        // What only Windows' runs define (a private-use character).
        if (!exact && units == 1) {
            narrow = OverriddenBytesOf(unit);
            exact = !narrow.empty();
        }
        // Bytes that Windows reads as the control character of their value,
        // which the system's converter does not know.
        for (unsigned b = 0; b < 256 && !exact && units == 1; ++b) {
            if (!m_leadBytes.isLead[b] && m_single[b] == unit) {
                narrow = std::string(1, static_cast<char>(b));
                exact = true;
            }
        }
        if (!exact) {
            if (missing.empty())
                missing = text.substr(i, units);
            narrow = "?";
        }
        bytes += narrow;
        i += units - 1;
    }
    return missing.empty();
}

}  // namespace pack
