#pragma once
// The version resource (RT_VERSION) of a package, read and rewritten in
// portable code, so that both tools brand a package with the same bytes.
//
// A version resource is a tree of blocks. Each block is a length, the length
// of its value, a type (1 text, 0 binary), a UTF-16 key, its value and its
// child blocks, each part starting on a 4-byte boundary. The root
// "VS_VERSION_INFO" holds the fixed numeric record as its value, and children
// "StringFileInfo" (string tables of "Key" = "Value" blocks, one table per
// language) and "VarFileInfo".

#include <stdint.h>

#include <string>
#include <vector>

#include "PeResources.h"

namespace pack {

/// One block of a version resource.
struct VersionBlock {
    std::u16string key;
    /// 1 for text, 0 for binary.
    uint16_t type = 1;
    /// The stored value length: characters for text (terminator included), bytes for binary.
    uint16_t valueLength = 0;
    /// The value's bytes as stored (text as UTF-16LE with its terminator).
    Bytes value;
    std::vector<VersionBlock> children;
};

/// One string that a package's version resource is given: a key that
/// SettableVersionKey accepts, in its canonical spelling, and the value.
struct VersionString {
    std::string key;
    std::u16string value;
};

/// The resource type of version resources.
constexpr uint16_t kVersionResourceType = 16;

/// The canonical spelling of `key` (any case) when it is one of the strings
/// that a package may be given (ProductName, CompanyName, FileDescription,
/// ProductVersion, FileVersion, LegalCopyright, OriginalFilename,
/// InternalName); empty otherwise.
std::string SettableVersionKey(const std::string& key);

/// The keys that SettableVersionKey accepts, for messages: "ProductName, ...".
std::string SettableVersionKeys();

/// Reads the leading "a.b.c.d" of a version text (one to four numbers of at
/// most 65535, missing ones 0, anything after the numbers ignored) into
/// `parts`; false when the text does not begin with such a number.
bool ParseVersionNumbers(const std::string& text, uint16_t parts[4]);

/// The version resource `data` as a tree; false with a one-line reason when it is malformed.
bool ParseVersionBlock(const Bytes& data, VersionBlock& root, std::string& error);

/// The bytes of the version resource `root`; the lengths are computed afresh.
Bytes SerializeVersionBlock(const VersionBlock& root);

/// Keeps one version resource of `resources` (the language-neutral one, else
/// the first), in `language`, its string tables and translation naming that
/// language, and sets `strings` in its string tables; "FileVersion" and
/// "ProductVersion" also set the numbers of the fixed record. A version
/// resource without string tables gets one, and a package without any gets a
/// new one. False with a one-line reason when the kept resource is malformed,
/// a version text does not begin with a number, or the resource would pass
/// 65,535 bytes.
bool SetVersionStrings(std::vector<Resource>& resources, const std::vector<VersionString>& strings,
                       uint16_t language, std::string& error);

/// The strings of the first string table of the first readable version
/// resource of `resources`, and that resource's language; false when there is none.
bool ReadVersionStrings(const std::vector<Resource>& resources, uint16_t& language, std::vector<VersionString>& strings);

}  // namespace pack
