/*
 * Works out, without changing the text, the single edit that sets one key of a profile text, and
 * cleans value bytes before they are written. SetProfileKey reads the text line by line. It tracks
 * whether it is inside the wanted section and where that section's last non-blank line ends. It
 * returns as soon as a matching key line is found; otherwise it appends to the section or to the
 * text. ReplaceStructureBytes works alone on a value buffer.
 */
#include "ProfileKey.h"

#include "ByteOrderMark.h"

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

char FoldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

/// Whether the bytes [begin, end), without the spaces and tabs around them,
/// equal `name` when A to Z are folded.
bool NameEquals(const char* begin, const char* end, const char* name)
{
    // Trims blanks from both ends, so " Name " matches "name"; an empty span matches only an empty
    // name.
    while (begin < end && IsBlank(*begin))
        ++begin;
    while (end > begin && IsBlank(end[-1]))
        --end;
    for (; begin < end; ++begin, ++name)
        if (*name == 0 || FoldAscii(*begin) != FoldAscii(*name))
            return false;
    return *name == 0;
}

/// "key=value" followed by CR LF when `withEnding`.
NarrowString KeyLine(const char* key, const char* value, bool withEnding)
{
    NarrowString line = key;
    line += '=';
    line += value;
    if (withEnding)
        line += "\r\n";
    return line;
}

}  // namespace

ProfileEdit SetProfileKey(const char* text, size_t length, const char* section, const char* key, const char* value)
{
    ProfileEdit edit;
    bool inSection = false;
    bool sectionFound = false;
    bool lastHasEnding = true;  // of the section's last non-blank line
    size_t afterLast = 0;       // where that line, with its ending, ends
    // The reader skips a byte order mark; so does the search for the section.
    for (size_t start = Utf8ByteOrderMarkLength(text, length); start < length;) {
        size_t next = start;
        while (next < length && text[next] != '\n')
            ++next;
        const bool hasEnding = next < length;
        size_t end = next;
        // The CR of a CR LF ending is left out of the line's content but stays inside [start,
        // next).
        if (end > start && text[end - 1] == '\r')
            --end;
        if (hasEnding)
            ++next;

        size_t first = start;
        while (first < end && IsBlank(text[first]))
            ++first;
        if (first < end && text[first] == '[') {
            // Only the first matching section is searched: any header after it ends the scan, so a
            // later section with the same name is never looked into.
            if (inSection)
                break;
            size_t close = first + 1;
            // A header without "]" is compared up to the line's end.
            while (close < end && text[close] != ']')
                ++close;
            if (NameEquals(text + first + 1, text + close, section)) {
                inSection = sectionFound = true;
                afterLast = next;
                lastHasEnding = hasEnding;
            }
        } else if (inSection && first < end) {
            size_t equals = first;
            while (equals < end && text[equals] != '=')
                ++equals;
            if (equals < end && NameEquals(text + first, text + equals, key)) {
                // Leading blanks and the key's old spelling are replaced, the line ending is kept:
                // "[A]\r\nk=1\r\n" with section "a", key "K" and value "2" gives offset 5, removed
                // 3, inserted "K=2".
                edit.offset = start;
                edit.removed = end - start;
                edit.inserted = KeyLine(key, value, false);
                return edit;
            }
            // Only non-blank lines move afterLast, so the new key goes before any trailing blank
            // lines.
            afterLast = next;
            lastHasEnding = hasEnding;
        }
        start = next;
    }

    if (sectionFound) {
        edit.offset = afterLast;
        if (!lastHasEnding)
            edit.inserted = "\r\n";
        edit.inserted += KeyLine(key, value, true);
        return edit;
    }
    edit.offset = length;
    if (length != 0 && text[length - 1] != '\n')
        edit.inserted = "\r\n";
    edit.inserted += "[";
    edit.inserted += section;
    edit.inserted += "]\r\n";
    edit.inserted += KeyLine(key, value, true);
    return edit;
}

void ReplaceStructureBytes(char* value, size_t length, const LeadBytes& leadBytes)
{
    for (size_t i = 0; i < length; ++i) {
        char c = value[i];
        // The second byte of a double-byte character is skipped. A lead byte in the last position
        // is checked alone and is never one of the replaced bytes.
        if (leadBytes.isLead[static_cast<uint8_t>(c)] && i + 1 < length)
            ++i;
        else if (c == '[' || c == ']' || c == '\r' || c == '\n' || c == 0)
            value[i] = '?';
    }
}
