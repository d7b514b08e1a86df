// The tree lookups: by name, by position, the value, and the not-found markers
// that chain and are released by the next FindChild or GetNodeValue.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IniParser.h"
#include "IniTreeTools.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTREL_TEST_ASAN 1
#include <sanitizer/asan_interface.h>
#endif
#endif

namespace {

// Under AddressSanitizer a released node's memory stays poisoned in quarantine,
// so a test can see whether a lookup released it. Elsewhere only the values
// are checked; the native run catches leaks and double releases besides.
void ExpectReleased(const CIniNode* node, bool released, const char* what)
{
#ifdef OSTREL_TEST_ASAN
    EXPECT_EQ(__asan_address_is_poisoned(node) != 0, released) << what;
#else
    (void)node;
    (void)released;
    (void)what;
#endif
}

void ExpectEmptyMarker(const CIniNode* node)
{
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(IsNotFoundMarker(node));
    EXPECT_STREQ(node->m_strName.CStr(), "");
    EXPECT_EQ(node->m_strName.Length(), 0u);
    EXPECT_EQ(node->m_pParent, nullptr);
    EXPECT_EQ(node->m_pNextSibling, nullptr);
    EXPECT_EQ(node->m_pFirstChild, nullptr);
    EXPECT_EQ(node->m_nChildCount, 0);
}

class IniLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ParseIniText(m_root,
                     "[Setting]\r\nSrcFile=Ostrel.exe\r\nDesFile=..\\Pkg.exe\r\nRunFile=Setup\\Lumbra.exe\r\n"
                     "[AddFile]\r\n0=..\\Setup.zip\r\n0=..\\Tevona.zip\r\n"
                     "[Basic]\r\nProName=Pkg.exe\r\n");
    }
    void TearDown() override { ReleaseTree(m_root); }

    CIniNode m_root;
};

TEST_F(IniLookup, TheRunSequencePatternsOnTheShippedConfiguration)
{
    // Pattern 1: the loop bound.
    const int32_t count = FindChild(&m_root, "AddFile")->m_nChildCount;
    EXPECT_EQ(count, 2);
    // Pattern 2: each entry by position, with a fresh lookup of the section.
    std::vector<std::string> values;
    for (int32_t i = 0; i < count; ++i)
        values.push_back(GetNodeValue(ChildAt(FindChild(&m_root, "AddFile"), i)).CStr());
    EXPECT_EQ(values, (std::vector<std::string>{"..\\Setup.zip", "..\\Tevona.zip"}));
    // Pattern 3: the run file through two names.
    EXPECT_EQ(GetNodeValue(FindChild(FindChild(&m_root, "Setting"), "RunFile")), "Setup\\Lumbra.exe");
}

TEST_F(IniLookup, NamesArePositionsInFileOrderAndValuesAreFirstChildren)
{
    CIniNode* addFile = FindChild(&m_root, "AddFile");
    EXPECT_EQ(addFile, ChildAt(&m_root, 1));
    EXPECT_EQ(FindChild(addFile, "0"), ChildAt(addFile, 0));
    EXPECT_NE(ChildAt(addFile, 0), ChildAt(addFile, 1));
    EXPECT_EQ(ChildAt(addFile, 1)->m_strName, "0");
    // A section's value is its first key's name; a key's value its value.
    EXPECT_EQ(GetNodeValue(FindChild(&m_root, "Setting")), "SrcFile");
    EXPECT_EQ(GetNodeValue(FindChild(FindChild(&m_root, "Basic"), "ProName")), "Pkg.exe");
    // A value node has no children: it reads as its own text.
    EXPECT_EQ(GetNodeValue(ChildAt(ChildAt(addFile, 1), 0)), "..\\Tevona.zip");
    EXPECT_EQ(GetNodeValue(nullptr), "");
}

TEST_F(IniLookup, AMissedNameGivesAMarkerThatChainsAndIsReleased)
{
    // Case-sensitive and over the full length.
    for (const char* name : {"addfile", "AddFil", "AddFile2", ""}) {
        CIniNode* marker = FindChild(&m_root, name);
        ExpectEmptyMarker(marker);
        EXPECT_EQ(GetNodeValue(marker), "") << name;
        ExpectReleased(marker, true, name);
    }

    // A missing section: the chained lookup releases the first marker and makes
    // a second, which the value read releases.
    CIniNode* section = FindChild(&m_root, "Missing");
    ExpectEmptyMarker(section);
    CIniNode* key = FindChild(section, "RunFile");
    ExpectReleased(section, true, "chained FindChild");
    ExpectEmptyMarker(key);
    EXPECT_NE(key, &m_root);
    EXPECT_EQ(GetNodeValue(key), "");
    ExpectReleased(key, true, "GetNodeValue on a marker");

    // A missing key in a present section: the section is not released.
    CIniNode* setting = FindChild(&m_root, "Setting");
    EXPECT_EQ(GetNodeValue(FindChild(setting, "Nothing")), "");
    EXPECT_EQ(GetNodeValue(setting), "SrcFile");
}

