#pragma once
// Reading the configuration file into a tree: the Windows half of the reader.

#include <windows.h>

#include "IniNode.h"

/// Parses the file at `path` into `root`; a file that cannot be opened or sized
/// gives an empty tree, and when no text buffer can be had `root` stays as it was.
void LoadIniFile(CIniNode& root, const wchar_t* path);

/// Parses the whole of the open `file` (read from its start) into `root`, as
/// the path form does; an invalid handle gives an empty tree.
void LoadIniFile(CIniNode& root, HANDLE file);
