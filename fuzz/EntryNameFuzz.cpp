// Fuzzes the check of zip entry names against a plain model of what the file
// calls make of a relative name: the name is split at both separators and
// resolved component by component. A name the check lets pass must never climb
// above the destination nor become rooted or drive-relative; a name it rejects
// must show one of the forms it is meant to reject.

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "EntryNames.h"

namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

std::vector<std::string> Components(const std::string& name)
{
    std::vector<std::string> parts(1);
    for (char c : name) {
        if (IsSeparator(c))
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

bool StartsWithDrive(const std::string& name)
{
    unsigned char first = name.empty() ? 0 : static_cast<unsigned char>(name[0]);
    bool letter = (first | 0x20) >= 'a' && (first | 0x20) <= 'z';
    return name.size() >= 2 && letter && name[1] == ':';
}

/// Whether resolving the components ever goes above the starting directory.
bool ClimbsAbove(const std::vector<std::string>& parts)
{
    long depth = 0;
    for (const std::string& part : parts) {
        if (part == "..")
            --depth;
        else if (!part.empty() && part != ".")
            ++depth;
        if (depth < 0)
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so that AddressSanitizer sees any read past the length.
    char* copy = static_cast<char*>(malloc(size == 0 ? 1 : size));
    if (size != 0)
        memcpy(copy, data, size);
    bool leadsOutside = EntryNameLeadsOutside(copy, size);
    free(copy);

    std::string name(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts = Components(name);
    bool rooted = !name.empty() && IsSeparator(name[0]);
    bool hasParent = false;
    for (const std::string& part : parts)
        hasParent = hasParent || part == "..";

    if (!leadsOutside && (rooted || StartsWithDrive(name) || ClimbsAbove(parts)))
        abort();
    if (leadsOutside != (rooted || StartsWithDrive(name) || hasParent))
        abort();
    return 0;
}