TEST_F(IniLookup, ChildAtOutOfRangeGivesAMarkerAndNeverReleasesItsNode)
{
    CIniNode* addFile = FindChild(&m_root, "AddFile");
    for (int32_t index : {2, 3, -1, INT32_MIN, INT32_MAX}) {
        CIniNode* marker = ChildAt(addFile, index);
        ExpectEmptyMarker(marker);
        EXPECT_EQ(GetNodeValue(marker), "") << index;
        ExpectReleased(marker, true, "GetNodeValue on ChildAt's marker");
    }

    // The run's loop bound on a missing section keeps that marker: ChildAt and
    // reading m_nChildCount leave it allocated.
    CIniNode* missing = FindChild(&m_root, "NoSuchSection");
    EXPECT_EQ(missing->m_nChildCount, 0);
    CIniNode* inner = ChildAt(missing, 0);
    ExpectReleased(missing, false, "ChildAt on a marker");
    ExpectEmptyMarker(inner);
    EXPECT_EQ(GetNodeValue(inner), "");
    ExpectReleased(missing, false, "releasing ChildAt's marker");
    EXPECT_TRUE(IsNotFoundMarker(missing));
    ReleaseNode(missing);  // the run keeps it until it exits; the test does not
}

TEST(IniMarker, ParsedNodesNeverCarryTheMark)
{
    // Empty names everywhere: "[]" sections, "=" keys, "k=" values, and a line
    // feed where the mark would sit in a name's storage.
    CIniNode root;
    ParseIniText(root, "[]\r\n=\r\nk=\r\n\n\n\n\n=\n\n\n\n\r\n[]]\r\n");
    EXPECT_TRUE(test::IniTreeIsConsistent(root));
    EXPECT_EQ(test::DumpIniTree(root), "\"\"\n  \"\"\n    \"\"\n  \"k\"\n    \"\"\n  \"\"\n    \"\"\n\"\"\n  \"\"\n");
    EXPECT_FALSE(IsNotFoundMarker(&root));
    // A value read through an empty-named node is an ordinary empty string.
    NarrowString value = GetNodeValue(ChildAt(ChildAt(&root, 0), 0));
    EXPECT_EQ(value, "");
    ReleaseTree(root);

    // Name storage that once held text and now reads as empty is no marker
    // unless it starts with the four line feeds.
    CIniNode node;
    node.m_strName = "\n\n\nx";
    node.m_strName = "";
    EXPECT_FALSE(IsNotFoundMarker(&node));
    node.m_strName = "\n\n\n\n";
    EXPECT_FALSE(IsNotFoundMarker(&node));  // the length is not 0
    EXPECT_FALSE(IsNotFoundMarker(nullptr));
}

/// The shapes of tree that ReleaseTree is tried on.
enum class Shape {
    kChain,  // each node the only child of the one before
    kWide,   // every node on the root's list
    kComb,   // a spine of nodes, each with a child (the next on the spine) and a later sibling
};

/// Grows `count` new nodes below `root` in `shape`; all of them go into `nodes`.
void GrowTree(CIniNode& root, Shape shape, int count, std::vector<CIniNode*>& nodes)
{
    CIniNode* spine = &root;  // where the next node goes below
    for (int i = 0; i < count; ++i) {
        CIniNode* node = NewIniNode();
        bool sibling = shape == Shape::kComb && i % 2 == 1;
        CIniNode* parent = sibling ? spine->m_pParent : spine;
        node->m_pParent = parent;
        CIniNode** link = &parent->m_pFirstChild;
        while (*link != nullptr)
            link = &(*link)->m_pNextSibling;
        *link = node;
        ++parent->m_nChildCount;
        nodes.push_back(node);
        if (shape != Shape::kWide && !sibling)
            spine = node;
    }
}

TEST(IniRelease, ReleaseTreeReleasesEveryNodeAtAnyDepth)
{
    struct ReleaseCase {
        const char* what;
        Shape shape;
        int count;
    };
    // A chain this deep would overflow the stack of a recursive release.
    const ReleaseCase cases[] = {
        {"a chain of a million", Shape::kChain, 1000000},
        {"a thousand siblings", Shape::kWide, 1000},
        {"a comb of children and siblings", Shape::kComb, 1001},
    };
    for (const ReleaseCase& c : cases) {
        SCOPED_TRACE(c.what);
        CIniNode root;
        root.m_strName = "root";
        std::vector<CIniNode*> nodes;
        GrowTree(root, c.shape, c.count, nodes);
        ASSERT_TRUE(test::IniTreeIsConsistent(root));
        ReleaseTree(root);
        EXPECT_EQ(root.m_pFirstChild, nullptr);
        EXPECT_EQ(root.m_nChildCount, 0);
        EXPECT_EQ(root.m_strName, "");
        // Under AddressSanitizer each node shows released; the native run
        // reports any node left over as a leak.
        for (CIniNode* node : nodes)
            ExpectReleased(node, true, c.what);
    }
}

}  // namespace
