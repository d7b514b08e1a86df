#pragma once
// The few path texts the package needs, done on the text alone: the shell's
// helpers would bring their DLL into the elevated process, and with it the
// DLLs that it loads by name.

/// The last component of `path`, as the shell finds it: the text after the last
/// "\", "/" or ":" that something other than another separator follows.
const wchar_t* FindFileName(const wchar_t* path);

/// The extension of `path`'s last component: from its last "." up to the end,
/// or the terminating zero when there is none (a space or "\" after the dot ends it).
const wchar_t* FindExtension(const wchar_t* path);

/// Cuts `path` at FindExtension, in place.
void RemoveExtension(wchar_t* path);

/// The length of `path` without its last component and the separator before
/// it; a drive's root ("C:\") keeps its backslash. 0 when there is no separator.
unsigned FolderLength(const wchar_t* path, unsigned length);

/// Whether `path` names a place on another machine by its form: "\\server\...",
/// "\\?\UNC\..." or "\\.\UNC\..." (any case of "UNC").
bool IsNetworkPathForm(const wchar_t* path);
