#pragma once
// Test and fuzz helpers for configuration trees: a canonical text dump, a
// consistency check and a release of a whole tree. The product never releases
// its tree (it lives until the process ends); tests and the fuzz target do, so
// that the leak checker sees only real leaks.

#include <string>

#include "IniNode.h"

namespace test {

/// The configuration a package ships, with CR LF lines.
extern const char kShippedConfig[];

/// DumpIniTree of the shipped configuration.
extern const char kShippedTree[];

/// One node a line, two spaces of indent per level below the root (which is not
/// shown), the name in double quotes with \\, \", \t, \r, \n and \xNN escapes.
/// A line ends in " !count=N" when the child count differs from the list length,
/// " !parent" when the node's parent is not its list's owner, " !marker" when
/// the node carries the not-found mark.
std::string DumpIniTree(const CIniNode& root);

/// Whether every child count matches its list, every parent pointer its list's
/// owner, and no node carries the not-found mark (iterative: any depth).
bool IniTreeIsConsistent(const CIniNode& root);

}  // namespace test
