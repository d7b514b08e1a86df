// Fuzz target: ParseIniText on any bytes, then the run sequence's three lookup
// patterns, plus the out-of-range and chained lookups that make and release
// not-found markers. The tree is checked for consistency and released at the
// end, so the leak checker reports only real leaks.

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "IniParser.h"
#include "IniTreeTools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader's text is zero-terminated: a zero byte inside ends it.
    const std::string text(reinterpret_cast<const char*>(data), size);
    CIniNode root;
    ParseIniText(root, text.c_str());
    if (!test::IniTreeIsConsistent(root))
        __builtin_trap();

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
    return 0;
}
