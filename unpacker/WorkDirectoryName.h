#pragma once
// Which package base names may name a work directory.

/// Whether `baseName` names a directory of its own below the temporary path:
/// false for the empty name and names made only of dots and spaces, which
/// Windows resolves to the temporary directory itself or the folder above it.
bool IsUsableBaseName(const wchar_t* baseName);

/// Removes the dots and spaces at the end of `baseName`, as Windows does with
/// the last component of a path, so that the folder made by handle under that
/// name is the one that the work directory's path names; and replaces each
/// "%" with "_", since the shell reads "%NAME%" in the run file's path as a
/// variable of the user's environment and would start another file.
void MakeWorkDirectoryName(wchar_t* baseName);
