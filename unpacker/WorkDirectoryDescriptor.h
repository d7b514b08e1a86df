#pragma once
// The security descriptor of the work directory of an elevated package.
//
// Below the user's temporary folder, everything inherits that folder's
// permissions, which let every process of the user write there: a file the
// package writes could be rewritten before the elevated run file reads it.
// The elevated package therefore makes its work directory with a descriptor
// of its own, which everything below it inherits:
// - a mandatory label High, no write up, inherited by files and folders: no
//   process below High integrity writes, adds, deletes or renames anything;
// - a protected DACL (nothing inherited from above): SYSTEM and
//   Administrators full control, the user read and execute;
// - OWNER RIGHTS limited to read control, so that the owner's implicit right
//   to change the permissions gives nothing.

#include <windows.h>

/// A descriptor and the two ACLs it points to.
struct WorkDirectoryDescriptor {
    SECURITY_DESCRIPTOR descriptor;
    alignas(4) BYTE dacl[256];
    alignas(4) BYTE sacl[32];
};

/// Fills `out` with the work directory's descriptor for the user `user` and
/// returns it, ready to pass to a creation; `out` must outlive that call.
PSECURITY_DESCRIPTOR BuildWorkDirectoryDescriptor(WorkDirectoryDescriptor& out, const SID& user);
