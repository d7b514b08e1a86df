#include "IniNode.h"

#include <new>

namespace {

// A marker's name has length 0 and therefore reads as "", but its storage starts
// with four line feeds. The parser never lets a line feed into a name, and a
// parsed node with an empty name owns no storage at all, so no tree node can
// carry the mark by accident.
const char kNotFoundMark[4] = {0x0A, 0x0A, 0x0A, 0x0A};

}  // namespace

CIniNode* NewIniNode()
{
    void* memory = malloc(sizeof(CIniNode));
    if (memory == nullptr)
        OnOutOfMemory();
    return new (memory) CIniNode();
}

CIniNode* NewNotFoundMarker()
{
    CIniNode* marker = NewIniNode();
    // Raw storage only: the length stays 0, so no terminator overwrites the mark.
    char* storage = marker->m_strName.Buffer(sizeof(kNotFoundMark));
    memcpy(storage, kNotFoundMark, sizeof(kNotFoundMark));
    return marker;
}

bool IsNotFoundMarker(const CIniNode* node)
{
    if (node == nullptr)
        return false;
    const NarrowString& name = node->m_strName;
    if (name.Length() != 0 || name.Capacity() < sizeof(kNotFoundMark))
        return false;
    const char* storage = name.Storage();
    // Byte by byte and stopping at the first difference: beyond a terminator the
    // storage of an ordinary empty string may never have been written.
    for (size_t i = 0; i < sizeof(kNotFoundMark); ++i) {
        if (storage[i] != kNotFoundMark[i])
            return false;
    }
    return true;
}

CIniNode* FindChild(CIniNode* node, const NarrowString& name)
{
    for (CIniNode* child = node->m_pFirstChild; child != nullptr; child = child->m_pNextSibling) {
        if (child->m_strName == name)
            return child;
    }
    // A marker has no children: this is a chained lookup through a missing node,
    // and the marker has served its purpose.
    if (IsNotFoundMarker(node))
        ReleaseNode(node);
    return NewNotFoundMarker();
}

CIniNode* ChildAt(CIniNode* node, int32_t index)
{
    // A negative position is out of range too: walking "below zero" would hand
    // back the first child, or null from an empty list.
    if (index < 0 || index >= node->m_nChildCount)
        return NewNotFoundMarker();
    CIniNode* child = node->m_pFirstChild;
    for (int32_t step = 0; step < index && child != nullptr; ++step)
        child = child->m_pNextSibling;
    // Only a list shorter than its count ends the walk early; the parser never makes one.
    return child != nullptr ? child : NewNotFoundMarker();
}

NarrowString GetNodeValue(CIniNode* node)
{
    if (node == nullptr)
        return NarrowString();
    if (node->m_pFirstChild != nullptr)
        return node->m_pFirstChild->m_strName;
    if (IsNotFoundMarker(node)) {
        ReleaseNode(node);
        return NarrowString();
    }
    return node->m_strName;
}

void ReleaseNode(CIniNode* node)
{
    if (node == nullptr)
        return;
    node->~CIniNode();
    free(node);
}

void ReleaseTree(CIniNode& root)
{
    // Read as a binary tree (first child left, next sibling right): a node with
    // a child is rotated below that child until the front node has none, and
    // is then released. No stack, and every node is visited a bounded number
    // of times.
    CIniNode* node = root.m_pFirstChild;
    while (node != nullptr) {
        CIniNode* child = node->m_pFirstChild;
        if (child != nullptr) {
            node->m_pFirstChild = child->m_pNextSibling;
            child->m_pNextSibling = node;
            node = child;
        } else {
            CIniNode* next = node->m_pNextSibling;
            ReleaseNode(node);
            node = next;
        }
    }
    root = CIniNode();
}
