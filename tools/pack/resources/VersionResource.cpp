/*
 * Reads a version resource into a tree of VersionBlock values, edits its strings and fixed record,
 * and writes it back with every length recomputed. ParseVersionBlock checks the outer length and
 * hands off to ParseAt, which recurses through the children; SerializeVersionBlock reverses this
 * through SerializeAt. SetVersionStrings keeps one version resource among the package's resources
 * and renames its tables and translation to the requested language. It then calls SetStrings,
 * which updates the fixed record, fills every string table and serializes once to check the size.
 * ReadVersionStrings parses the first readable version resource and flattens the first table under
 * each StringFileInfo.
 */
#include "VersionResource.h"

#include <algorithm>

namespace pack {

namespace {

// Every block starts with three 16-bit fields in this order: total length, value length and type.
constexpr size_t kBlockHeader = 6;
constexpr uint32_t kFixedSignature = 0xFEEF04BDu;
constexpr size_t kFixedSize = 52;
// Byte offsets of the two version numbers inside the fixed record; each number is two 32-bit
// words, most significant parts first.
constexpr size_t kFixedFileVersion = 8;
constexpr size_t kFixedProductVersion = 16;

// SettableVersionKey returns these spellings, and SettableVersionKeys joins them in this order.
const char* const kSettableKeys[] = {"ProductName",    "CompanyName",    "FileDescription",  "ProductVersion",
                                     "FileVersion",    "LegalCopyright", "OriginalFilename", "InternalName"};

uint16_t Get16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

uint32_t Get32(const Bytes& b, size_t at) { return Get16(b, at) | (uint32_t(Get16(b, at + 2)) << 16); }

void Put16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(Bytes& b, size_t at, uint32_t v)
{
    Put16(b, at, static_cast<uint16_t>(v));
    Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

size_t Align4(size_t at) { return (at + 3) & ~size_t(3); }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return i == a.size() && b[i] == 0;
}

std::u16string Ascii(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

// One block at `at`, ending at most at `end`; its children end where its length says.
bool ParseAt(const Bytes& b, size_t at, size_t end, int depth, VersionBlock& block, std::string& error)
{
    // Real resources are three levels deep below the root; more is a crafted loop of lengths.
    if (depth > 8 || end - at < kBlockHeader) {
        error = "malformed version resource: a block is cut short or nested too deep";
        return false;
    }
    size_t length = Get16(b, at);
    block.valueLength = Get16(b, at + 2);
    block.type = Get16(b, at + 4);
    // A length below the header size or past `end` is rejected, so every child stays inside its
    // parent and the parse always moves forward.
    if (length < kBlockHeader || length > end - at) {
        error = "malformed version resource: a block's length runs past its parent";
        return false;
    }
    size_t blockEnd = at + length;
    size_t p = at + kBlockHeader;
    block.key.clear();
    // The key is read one unit at a time up to its zero terminator, which must fall inside the
    // block.
    for (;;) {
        if (p + 2 > blockEnd) {
            error = "malformed version resource: a key without its terminator";
            return false;
        }
        char16_t c = static_cast<char16_t>(Get16(b, p));
        p += 2;
        if (c == 0)
            break;
        block.key.push_back(c);
    }
    // Padding after the key may be absent when the block ends right there, so p is clamped to
    // blockEnd.
    p = std::min(Align4(p), blockEnd);
    // Text values count UTF-16 units and binary ones count bytes: a text valueLength of 5 means 10
    // bytes.
    size_t valueBytes = block.type == 1 ? 2 * size_t(block.valueLength) : block.valueLength;
    if (valueBytes > blockEnd - p) {
        // A value that claims more than its block holds is taken as what is
        // there, and its length with it: written back with the claimed length,
        // it would swallow the children that branding puts after it.
        valueBytes = blockEnd - p;
        // An odd byte count is trimmed so that text keeps whole units: 7 bytes left give 6 bytes
        // and a valueLength of 3.
        if (block.type == 1)
            valueBytes &= ~size_t(1);
        block.valueLength = static_cast<uint16_t>(block.type == 1 ? valueBytes / 2 : valueBytes);
    }
    block.value.assign(b.begin() + static_cast<std::ptrdiff_t>(p),
                       b.begin() + static_cast<std::ptrdiff_t>(p + valueBytes));
    // Children start on the next 4-byte boundary, so a value ending at offset 42 puts the first
    // child at 44.
    p = Align4(p + valueBytes);
    block.children.clear();
    while (p < blockEnd) {
        block.children.emplace_back();
        if (!ParseAt(b, p, blockEnd, depth + 1, block.children.back(), error))
            return false;
        // Steps over the child by the length it stored, then to the next 4-byte boundary; a result
        // at or past blockEnd ends the loop.
        p = Align4(p + Get16(b, p));
    }
    return true;
}

void SerializeAt(const VersionBlock& block, Bytes& out)
{
    // The header is written as zeros, and the length is patched in at the end, once key, value and
    // children have been appended.
    size_t start = out.size();
    out.resize(start + kBlockHeader, 0);
    Put16(out, start + 2, block.valueLength);
    Put16(out, start + 4, block.type);
    for (char16_t c : block.key) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    // Pads after the key so the value starts on a 4-byte boundary, counted from the start of
    // `out`, where the root begins.
    out.resize(Align4(out.size()), 0);
    out.insert(out.end(), block.value.begin(), block.value.end());
    for (const VersionBlock& child : block.children) {
        // Padding goes before each child and never after the last one, so a block's length stops
        // at its last byte of content.
        out.resize(Align4(out.size()), 0);
        SerializeAt(child, out);
    }
    // The length covers everything from `start`, children included, and is cut to 16 bits;
    // SetStrings serializes once to reject trees that would not fit.
    Put16(out, start, static_cast<uint16_t>(out.size() - start));
}

// For example, "abc" yields a valueLength of 4, because the terminator is counted, and 8 value
// bytes in UTF-16LE.
VersionBlock TextBlock(const std::u16string& key, const std::u16string& text)
{
    VersionBlock block;
    block.key = key;
    block.type = 1;
    block.valueLength = static_cast<uint16_t>(text.size() + 1);
    for (char16_t c : text) {
        block.value.push_back(static_cast<uint8_t>(c));
        block.value.push_back(static_cast<uint8_t>(c >> 8));
    }
    block.value.push_back(0);
    block.value.push_back(0);
    return block;
}

std::u16string Hex4(uint16_t value)
{
    const char digits[] = "0123456789ABCDEF";
    std::u16string text;
    for (int shift = 12; shift >= 0; shift -= 4)
        text.push_back(static_cast<char16_t>(digits[(value >> shift) & 0xF]));
    return text;
}

// A version resource with the fixed record, an empty string table in
// `language` (Unicode) and the translation that names it.
VersionBlock NewVersionBlock(uint16_t language)
{
    VersionBlock root;
    root.key = u"VS_VERSION_INFO";
    root.type = 0;
    root.valueLength = kFixedSize;
    root.value.assign(kFixedSize, 0);
    Put32(root.value, 0, kFixedSignature);
    Put32(root.value, 4, 0x00010000u);  // record version 1.0
    Put32(root.value, 24, 0x3F);        // every flag defined
    Put32(root.value, 32, 0x00040004u); // for Windows NT, 32-bit
    Put32(root.value, 36, 1);           // an application
    VersionBlock translation;
    translation.key = u"Translation";
    translation.type = 0;
    translation.valueLength = 4;
    translation.value.assign(4, 0);
    Put16(translation.value, 0, language);
    // The translation pairs the language with 1200, which is 04B0 in hexadecimal, the suffix that
    // SetStrings gives a new string table's key.
    Put16(translation.value, 2, 1200);
    VersionBlock var;
    var.key = u"VarFileInfo";
    var.children.push_back(translation);
    root.children.push_back(var);
    return root;
}

bool SetStrings(VersionBlock& root, uint16_t language, const std::vector<VersionString>& strings,
                std::string& error)
{
    if (root.value.size() != kFixedSize || Get32(root.value, 0) != kFixedSignature) {
        error = "malformed version resource: no fixed version record";
        return false;
    }
    for (const VersionString& s : strings) {
        // Offset 0 holds the signature, so 0 doubles as the marker for keys that carry no version
        // number.
        size_t field = s.key == "FileVersion" ? kFixedFileVersion : s.key == "ProductVersion" ? kFixedProductVersion : 0;
        if (field == 0)
            continue;
        uint16_t parts[4];
        std::string ascii;
        // Non-ASCII units become '?', which is not a digit, so they end the number.
        for (char16_t c : s.value)
            ascii.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        if (!ParseVersionNumbers(ascii, parts)) {
            error = s.key + " must begin with a version number such as 1.2.3.4";
            return false;
        }
        Put32(root.value, field, (uint32_t(parts[0]) << 16) | parts[1]);
        Put32(root.value, field + 4, (uint32_t(parts[2]) << 16) | parts[3]);
    }

    auto isStringFileInfo = [](const VersionBlock& b) { return b.key == u"StringFileInfo"; };
    auto info = std::find_if(root.children.begin(), root.children.end(), isStringFileInfo);
    if (info == root.children.end()) {
        VersionBlock block;
        block.key = u"StringFileInfo";
        info = root.children.insert(root.children.begin(), block);
    }
    if (info->children.empty()) {
        VersionBlock table;
        // A new table's key is the language's four hex digits followed by 04B0; for 0x0409 that is
        // 040904B0.
        table.key = Hex4(language) + u"04B0";
        info->children.push_back(table);
    }
    // Every table gets every string. An entry whose key matches exactly, case included, is
    // replaced, and the rest are appended.
    for (VersionBlock& table : info->children) {
        for (const VersionString& s : strings) {
            std::u16string key = Ascii(s.key.c_str());
            VersionBlock text = TextBlock(key, s.value);
            auto same = std::find_if(table.children.begin(), table.children.end(),
                                     [&](const VersionBlock& b) { return b.key == key; });
            if (same != table.children.end())
                *same = text;
            else
                table.children.push_back(text);
        }
    }
    // Serializing here only checks the size: SerializeAt stores each length in 16 bits, so a
    // larger tree would be written with wrong lengths.
    Bytes check = SerializeVersionBlock(root);
    if (check.size() > 0xFFFF) {
        error = "the version strings are too long for a version resource";
        return false;
    }
    return true;
}

}  // namespace

std::string SettableVersionKey(const std::string& key)
{
    // Returns the canonical spelling on a case-insensitive match, so "fileversion" gives
    // "FileVersion".
    for (const char* known : kSettableKeys)
        if (SameIgnoringCase(key, known))
            return known;
    return std::string();
}

std::string SettableVersionKeys()
{
    std::string text;
    for (const char* known : kSettableKeys)
        text += (text.empty() ? "" : ", ") + std::string(known);
    return text;
}

bool ParseVersionNumbers(const std::string& text, uint16_t parts[4])
{
    size_t at = 0;
    for (int i = 0; i < 4; ++i)
        parts[i] = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            // A dot continues the number only when a digit follows it, so "1.2." and "1.2-beta"
            // both stop after two parts and still succeed.
            if (at + 1 >= text.size() || text[at] != '.' || text[at + 1] < '0' || text[at + 1] > '9')
                break;
            ++at;
        }
        uint32_t value = 0;
        size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + uint32_t(text[at] - '0');
            // The limit is checked after each digit, so 70000 fails as soon as it passes 65535 and
            // the value never overflows.
            if (value > 0xFFFF)
                return false;
            ++at;
            ++digits;
        }
        // Only the first part can fail here, because later parts are read only when a digit
        // follows the dot; "v1" fails.
        if (digits == 0)
            return false;
        parts[i] = static_cast<uint16_t>(value);
    }
    return true;
}

