#include "RunningAccount.h"

#include <string.h>
#include <winternl.h>

// Not declared by the mingw-w64 headers of winternl.h; ntdll has exported them
// since Windows 2000, and the package imports nothing from advapi32.
extern "C" NTSTATUS NTAPI NtOpenProcessToken(HANDLE process, ACCESS_MASK access, PHANDLE token);
extern "C" NTSTATUS NTAPI NtQueryInformationToken(HANDLE token, TOKEN_INFORMATION_CLASS informationClass,
                                                  PVOID information, ULONG length, PULONG returned);
extern "C" NTSTATUS NTAPI NtQuerySecurityObject(HANDLE object, SECURITY_INFORMATION wanted,
                                                PSECURITY_DESCRIPTOR descriptor, ULONG length, PULONG needed);

namespace {

/// Room for a token's user or label, or a descriptor's owner, with its SID.
constexpr ULONG kRecordSize = 128;

/// Whether two well-formed SIDs are the same.
bool EqualSids(const SID& left, const SID& right)
{
    return left.SubAuthorityCount == right.SubAuthorityCount && memcmp(&left, &right, SidLength(left)) == 0;
}

/// The SID of the token record `information` (a TOKEN_USER or a
/// TOKEN_MANDATORY_LABEL, both a SID_AND_ATTRIBUTES), read from `token`;
/// null when it cannot be read. The system puts the SID inside the record.
const SID* QueryTokenSid(HANDLE token, TOKEN_INFORMATION_CLASS information, BYTE (&record)[kRecordSize])
{
    ULONG returned = 0;
    if (NtQueryInformationToken(token, information, record, kRecordSize, &returned) != 0)
        return nullptr;
    return static_cast<const SID*>(reinterpret_cast<const SID_AND_ATTRIBUTES*>(record)->Sid);
}

}  // namespace

const SID kLocalSystemSid = {SID_REVISION, 1, {SECURITY_NT_AUTHORITY}, {SECURITY_LOCAL_SYSTEM_RID}};

bool QueryRunningAccount(RunningAccount& account)
{
    account = {};
    HANDLE token = nullptr;
    if (NtOpenProcessToken(reinterpret_cast<HANDLE>(-1), TOKEN_QUERY, &token) != 0)
        return false;
    alignas(8) BYTE record[kRecordSize] = {};
    const SID* user = QueryTokenSid(token, TokenUser, record);
    if (user != nullptr) {
        memcpy(account.user.bytes, user, SidLength(*user));
        account.localSystem = EqualSids(*user, kLocalSystemSid);
        // Systems before Vista have no integrity levels, and no split tokens.
        const SID* label = QueryTokenSid(token, TokenIntegrityLevel, record);
        account.elevated = label != nullptr && label->SubAuthority[0] >= SECURITY_MANDATORY_HIGH_RID;
    }
    CloseHandle(token);
    return user != nullptr;
}

bool IsOwnedBy(HANDLE entry, const SID& owner)
{
    alignas(8) BYTE record[kRecordSize] = {};
    ULONG needed = 0;
    // A descriptor that the system hands out is self-relative: the owner is
    // an offset from its start, inside the record.
    if (NtQuerySecurityObject(entry, OWNER_SECURITY_INFORMATION, record, kRecordSize, &needed) != 0)
        return false;
    DWORD at = reinterpret_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(record)->Owner;
    return at != 0 && EqualSids(*reinterpret_cast<const SID*>(record + at), owner);
}
