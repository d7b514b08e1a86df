#pragma once
// Who the package runs as, and whose a folder is.

#include <windows.h>

/// Room for a token's user or label, or a descriptor's owner, with its SID.
constexpr ULONG kAccountRecordSize = 128;

/// What the package's token says about the account it runs under.
struct RunningAccount {
    DWORD integrityLevel;  ///< the token's mandatory level (SECURITY_MANDATORY_*_RID); 0 when it has none
    bool elevated;     ///< High integrity or above: other processes of the user run below it
    bool localSystem;  ///< the machine's own account, as deployment tools start installers
    const SID* user;   ///< the token's user, inside `record`; null when it cannot be read
    alignas(8) BYTE record[kAccountRecordSize];
};

/// What a run guards against the other processes of its user, who run below
/// it when it is elevated; an unelevated run works as any program of the user.
struct RunGuards {
    bool ownTemporaryFolder;    ///< the temporary folder must be the user's own
    bool localTemporaryFolder;  ///< the temporary folder must not lie on a network path or a remote device
    bool protectedWorkDirectory;  ///< the work directory gets its own descriptor (label High, protected DACL)
    bool heldLaunch;  ///< an ".exe" run file is started by the package, which hands its held folders over
};

/// The guards for a token of the mandatory level `integrityLevel` (0: a system
/// without levels) that is, or is not, the machine's own account. A token
/// with a level has a user (QueryRunningAccount reads the level only then).
RunGuards ChooseRunGuards(DWORD integrityLevel, bool localSystem);

/// Reads the running process's token into `account`; the user stays null, and
/// the account not elevated, when the token cannot be read.
void QueryRunningAccount(RunningAccount& account);

/// Whether the file or folder held by `entry` (opened with READ_CONTROL) is
/// owned by `owner`; false when its owner cannot be read.
bool IsOwnedBy(HANDLE entry, const SID& owner);

/// The owner of the file or folder held by `entry` (opened with READ_CONTROL),
/// inside `record`; null when it cannot be read.
const SID* QueryOwner(HANDLE entry, BYTE (&record)[kAccountRecordSize]);

/// Whether `owner` (null: not known) is one that the package's own runs give
/// what they make for `user`: `user` itself, the Administrators group (the
/// default owner of an elevated administrator's new files) or LocalSystem.
bool IsOwnOrAdministrative(const SID* owner, const SID& user);

/// The length in bytes of a well-formed `sid`.
inline DWORD SidLength(const SID& sid)
{
    return 8 + 4 * static_cast<DWORD>(sid.SubAuthorityCount);
}