bool ParseVersionBlock(const Bytes& data, VersionBlock& root, std::string& error)
{
    // The root's 16-bit length cannot describe more than 65535 bytes and may not claim more than
    // the data holds; bytes past that length are ignored.
    if (data.size() > 0xFFFF || data.size() < kBlockHeader || Get16(data, 0) > data.size()) {
        error = "malformed version resource: its length does not match its size";
        return false;
    }
    return ParseAt(data, 0, data.size(), 0, root, error);
}

Bytes SerializeVersionBlock(const VersionBlock& root)
{
    Bytes out;
    SerializeAt(root, out);
    return out;
}

bool SetVersionStrings(std::vector<Resource>& resources, const std::vector<VersionString>& strings,
                       uint16_t language, std::string& error)
{
    // One version resource stays: the language-neutral one where there is
    // one, else the first. Windows shows a file's strings from the record
    // that best fits the user's language; a second record that keeps the
    // stub's strings would show them to some users.
    auto isVersion = [](const Resource& r) { return !r.type.isString && r.type.number == kVersionResourceType; };
    auto kept = std::find_if(resources.begin(), resources.end(),
                             [&](const Resource& r) { return isVersion(r) && r.language == 0; });
    if (kept == resources.end())
        kept = std::find_if(resources.begin(), resources.end(), isVersion);
    if (kept == resources.end()) {
        Resource r;
        r.type = ResourceId::Number(kVersionResourceType);
        r.name = ResourceId::Number(1);
        r.language = language;
        VersionBlock root = NewVersionBlock(language);
        if (!SetStrings(root, language, strings, error))
            return false;
        r.data = SerializeVersionBlock(root);
        resources.push_back(std::move(r));
        return true;
    }
    VersionBlock root;
    if (!ParseVersionBlock(kept->data, root, error))
        return false;
    // The string tables and the translation name the chosen language.
    for (VersionBlock& child : root.children) {
        if (child.key == u"StringFileInfo") {
            // Eight-character table keys hold the language and then the code page, in hex; only
            // the first four characters change, so 040904B0 becomes 040704B0 for 0x0407.
            for (VersionBlock& table : child.children)
                if (table.key.size() == 8)
                    table.key = Hex4(language) + table.key.substr(4);
        } else if (child.key == u"VarFileInfo") {
            for (VersionBlock& var : child.children)
                if (var.key == u"Translation" && var.value.size() >= 4)
                    Put16(var.value, 0, language);
        }
    }
    if (!SetStrings(root, language, strings, error))
        return false;
    // Copied before remove_if, which erases the kept resource together with every other version
    // resource and invalidates `kept`; the result is appended at the end.
    Resource r = *kept;
    r.language = language;
    r.data = SerializeVersionBlock(root);
    resources.erase(std::remove_if(resources.begin(), resources.end(), isVersion), resources.end());
    resources.push_back(std::move(r));
    return true;
}

