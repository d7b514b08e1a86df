#include "RunningAccount.h"

#include <winternl.h>

// Not declared by the mingw-w64 headers of winternl.h; ntdll has exported them
// since Windows 2000, and the package imports nothing from advapi32.
extern "C" NTSTATUS NTAPI NtOpenProcessToken(HANDLE process, ACCESS_MASK access, PHANDLE token);
extern "C" NTSTATUS NTAPI NtQueryInformationToken(HANDLE token, TOKEN_INFORMATION_CLASS informationClass,
                                                  PVOID information, ULONG length, PULONG returned);
extern "C" NTSTATUS NTAPI NtQuerySecurityObject(HANDLE object, SECURITY_INFORMATION wanted,
                                                PSECURITY_DESCRIPTOR descriptor, ULONG length, PULONG needed);
extern "C" BOOLEAN NTAPI RtlEqualSid(const void* left, const void* right);

namespace {

/// The machine's own account, S-1-5-18.
const SID kLocalSystem = {SID_REVISION, 1, {SECURITY_NT_AUTHORITY}, {SECURITY_LOCAL_SYSTEM_RID}};

/// The Administrators group, S-1-5-32-544: a SID of two sub-authorities.
const struct {
    SID sid;
    DWORD second;
} kAdministrators = {{SID_REVISION, 2, {SECURITY_NT_AUTHORITY}, {SECURITY_BUILTIN_DOMAIN_RID}},
                     DOMAIN_ALIAS_RID_ADMINS};

/// The SID of the token record `information` (a TOKEN_USER or a
/// TOKEN_MANDATORY_LABEL, both a SID_AND_ATTRIBUTES) read from `token` into
/// `record`; null when it cannot be read. The system puts the SID inside the record.
const SID* QueryTokenSid(HANDLE token, TOKEN_INFORMATION_CLASS information, BYTE* record)
{
    ULONG returned = 0;
    if (NtQueryInformationToken(token, information, record, kAccountRecordSize, &returned) != 0)
        return nullptr;
    return static_cast<const SID*>(reinterpret_cast<const SID_AND_ATTRIBUTES*>(record)->Sid);
}

}  // namespace

void QueryRunningAccount(RunningAccount& account)
{
    account.integrityLevel = 0;
    account.elevated = account.localSystem = false;
    account.user = nullptr;
    HANDLE token = nullptr;
    if (NtOpenProcessToken(reinterpret_cast<HANDLE>(-1), TOKEN_QUERY, &token) != 0)
        return;
    account.user = QueryTokenSid(token, TokenUser, account.record);
    if (account.user != nullptr) {
        account.localSystem = RtlEqualSid(account.user, &kLocalSystem) != FALSE;
        // Systems before Vista have no integrity levels, and no split tokens.
        alignas(8) BYTE record[kAccountRecordSize];
        const SID* label = QueryTokenSid(token, TokenIntegrityLevel, record);
        account.integrityLevel = label != nullptr ? label->SubAuthority[0] : 0;
        account.elevated = account.integrityLevel >= SECURITY_MANDATORY_HIGH_RID;
    }
    CloseHandle(token);
}

RunGuards ChooseRunGuards(DWORD integrityLevel, bool localSystem)
{
    RunGuards guards = {};
    if (integrityLevel < SECURITY_MANDATORY_HIGH_RID)
        return guards;
    // The machine's account takes its temporary folder from the machine, not
    // from a user who could point it elsewhere.
    guards.ownTemporaryFolder = !localSystem;
    guards.localTemporaryFolder = true;
    guards.protectedWorkDirectory = true;
    guards.heldLaunch = true;
    return guards;
}

bool IsOwnedBy(HANDLE entry, const SID& owner)
{
    alignas(8) BYTE record[kAccountRecordSize];
    const SID* found = QueryOwner(entry, record);
    return found != nullptr && RtlEqualSid(found, &owner) != FALSE;
}

const SID* QueryOwner(HANDLE entry, BYTE (&record)[kAccountRecordSize])
{
    ULONG needed = 0;
    // A descriptor that the system hands out is self-relative: the owner is
    // an offset from its start, inside the record, which holds the header
    // and the longest SID there is.
    if (NtQuerySecurityObject(entry, OWNER_SECURITY_INFORMATION, record, kAccountRecordSize, &needed) != 0)
        return nullptr;
    DWORD at = reinterpret_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(record)->Owner;
    return at != 0 ? reinterpret_cast<const SID*>(record + at) : nullptr;
}

bool IsOwnOrAdministrative(const SID* owner, const SID& user)
{
    return owner != nullptr && (RtlEqualSid(owner, &user) != FALSE || RtlEqualSid(owner, &kLocalSystem) != FALSE ||
                                RtlEqualSid(owner, &kAdministrators.sid) != FALSE);
}
