#pragma once
// Setting one key of a profile text (sections in brackets, key=value lines),
// the way the system's profile writer does, as an edit of the text in place.
// Free of Windows, so that it builds natively for the sanitizers.

#include <stddef.h>

#include "LeadBytes.h"
#include "LeanString.h"

/// The change to a text: `removed` bytes at `offset` give way to `inserted`.
struct ProfileEdit {
    size_t offset = 0;
    size_t removed = 0;
    NarrowString inserted;
};

/// The change that sets `key` to `value` in `section` of the profile `text`
/// (`length` bytes; lines end in LF or CR LF; a UTF-8 byte order mark at its
/// start is not part of the first line). Section and key names are
/// matched without regard to the case of A to Z and to the spaces and tabs
/// around them. The first such key line of the first such section is
/// rewritten as "key=value"; a section without the key gets the line after its
/// last non-blank line; a text without the section gets "[section]" and the
/// line at its end. New lines end in CR LF, and a last line without an ending
/// gets one before anything is added after it.
ProfileEdit SetProfileKey(const char* text, size_t length, const char* section, const char* key, const char* value);

/// Replaces with '?' each byte of the `length` bytes at `value` that the
/// package's configuration reader takes for structure inside a value: "[" and
/// "]" (they open and nest sections everywhere, values included), CR (ends the
/// line), LF (ends it for the system's profile functions) and zero (ends the
/// text). Characters go by `leadBytes`: a double-byte character is text as a
/// whole, whatever its second byte, and stays as it is (the text comes from
/// the system's conversion, whose second bytes are never CR, LF or zero).
/// Everything else, "=", spaces and TABs included, is text inside a value.
void ReplaceStructureBytes(char* value, size_t length, const LeadBytes& leadBytes);
