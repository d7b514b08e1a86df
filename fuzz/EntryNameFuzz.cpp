// Fuzzes what becomes of a zip entry by its stored name, against plain models
// written another way: of what the file calls make of a relative name (split at
// both separators and resolved component by component), of well-formed UTF-8
// (decoded by the bit counts of the lead byte, then the forbidden values
// refused), and of the DOS device names. The first input byte picks the
// general-purpose flags; the rest is the stored name.

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "EntryNames.h"

namespace {

template <typename Text>
std::vector<Text> Components(const Text& name)
{
    std::vector<Text> parts(1);
    for (auto c : name) {
        if (c == '/' || c == '\\')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

template <typename Text>
bool StartsWithDrive(const Text& name)
{
    unsigned first = name.empty() ? 0 : static_cast<unsigned>(name[0]);
    bool letter = first < 0x80 && (first | 0x20) >= 'a' && (first | 0x20) <= 'z';
    return name.size() >= 2 && letter && name[1] == ':';
}

template <typename Text>
bool IsRooted(const Text& name)
{
    return !name.empty() && (name[0] == '/' || name[0] == '\\');
}

/// Whether resolving the components ever goes above the starting directory.
template <typename Text>
bool ClimbsAbove(const std::vector<Text>& parts)
{
    long depth = 0;
    for (const Text& part : parts) {
        if (part.size() == 2 && part[0] == '.' && part[1] == '.')
            --depth;
        else if (!part.empty() && !(part.size() == 1 && part[0] == '.'))
            ++depth;
        if (depth < 0)
            return true;
    }
    return false;
}

template <typename Text>
bool HasParent(const std::vector<Text>& parts)
{
    for (const Text& part : parts)
        if (part.size() == 2 && part[0] == '.' && part[1] == '.')
            return true;
    return false;
}

/// Code points of well-formed UTF-8, or false.
bool ModelUtf8(const std::string& bytes, std::vector<uint32_t>& points)
{
    for (size_t i = 0; i < bytes.size();) {
        unsigned char lead = static_cast<unsigned char>(bytes[i]);
        int ones = 0;
        while (ones < 8 && (lead & (0x80 >> ones)) != 0)
            ++ones;
        if (ones == 1 || ones > 4)
            return false;
        size_t size = ones == 0 ? 1 : static_cast<size_t>(ones);
        if (i + size > bytes.size())
            return false;
        uint32_t value = lead & (0xFF >> (ones + 1));
        for (size_t k = 1; k < size; ++k) {
            unsigned char c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (c & 0x3F);
        }
        static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < kSmallest[size] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
            return false;
        points.push_back(value);
        i += size;
    }
    return true;
}

std::u16string ToUtf16(const std::vector<uint32_t>& points)
{
    std::u16string text;
    for (uint32_t p : points) {
        if (p < 0x10000) {
            text += static_cast<char16_t>(p);
        } else {
            text += static_cast<char16_t>(0xD800 + ((p - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((p - 0x10000) & 0x3FF));
        }
    }
    return text;
}

/// A double-byte code page of our own: a byte from 0x81 on starts a pair with
/// the next byte (any value, "\\" and "/" included), which makes one CJK
/// character; other bytes are Latin-1. A lead byte at the end cannot be read.
size_t DecodeDoubleByte(const char* bytes, size_t length, char16_t* out, size_t capacity)
{
    size_t count = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (count >= capacity)
            return 0;
        if (c >= 0x81) {
            if (i + 1 == length)
                return 0;
            out[count++] = static_cast<char16_t>(0x4E00 + ((c - 0x81) << 8) + static_cast<unsigned char>(bytes[++i]));
        } else {
            out[count++] = c;
        }
    }
    return count;
}

std::u16string ModelDoubleByte(const std::string& bytes, bool& ok)
{
    std::u16string text;
    ok = true;
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x81) {
            text += static_cast<char16_t>(c);
        } else if (i + 1 < bytes.size()) {
            text += static_cast<char16_t>(0x4E00 + (c - 0x81) * 256 + static_cast<unsigned char>(bytes[++i]));
        } else {
            ok = false;
        }
    }
    return text;
}

bool IsDevice(std::u16string part)
{
    size_t cut = part.find_first_of(u".:");
    if (cut != std::u16string::npos)
        part.resize(cut);
    while (!part.empty() && part.back() == ' ')
        part.pop_back();
    for (char16_t& c : part)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char16_t>(c - 32);
    static const std::u16string kNames[] = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
    for (const std::u16string& name : kNames)
        if (part == name)
            return true;
    if (part.size() != 4 || (part.compare(0, 3, u"COM") != 0 && part.compare(0, 3, u"LPT") != 0))
        return false;
    return std::u16string(u"123456789\u00B9\u00B2\u00B3").find(part[3]) != std::u16string::npos;
}

void CheckByteCheck(const std::string& name)
{
    // An exact-size copy, so that AddressSanitizer sees any read past the length.
    char* copy = static_cast<char*>(malloc(name.empty() ? 1 : name.size()));
    memcpy(copy, name.data(), name.size());
    bool leadsOutside = EntryNameLeadsOutside(copy, name.size());
    free(copy);

    std::vector<std::string> parts = Components(name);
    bool outside = IsRooted(name) || StartsWithDrive(name) || HasParent(parts);
    if (!leadsOutside && (IsRooted(name) || StartsWithDrive(name) || ClimbsAbove(parts)))
        abort();
    if (leadsOutside != outside)
        abort();
}

void CheckDecision(const std::string& stored, uint32_t flags)
{
    char* copy = static_cast<char*>(malloc(stored.empty() ? 1 : stored.size()));
    memcpy(copy, stored.data(), stored.size());
    EntryPath path;
    EntryNameVerdict verdict = DecideEntryName(copy, stored.size(), flags, DecodeDoubleByte, path);
    free(copy);

    if (stored.size() >= kStoredNameBufferSize) {
        if (verdict != EntryNameVerdict::kTooLong)
            abort();
        return;
    }
    std::string name = stored.substr(0, stored.find('\0'));
    std::u16string decoded;
    if ((flags & kUtf8NameFlag) != 0) {
        std::vector<uint32_t> points;
        if (!ModelUtf8(name, points)) {
            if (verdict != EntryNameVerdict::kInvalidUtf8)
                abort();
            return;
        }
        decoded = ToUtf16(points);
    } else {
        bool ok = true;
        decoded = ModelDoubleByte(name, ok);
        if (!ok) {
            if (verdict != EntryNameVerdict::kUndecodable)
                abort();
            return;
        }
    }

    // Windows counts UTF-16 units: 259 for the whole path.
    if (decoded.size() >= kEntryNameBufferSize) {
        if (verdict != EntryNameVerdict::kTooLong)
            abort();
        return;
    }

    std::vector<std::u16string> parts = Components(decoded);
    bool outside = IsRooted(decoded) || StartsWithDrive(decoded) || HasParent(parts);
    bool device = false;
    for (const std::u16string& part : parts)
        device = device || IsDevice(part);
    // As a path lookup reads the name: empty and "." parts go, the others lose
    // the dots and spaces at their end, and a part that is nothing but those
    // names no file.
    std::u16string expectedPath;
    bool emptyPart = false;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::u16string part = parts[i];
        bool skipped = part.empty() || part == u".";
        if (i + 1 == parts.size() && skipped && !expectedPath.empty())
            expectedPath += u'\\';
        if (skipped)
            continue;
        while (!part.empty() && (part.back() == u'.' || part.back() == u' '))
            part.pop_back();
        emptyPart = emptyPart || part.empty();
        if (!expectedPath.empty())
            expectedPath += u'\\';
        expectedPath += part;
    }
    bool stream = decoded.find(u':') != std::u16string::npos;
    bool invalid = false;
    for (char16_t c : decoded)
        invalid = invalid || c < 32 || std::u16string(u"<>\"|?*").find(c) != std::u16string::npos;
    // And 255 for each part, as it is made.
    bool longPart = false;
    for (const std::u16string& part : Components(expectedPath))
        longPart = longPart || part.size() > kMaxNamePartLength;
    EntryNameVerdict expected = outside     ? EntryNameVerdict::kLeadsOutside
                                : device    ? EntryNameVerdict::kDeviceName
                                : stream    ? EntryNameVerdict::kStream
                                : invalid   ? EntryNameVerdict::kInvalidCharacter
                                : emptyPart ? EntryNameVerdict::kEmptyName
                                : longPart  ? EntryNameVerdict::kTooLong
                                            : EntryNameVerdict::kUnpack;
    if (verdict != expected)
        abort();
    if (verdict != EntryNameVerdict::kUnpack)
        return;

    // The path is terminated, and it stays below the destination.
    std::u16string backslashed(path.text, path.length);
    if (path.length != expectedPath.size() || backslashed != expectedPath || path.text[path.length] != 0)
        abort();
    if (ClimbsAbove(Components(backslashed)))
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Bit 0 sets the UTF-8 flag; the others set other flags, which must not matter.
    uint32_t flags = ((data[0] & 1) != 0 ? kUtf8NameFlag : 0) | (static_cast<uint32_t>(data[0] & 0xFE) << 11);
    std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
    CheckByteCheck(name);
    CheckDecision(name, flags);
    return 0;
}