bool ReadVersionStrings(const std::vector<Resource>& resources, uint16_t& language, std::vector<VersionString>& strings)
{
    // Resources whose data does not parse are skipped, and the first one that parses decides the
    // result even when it holds no strings.
    for (const Resource& r : resources) {
        if (r.type.isString || r.type.number != kVersionResourceType)
            continue;
        VersionBlock root;
        std::string error;
        if (!ParseVersionBlock(r.data, root, error))
            continue;
        language = r.language;
        strings.clear();
        for (const VersionBlock& info : root.children) {
            if (info.key != u"StringFileInfo" || info.children.empty())
                continue;
            for (const VersionBlock& text : info.children[0].children) {
                std::u16string value;
                // Value bytes are read in pairs and an odd last byte is dropped; afterwards
                // trailing zero units, the terminator included, are removed.
                for (size_t i = 0; i + 1 < text.value.size(); i += 2)
                    value.push_back(static_cast<char16_t>(Get16(text.value, i)));
                while (!value.empty() && value.back() == u'\0')
                    value.pop_back();
                std::string key;
                for (char16_t c : text.key)
                    key.push_back(c < 0x80 ? static_cast<char>(c) : '?');
                strings.push_back({key, value});
            }
        }
        return true;
    }
    return false;
}

}  // namespace pack
