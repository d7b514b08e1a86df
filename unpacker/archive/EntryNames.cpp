#include "EntryNames.h"

namespace {

/// Both separators count: the file calls accept "/" as well as "\\".
template <typename Char>
bool IsSeparator(Char c)
{
    return c == '/' || c == '\\';
}

template <typename Char>
bool IsAsciiLetter(Char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

template <typename Char>
bool LeadsOutside(const Char* name, size_t length)
{
    if (length == 0)
        return false;
    if (IsSeparator(name[0]))
        return true;
    if (length >= 2 && IsAsciiLetter(name[0]) && name[1] == ':')
        return true;
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || IsSeparator(name[i])) {
            if (i - start == 2 && name[start] == '.' && name[start + 1] == '.')
                return true;
            start = i + 1;
        }
    }
    return false;
}

char16_t UpperAscii(char16_t c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - ('a' - 'A')) : c;
}

/// Whether `stem` is `word` (upper-case ASCII), ignoring the case of ASCII letters.
bool StemIs(const char16_t* stem, size_t length, const char* word)
{
    size_t i = 0;
    for (; i < length; ++i) {
        if (word[i] == 0 || UpperAscii(stem[i]) != static_cast<unsigned char>(word[i]))
            return false;
    }
    return word[i] == 0;
}

/// The digits that make COM and LPT names devices: 1 to 9, and the
/// superscripts ¹ ² ³, which Windows reads as digits there too.
bool IsDeviceDigit(char16_t c)
{
    return (c >= '1' && c <= '9') || c == 0x00B9 || c == 0x00B2 || c == 0x00B3;
}

/// Whether a single path component names a DOS device. Windows looks only at
/// what comes before the first "." (or a ":" stream suffix), with trailing
/// spaces dropped, so "con.txt", "NUL .log" and "aux.tar.gz" are devices too.
bool IsDeviceName(const char16_t* component, size_t length)
{
    size_t stem = 0;
    while (stem < length && component[stem] != '.' && component[stem] != ':')
        ++stem;
    while (stem > 0 && component[stem - 1] == ' ')
        --stem;
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices) {
        if (StemIs(component, stem, device))
            return true;
    }
    return stem == 4 && (StemIs(component, 3, "COM") || StemIs(component, 3, "LPT")) &&
           IsDeviceDigit(component[3]);
}

/// Whether any component of the name names a DOS device: a folder of that name
/// cannot be made either, and a file of that name would be the device itself.
bool HasDeviceComponent(const char16_t* name, size_t length)
{
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || IsSeparator(name[i])) {
            if (IsDeviceName(name + start, i - start))
                return true;
            start = i + 1;
        }
    }
    return false;
}

/// Whether `c` is a UTF-8 continuation byte within [low, high].
bool IsContinuation(unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF)
{
    return c >= low && c <= high;
}

}  // namespace

size_t DecodeUtf8(const char* bytes, size_t length, char16_t* out, size_t capacity)
{
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
    size_t count = 0;
    size_t i = 0;
    while (i < length) {
        unsigned char lead = in[i];
        uint32_t value = 0;
        size_t size = 0;
        // The well-formed sequences, with the second byte's range narrowed
        // where that excludes overlong forms, surrogates and values above U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;
        if (lead < 0x80) {
            value = lead;
            size = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            value = lead & 0x1F;
            size = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            value = lead & 0x0F;
            size = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            value = lead & 0x07;
            size = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return kNotUtf8;
        }
        if (size > length - i)
            return kNotUtf8;
        for (size_t k = 1; k < size; ++k) {
            unsigned char c = in[i + k];
            if (!(k == 1 ? IsContinuation(c, low, high) : IsContinuation(c)))
                return kNotUtf8;
            value = (value << 6) | (c & 0x3F);
        }
        i += size;
        if (value < 0x10000) {
            if (count >= capacity)
                return kNotUtf8;
            out[count++] = static_cast<char16_t>(value);
        } else {
            if (capacity - count < 2)
                return kNotUtf8;
            value -= 0x10000;
            out[count++] = static_cast<char16_t>(0xD800 + (value >> 10));
            out[count++] = static_cast<char16_t>(0xDC00 + (value & 0x3FF));
        }
    }
    return count;
}

bool EntryNameLeadsOutside(const char* name, size_t length)
{
    // A byte-wise scan holds in the double-byte code pages too: "." and "/" are
    // never trail bytes there, and a trail byte equal to "\\" only makes the
    // check stricter.
    return LeadsOutside(name, length);
}

