#pragma once
// Reading the configuration file into a tree: the Windows half of the reader.

#include <windows.h>

#include "IniNode.h"
#include "LeadBytes.h"

/// Fills `table` with the lead bytes of the system's ANSI code page (CP_ACP),
/// the code page in which the package reads its configuration; none when it
/// is a single-byte one.
void ReadAnsiLeadBytes(LeadBytes& table);

/// Parses the file at `path` into `root`, read in the system's ANSI code page
/// past a UTF-8 byte order mark at its start; a file that cannot be opened or sized
/// gives an empty tree, and when no text buffer can be had `root` stays as it was.
void LoadIniFile(CIniNode& root, const wchar_t* path);

/// Parses the whole of the open `file` (read from its start) into `root`, in the
/// system's ANSI code page, as the path form does; an invalid handle gives an empty tree.
void LoadIniFile(CIniNode& root, HANDLE file);
