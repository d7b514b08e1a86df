#pragma once
// The configuration tree: named nodes in child lists, and the lookups on it.
//
// Lookups never yield a null pointer. A lookup that finds nothing hands back a
// fresh not-found marker, an empty heap node that can be queried like any other
// one, so lookups chain without a test between the steps; the next FindChild or
// GetNodeValue applied to a marker releases it.

#include <stdint.h>

#include "LeanString.h"

/// One node of the configuration tree: a section, key, value or bare word.
struct CIniNode {
    /// The node's text; empty for the root and for markers.
    NarrowString m_strName;
    /// The node that was the parser's stack top when this node was made; null for the root.
    CIniNode* m_pParent = nullptr;
    /// The next node in the parent's child list, or null for the last one.
    CIniNode* m_pNextSibling = nullptr;
    /// The first node of this node's child list, or null.
    CIniNode* m_pFirstChild = nullptr;
    /// Number of nodes in the child list.
    int32_t m_nChildCount = 0;
};

/// A new, empty heap node (malloc and placement new); ends the process when memory runs out.
CIniNode* NewIniNode();

/// A new not-found marker: an empty heap node whose name storage carries the mark.
CIniNode* NewNotFoundMarker();

/// Whether `node` is a not-found marker; false for null.
bool IsNotFoundMarker(const CIniNode* node);

/// The first child of `node` (never null) named exactly `name`; otherwise a new
/// marker, and `node` itself is released when it is a marker.
CIniNode* FindChild(CIniNode* node, const NarrowString& name);

/// The child of `node` (never null) at zero-based `index`; a new marker when `index`
/// is negative or not below m_nChildCount. Never releases `node`.
CIniNode* ChildAt(CIniNode* node, int32_t index);

/// The first child's name when `node` has children, otherwise its own name; "" for
/// null, and for a marker, which is released.
NarrowString GetNodeValue(CIniNode* node);

/// Releases one heap node record and its name storage, leaving children and siblings alone; null is ignored.
void ReleaseNode(CIniNode* node);

/// Releases every node below `root` and leaves `root` empty, without recursion
/// (a crafted text can nest the tree deeply). The package keeps its tree until
/// it exits; the packing tool and the tests release theirs.
void ReleaseTree(CIniNode& root);
