#pragma once
// Wide and narrow strings with value semantics over the C heap.
//
// The product's own string type: the C++ runtime's strings would bring their
// exception and locale machinery into every executable and multiply the size of
// the stub. Copies are deep; a moved-from string is empty. Running out of memory
// ends the process (see OutOfMemory.h), as nothing could go on without the text.

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "OutOfMemory.h"

template <typename Char>
class BasicString {
public:
    /// An empty string; it owns no storage until something is appended.
    BasicString() = default;

    /// A copy of the zero-terminated text; a null pointer gives the empty string.
    BasicString(const Char* text) { Append(text); }

    /// A copy of `length` characters at `text`, which may hold zeros.
    BasicString(const Char* text, size_t length) { Append(text, length); }

    /// A deep copy.
    BasicString(const BasicString& other) { Append(other.m_pData, other.m_nLength); }

    /// Takes the other string's storage and leaves it empty.
    BasicString(BasicString&& other) noexcept
        : m_pData(other.m_pData), m_nLength(other.m_nLength), m_nCapacity(other.m_nCapacity)
    {
        other.m_pData = nullptr;
        other.m_nLength = other.m_nCapacity = 0;
    }

    /// Replaces the contents with those of `other` (copied or moved in by the caller).
    BasicString& operator=(BasicString other) noexcept
    {
        Swap(other);
        return *this;
    }

    /// Replaces the contents with a copy of the zero-terminated text.
    BasicString& operator=(const Char* text)
    {
        m_nLength = 0;
        Append(text);
        return *this;
    }

    ~BasicString() { free(m_pData); }

    /// Exchanges the contents of two strings without copying.
    void Swap(BasicString& other) noexcept
    {
        Char* data = m_pData;
        size_t length = m_nLength, capacity = m_nCapacity;
        m_pData = other.m_pData;
        m_nLength = other.m_nLength;
        m_nCapacity = other.m_nCapacity;
        other.m_pData = data;
        other.m_nLength = length;
        other.m_nCapacity = capacity;
    }

    /// Number of characters, terminator excluded.
    size_t Length() const { return m_nLength; }

    /// Whether the string holds no characters.
    bool IsEmpty() const { return m_nLength == 0; }

    /// The zero-terminated text. An empty string always reads as "", whatever
    /// its storage holds (a configuration node uses that storage as a mark).
    const Char* CStr() const
    {
        static const Char kEmpty[1] = {};
        return m_nLength != 0 ? m_pData : kEmpty;
    }

    /// The character at `index`, which must be below Length().
    Char operator[](size_t index) const { return m_pData[index]; }

    /// Number of characters the storage holds without growing, terminator excluded.
    size_t Capacity() const { return m_nCapacity; }

    /// The raw storage, Capacity() + 1 characters, or null when none is owned yet.
    /// Past the text's terminator it holds whatever was written there.
    const Char* Storage() const { return m_pData; }

    /// Writable storage for at least `capacity` characters plus a terminator, for a
    /// Windows call to fill; SetLength() then says how much of it is the text.
    Char* Buffer(size_t capacity)
    {
        Reserve(capacity);
        return m_pData;
    }

    /// Makes the first `length` characters of the storage the text (at most Capacity()).
    void SetLength(size_t length)
    {
        if (length > m_nCapacity)
            length = m_nCapacity;
        m_nLength = length;
        if (m_pData != nullptr)
            m_pData[length] = 0;
    }

    /// Length of the zero-terminated text in the storage, for a buffer a Windows call filled.
    void SetLengthFromTerminator()
    {
        size_t length = 0;
        while (length < m_nCapacity && m_pData[length] != 0)
            ++length;
        SetLength(length);
    }

    /// Appends `length` characters at `text`.
    BasicString& Append(const Char* text, size_t length)
    {
        if (length == 0)
            return *this;
        if (length > kMaxLength - m_nLength)
            OnOutOfMemory();
        // `text` may point into this string's own storage, which may move.
        uintptr_t address = reinterpret_cast<uintptr_t>(text);
        uintptr_t start = reinterpret_cast<uintptr_t>(m_pData);
        bool inside = m_pData != nullptr && address >= start && address - start <= m_nCapacity * sizeof(Char);
        size_t offset = inside ? (address - start) / sizeof(Char) : 0;
        Reserve(m_nLength + length);
        if (inside)
            text = m_pData + offset;
        memmove(m_pData + m_nLength, text, length * sizeof(Char));
        m_nLength += length;
        m_pData[m_nLength] = 0;
        return *this;
    }

    /// Appends the zero-terminated text; a null pointer appends nothing.
    BasicString& Append(const Char* text) { return Append(text, TextLength(text)); }

    /// Appends another string.
    BasicString& Append(const BasicString& other) { return Append(other.m_pData, other.m_nLength); }

    /// Appends one character.
    BasicString& Append(Char character) { return Append(&character, 1); }

    BasicString& operator+=(const Char* text) { return Append(text); }
    BasicString& operator+=(const BasicString& other) { return Append(other); }
    BasicString& operator+=(Char character) { return Append(character); }

    /// Whether both hold the same characters, compared one by one over the full length.
    bool Equals(const Char* text, size_t length) const
    {
        return m_nLength == length && (length == 0 || memcmp(m_pData, text, length * sizeof(Char)) == 0);
    }

    bool operator==(const BasicString& other) const { return Equals(other.m_pData, other.m_nLength); }
    bool operator!=(const BasicString& other) const { return !(*this == other); }
    bool operator==(const Char* text) const { return Equals(text, TextLength(text)); }
    bool operator!=(const Char* text) const { return !(*this == text); }

    /// Length of a zero-terminated text; 0 for a null pointer.
    static size_t TextLength(const Char* text)
    {
        size_t length = 0;
        if (text != nullptr)
            while (text[length] != 0)
                ++length;
        return length;
    }

private:
    static constexpr size_t kMaxLength = (static_cast<size_t>(-1) / sizeof(Char)) / 2;

    /// Grows the storage to hold `capacity` characters plus a terminator.
    void Reserve(size_t capacity)
    {
        if (capacity <= m_nCapacity && m_pData != nullptr)
            return;
        if (capacity > kMaxLength)
            OnOutOfMemory();
        size_t grown = m_nCapacity + m_nCapacity / 2;
        if (grown < capacity)
            grown = capacity;
        if (grown < 7)
            grown = 7;
        if (grown > kMaxLength)
            grown = kMaxLength;
        Char* data = static_cast<Char*>(realloc(m_pData, (grown + 1) * sizeof(Char)));
        if (data == nullptr)
            OnOutOfMemory();
        if (m_pData == nullptr)
            data[0] = 0;
        m_pData = data;
        m_nCapacity = grown;
    }

    Char* m_pData = nullptr;
    size_t m_nLength = 0;
    size_t m_nCapacity = 0;
};

/// UTF-16 text for every path and name handed to Windows.
using WideString = BasicString<wchar_t>;

/// Undecoded bytes: configuration text as the file holds it.
using NarrowString = BasicString<char>;