namespace {

/// NormalizedInPlace's result for a name with a component of dots and spaces only.
constexpr size_t kNamesNothing = static_cast<size_t>(-1);

/// NormalizedInPlace's result for a name with a component longer than Windows allows.
constexpr size_t kPartTooLong = static_cast<size_t>(-2);

/// Rewrites the `length` units at `text` the way a path lookup reads them, so
/// that the unpacker, which creates every name on its own inside the folder
/// above it, makes what a path would have named: "\\" for every separator,
/// empty and "." components dropped, and the dots and spaces at a component's
/// end dropped (a file system would keep them, and a name such as "c." would
/// then be unreachable by its path). A separator or "." at the end leaves a
/// final "\\". Returns the new length, kNamesNothing when a component holds
/// only dots and spaces (such a name has no file of its own), or
/// kPartTooLong when a component keeps more than kMaxNamePartLength units.
size_t NormalizedInPlace(char16_t* text, size_t length)
{
    size_t out = 0;
    size_t start = 0;
    bool endsInFolder = false;
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && text[i] != u'/' && text[i] != u'\\')
            continue;
        size_t end = i;
        bool skipped = end == start || (end == start + 1 && text[start] == u'.');
        endsInFolder = skipped;
        if (!skipped) {
            while (end > start && (text[end - 1] == u'.' || text[end - 1] == u' '))
                --end;
            if (end == start)
                return kNamesNothing;
            if (end - start > kMaxNamePartLength)
                return kPartTooLong;
            if (out != 0)
                text[out++] = u'\\';
            // The copy only ever moves units to the left of where it reads.
            for (size_t k = start; k < end; ++k)
                text[out++] = text[k];
        }
        start = i + 1;
    }
    if (endsInFolder && out != 0)
        text[out++] = u'\\';
    text[out] = 0;
    return out;
}

}  // namespace

EntryNameVerdict DecideEntryName(const char* name, size_t storedLength, uint32_t flags,
                                 CodePageDecoder decodeCodePage, EntryPath& path)
{
    path.length = 0;
    path.text[0] = 0;
    // A longer name arrives cut off and without its terminating zero.
    if (storedLength >= kStoredNameBufferSize)
        return EntryNameVerdict::kTooLong;
    // The name ends at its first zero byte, as the file calls would read it.
    size_t length = 0;
    while (length < storedLength && name[length] != 0)
        ++length;

    // One stored byte never makes more than one UTF-16 unit, in UTF-8 and in
    // every code page, so the whole name decodes into a buffer of its bytes'
    // size; the limits then count units, as Windows does.
    size_t decoded = 0;
    if ((flags & kUtf8NameFlag) != 0) {
        decoded = DecodeUtf8(name, length, path.text, kStoredNameBufferSize);
        if (decoded == kNotUtf8)
            return EntryNameVerdict::kInvalidUtf8;
    } else if (length != 0) {
        decoded = decodeCodePage(name, length, path.text, kStoredNameBufferSize);
        if (decoded == 0 || decoded > kStoredNameBufferSize)
            return EntryNameVerdict::kUndecodable;
    }
    if (decoded >= kEntryNameBufferSize) {
        path.text[0] = 0;
        return EntryNameVerdict::kTooLong;
    }
    path.text[decoded] = 0;

    // The checks run on the decoded name, which is what the file calls get:
    // no conversion back to a code page can turn a character into a separator
    // or a dot afterwards.
    if (LeadsOutside(path.text, decoded))
        return EntryNameVerdict::kLeadsOutside;
    if (HasDeviceComponent(path.text, decoded))
        return EntryNameVerdict::kDeviceName;
    // Windows refuses these characters in a name; a ":" would instead make the
    // rest of the part a stream of the file or folder before it ("a.txt:evil",
    // and ":top" on the destination itself).
    bool invalid = false;
    for (size_t i = 0; i < decoded; ++i) {
        char16_t c = path.text[i];
        if (c == u':')
            return EntryNameVerdict::kStream;
        invalid = invalid || c < 32 || c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' || c == u'*';
    }
    if (invalid)
        return EntryNameVerdict::kInvalidCharacter;
    size_t normalized = NormalizedInPlace(path.text, decoded);
    if (normalized == kNamesNothing) {
        path.text[0] = 0;
        return EntryNameVerdict::kEmptyName;
    }
    if (normalized == kPartTooLong) {
        path.text[0] = 0;
        return EntryNameVerdict::kTooLong;
    }
    path.length = normalized;
    return EntryNameVerdict::kUnpack;
}

EntryNameVerdict DecideRunFilePath(const char16_t* text, size_t length, EntryPath& path)
{
    path.length = 0;
    path.text[0] = 0;
    if (length >= kEntryNameBufferSize)
        return EntryNameVerdict::kTooLong;
    // The path is joined to the work directory, so a leading separator is an
    // empty part like any other, not the root of a drive.
    while (length != 0 && IsSeparator(*text)) {
        ++text;
        --length;
    }
    for (size_t i = 0; i < length; ++i)
        path.text[i] = text[i];
    path.text[length] = 0;
    if (LeadsOutside(path.text, length))
        return EntryNameVerdict::kLeadsOutside;
    if (HasDeviceComponent(path.text, length))
        return EntryNameVerdict::kDeviceName;
    size_t normalized = NormalizedInPlace(path.text, length);
    if (normalized == kPartTooLong) {
        path.text[0] = 0;
        return EntryNameVerdict::kTooLong;
    }
    if (normalized == kNamesNothing || normalized == 0 || path.text[normalized - 1] == u'\\') {
        path.text[0] = 0;
        return EntryNameVerdict::kEmptyName;
    }
    path.length = normalized;
    return EntryNameVerdict::kUnpack;
}
