#pragma once
// Comparing file-name texts without regard to the case of A to Z only.

/// Whether two zero-terminated texts are equal when the letters A to Z are
/// folded to a to z; every other character must match exactly.
bool EqualsIgnoringAsciiCase(const wchar_t* left, const wchar_t* right);
