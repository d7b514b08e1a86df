// Fuzz target: ParseIniText on any bytes, in a single-byte code page and in
// two double-byte ones (932, 950), then the run sequence's three lookup
// patterns, plus the out-of-range and chained lookups that make and release
// not-found markers. The tree is checked for consistency and released at the
// end, so the leak checker reports only real leaks.

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "IniParser.h"
#include "IniTreeTools.h"

namespace {

/// Parses `text` reading double-byte characters by `leadBytes` (null: none),
/// checks the tree, runs the lookups on it and returns its dump.
std::string ParseAndLookUp(const std::string& text, const LeadBytes* leadBytes)
{
    CIniNode root;
    ParseIniText(root, text.c_str(), leadBytes);
    if (!test::IniTreeIsConsistent(root))
        __builtin_trap();
    const std::string dump = test::DumpIniTree(root);

    // Pattern 1: the loop bound. The run keeps a missing section's marker; here
    // it is released so that only a lost marker shows as a leak.
    CIniNode* bound = FindChild(&root, "AddFile");
    const int32_t count = bound->m_nChildCount;
    if (IsNotFoundMarker(bound))
        ReleaseNode(bound);

    // Pattern 2, one position past the end too: ChildAt's markers are released
    // by GetNodeValue; ChildAt never releases a marker it is given.
    for (int32_t i = 0; i <= count; ++i) {
        CIniNode* section = FindChild(&root, "AddFile");
        NarrowString value = GetNodeValue(ChildAt(section, i));
        if (IsNotFoundMarker(section))
            ReleaseNode(section);
    }

    // Pattern 3, and the same through the names the text itself uses.
    NarrowString runFile = GetNodeValue(FindChild(FindChild(&root, "Setting"), "RunFile"));
    CIniNode* first = ChildAt(&root, 0);
    if (IsNotFoundMarker(first)) {
        ReleaseNode(first);
    } else {
        // The first child's first key, or its own name when it has no children.
        const NarrowString keyName = GetNodeValue(first);
        NarrowString value = GetNodeValue(FindChild(FindChild(&root, first->m_strName), keyName));
    }

    ReleaseTree(root);
    return dump;
}

/// Lead bytes of code page 932 (Shift-JIS) and of 950 (Big5).
LeadBytes Table(bool shiftJis)
{
    LeadBytes table = {};
    if (shiftJis) {
        AddLeadByteRange(table, 0x81, 0x9F);
        AddLeadByteRange(table, 0xE0, 0xFC);
    } else {
        AddLeadByteRange(table, 0x81, 0xFE);
    }
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader's text is zero-terminated: a zero byte inside ends it.
    const std::string text(reinterpret_cast<const char*>(data), size);
    static const LeadBytes shiftJis = Table(true), big5 = Table(false);
    const std::string singleByte = ParseAndLookUp(text, nullptr);
    const std::string japanese = ParseAndLookUp(text, &shiftJis);
    const std::string chinese = ParseAndLookUp(text, &big5);
    // Without a lead byte in the text, every code page reads it alike.
    bool leadByte = false;
    for (size_t i = 0; i < size && data[i] != 0; ++i)
        leadByte = leadByte || data[i] >= 0x81;
    if (!leadByte && (japanese != singleByte || chinese != singleByte))
        __builtin_trap();
    return 0;
}
