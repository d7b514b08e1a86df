#pragma once
// Reading the configuration file into a tree: the Windows half of the reader.

#include "IniNode.h"

/// Parses the file at `path` into `root`; a file that cannot be opened or sized
/// gives an empty tree, and when no text buffer can be had `root` stays as it was.
void LoadIniFile(CIniNode& root, const wchar_t* path);
