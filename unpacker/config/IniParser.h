#pragma once
// The configuration text parser: a byte-driven state machine that builds a
// CIniNode tree. It neither decodes nor converts the text; names and values are
// the bytes as they stand. In a double-byte code page the byte after a lead
// byte belongs to its character and is never structure: Big5's "設" (B3 5D)
// is no "]", Shift-JIS's "ー" (81 5B) no "[". A single-byte code page reads
// every byte by itself.

#include <stddef.h>
#include <stdint.h>

#include "IniNode.h"
#include "LeadBytes.h"

/// The stack of open nodes: growable storage over malloc/realloc, freed with the stack.
class CIniNodeStack {
public:
    CIniNodeStack() = default;
    CIniNodeStack(const CIniNodeStack&) = delete;
    CIniNodeStack& operator=(const CIniNodeStack&) = delete;
    ~CIniNodeStack() { free(m_pItems); }

    /// Puts `node` on top; ends the process when memory runs out.
    void Push(CIniNode* node);
    /// Removes entries from the top until at most `count` remain.
    void PopTo(size_t count);
    /// The top entry; the stack is never empty while a parse runs.
    CIniNode* Top() const { return m_pItems[m_nCount - 1]; }
    /// Number of entries.
    size_t Count() const { return m_nCount; }

private:
    CIniNode** m_pItems = nullptr;
    size_t m_nCount = 0;
    size_t m_nCapacity = 0;
};

/// The state of one parse; lives only while ParseIniText runs.
struct CIniParser {
    /// What the parser is collecting.
    enum State : int32_t { Start, InWord, InValue, Idle };

    /// Size of the token buffer, terminator included.
    static constexpr int32_t kTokenBufferSize = 260;

    /// A parser with an empty token in state Start whose stack holds `root`
    /// alone, reading text whose double-byte characters begin with `leadBytes`
    /// (null for a single-byte code page).
    CIniParser(CIniNode& root, const LeadBytes* leadBytes);

    /// Classifies each byte of the zero-terminated `text` and acts on it, then ends the last line.
    void Parse(const char* text);

    /// Stores `byte` at the token's end (see the token limit in the source).
    void AppendByte(char byte);
    /// Zeroes the token's bytes and sets its length to 0.
    void DiscardToken();
    /// Makes a node named by the token, counted as a child of the stack top; discards the token.
    CIniNode* NewNode();
    /// Appends `node` at the end of the stack top's child list.
    void AttachNode(CIniNode* node);
    /// "=" outside a value: a key node from the token, pushed; the value follows.
    void OnEquals();
    /// A separating space: ends a word in InWord; always discards the token.
    void OnSeparator();
    /// CR, and once after the last byte: ends a word or value.
    void OnLineEnd();
    /// "[": climbs one section level, pops to it and discards the token.
    void OnOpenBracket();
    /// "]": nests one level deeper with a section node named by the token.
    void OnCloseBracket();

    /// The bytes collected since the last node was made or the token was discarded, zero-padded.
    char m_szToken[kTokenBufferSize] = {};
    /// Number of bytes in the token.
    int32_t m_nTokenLen = 0;
    /// The current state.
    State m_nState = Start;
    /// Number of stack entries that make up the open section path; at least 1.
    int32_t m_nDepth = 1;
    /// Bottom entry the root; the top receives the next node made.
    CIniNodeStack m_stack;
    /// The code page's lead bytes, or null when every character is one byte.
    const LeadBytes* m_pLeadBytes;
};

/// Resets `root` to an empty node and builds the tree of the zero-terminated `text`
/// under it (null reads as the empty text). `leadBytes` names the lead bytes of
/// the text's double-byte code page; null reads every byte by itself.
void ParseIniText(CIniNode& root, const char* text, const LeadBytes* leadBytes = nullptr);
