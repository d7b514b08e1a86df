/*
 * Compares zero-terminated wide texts character by character, folding only A to Z to lower case.
 */
#include "AsciiCase.h"

namespace {

wchar_t FoldAscii(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

}  // namespace

bool EqualsIgnoringAsciiCase(const wchar_t* left, const wchar_t* right)
{
    for (;; ++left, ++right) {
        if (FoldAscii(*left) != FoldAscii(*right))
            return false;
        // The terminators have already matched here, so a shorter text returns false at its zero
        // instead.
        if (*left == 0)
            return true;
    }
}
