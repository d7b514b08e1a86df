#pragma once
// Who the package runs as, and whose a folder is.

#include <windows.h>

/// What the package's token says about the account it runs under.
struct RunningAccount {
    bool elevated;     ///< High integrity or above: other processes of the user run below it
    bool localSystem;  ///< the machine's own account, as deployment tools start installers
    union {
        SID sid;
        BYTE bytes[SECURITY_MAX_SID_SIZE];
    } user;            ///< the token's user
};

/// The machine's own account, S-1-5-18.
extern const SID kLocalSystemSid;

/// Reads the running process's token into `account`; false, with `account`
/// not elevated, when its user cannot be read.
bool QueryRunningAccount(RunningAccount& account);

/// Whether the file or folder held by `entry` (opened with READ_CONTROL) is
/// owned by `owner`; false when its owner cannot be read.
bool IsOwnedBy(HANDLE entry, const SID& owner);

/// The length in bytes of a well-formed `sid`.
inline DWORD SidLength(const SID& sid)
{
    return 8 + 4 * static_cast<DWORD>(sid.SubAuthorityCount);
}
