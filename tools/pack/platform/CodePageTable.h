#pragma once
// The Linux tool's reading and writing of a Windows code page, character by
// character as MultiByteToWideChar and WideCharToMultiByte do. glibc's iconv
// supplies the characters, but its converters for 1255 and 1258 hold the
// last character back to compose it with a following mark, and its 949
// converter stumbles on some invalid pairs; so each byte and each double-byte
// pair is converted alone, once, into a table, and text is read from the
// table. Code page 65001 is UTF-8 and needs no table.

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "LeadBytes.h"

namespace pack {

/// A run of byte sequences that Windows widens otherwise than the system's
/// converter: `count` sequences from `sequence` (a byte, or a lead byte times
/// 256 plus a second byte) become the characters from `first` on.
struct CodePageOverride {
    uint16_t codePage;
    uint16_t sequence;
    uint16_t count;
    char16_t first;
};

/// Every code page's runs, from Windows' own tables (CodePageOverrides.cpp, generated).
extern const CodePageOverride kCodePageOverrides[];
extern const size_t kCodePageOverrideCount;
/// The characters that have two spellings and that Windows writes with
/// another one than the system's converter: each a run of one, `first` written as `sequence`.
extern const CodePageOverride kCodePageNarrowings[];
extern const size_t kCodePageNarrowingCount;

/// One code page as the Linux tool reads it.
class CodePageTable {
public:
    /// The table of `codePage`, made on first use and kept; null when this
    /// system cannot convert it.
    static const CodePageTable* Of(unsigned codePage);

    /// `bytes` as Windows widens them: a byte of a single-byte code page that
    /// it leaves undefined becomes the control character of the same value,
    /// and an undefined pair of a double-byte one, or a lead byte at the end,
    /// becomes the code page's default character. Never loses a character.
    std::u16string Widen(const std::string& bytes) const;

    /// `text` in the code page, in `bytes`; false when a character of it is
    /// not in the code page exactly (no best fit: "\uFF3C" is no "\\"),
    /// `bytes` then holding '?' in its place and `missing` the first such character.
    bool Narrow(const std::u16string& text, std::string& bytes, std::u16string& missing) const;

    /// The code page's number.
    unsigned Number() const { return m_number; }

private:
    CodePageTable() = default;
    /// Fills the tables from the system's converter and Windows' runs on top;
    /// false when the system has no converter.
    bool Build(unsigned codePage);
    /// Puts the runs of kCodePageOverrides for this code page into the tables.
    void ApplyOverrides();
    /// The single byte or pair that a run of kCodePageOverrides widens to `unit`; "" when none.
    std::string OverriddenBytesOf(char16_t unit) const;
    /// The character that `bytes` (one byte, or a lead byte and its second) stand for; 0 when none.
    char16_t CharacterOf(const std::string& bytes) const;

    unsigned m_number = 0;
    LeadBytes m_leadBytes = {};
    char16_t m_default = u'?';
    /// Each byte's character; for a lead byte unused.
    char16_t m_single[256] = {};
    /// Each pair's character, by lead byte * 256 + second byte; 0 when undefined.
    std::unique_ptr<char16_t[]> m_pairs;
};

}  // namespace pack
