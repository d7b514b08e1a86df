#pragma once
// Unpacking a zip archive into a directory.

#include <windows.h>

#include "EntryWriters.h"
#include "LeanString.h"

/// Unpacks every entry of the zip archive at `archivePath` below `destination`
/// (an empty destination means the archive's folder), with `writerThreads`
/// threads writing the files when the archive has kEntriesForWriters entries
/// or more (0: the calling thread writes them; kChooseWorkers: as many as
/// ChooseWorkers gives; the result is the same for any count). False, with nothing created, when the archive
/// cannot be opened or has no first entry; true otherwise, whatever became of
/// the entries. Every file is written and closed when it returns.
bool UnzipToDirectory(const WideString& archivePath, const WideString& destination,
                      unsigned writerThreads = kChooseWorkers);

/// Unpacks every entry of the zip archive that the open `archiveFile` holds
/// (readable; read from its start) below the held folder `destination`, each
/// folder and file made inside the folder above it and never through a link;
/// otherwise as the path form. The archive is that very file, never one
/// looked up by a name.
bool UnzipToDirectory(HANDLE archiveFile, HANDLE destination, unsigned writerThreads = kChooseWorkers);
