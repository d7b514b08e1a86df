#include "WorkDirectoryDescriptor.h"

#include <stddef.h>
#include <string.h>

#include "RunningAccount.h"

namespace {

const SID kOwnerRights = {SID_REVISION, 1, {SECURITY_CREATOR_SID_AUTHORITY}, {SECURITY_CREATOR_OWNER_RIGHTS_RID}};
const SID kHighLabel = {SID_REVISION, 1, {SECURITY_MANDATORY_LABEL_AUTHORITY}, {SECURITY_MANDATORY_HIGH_RID}};

const SID kLocalSystem = {SID_REVISION, 1, {SECURITY_NT_AUTHORITY}, {SECURITY_LOCAL_SYSTEM_RID}};

/// S-1-5-32-544, the local Administrators group: two sub-authorities.
const struct {
    SID sid;
    DWORD rest;
} kAdministrators = {{SID_REVISION, 2, {SECURITY_NT_AUTHORITY}, {SECURITY_BUILTIN_DOMAIN_RID}},
                     DOMAIN_ALIAS_RID_ADMINS};

/// Inherited by files and folders below, at every depth.
constexpr BYTE kInherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

/// Starts an empty ACL at `acl`.
ACL* EmptyAcl(BYTE* acl)
{
    auto* header = reinterpret_cast<ACL*>(acl);
    header->AclRevision = ACL_REVISION;
    header->AclSize = sizeof(ACL);
    return header;
}

/// Appends an inherited ACE of `type` granting `mask` to `sid`. An allowed
/// ACE and a mandatory label ACE have the same layout: header, mask, SID.
void AddAce(ACL* acl, BYTE type, ACCESS_MASK mask, const SID& sid)
{
    auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(reinterpret_cast<BYTE*>(acl) + acl->AclSize);
    DWORD sidLength = SidLength(sid);
    ace->Header.AceType = type;
    ace->Header.AceFlags = kInherited;
    ace->Header.AceSize = static_cast<WORD>(offsetof(ACCESS_ALLOWED_ACE, SidStart) + sidLength);
    ace->Mask = mask;
    memcpy(&ace->SidStart, &sid, sidLength);
    acl->AclSize = static_cast<WORD>(acl->AclSize + ace->Header.AceSize);
    ++acl->AceCount;
}

}  // namespace

PSECURITY_DESCRIPTOR BuildWorkDirectoryDescriptor(WorkDirectoryDescriptor& out, const SID& user)
{
    out = {};
    ACL* dacl = EmptyAcl(out.dacl);
    AddAce(dacl, ACCESS_ALLOWED_ACE_TYPE, FILE_ALL_ACCESS, kLocalSystem);
    AddAce(dacl, ACCESS_ALLOWED_ACE_TYPE, FILE_ALL_ACCESS, kAdministrators.sid);
    AddAce(dacl, ACCESS_ALLOWED_ACE_TYPE, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, user);
    AddAce(dacl, ACCESS_ALLOWED_ACE_TYPE, READ_CONTROL, kOwnerRights);
    ACL* sacl = EmptyAcl(out.sacl);
    AddAce(sacl, SYSTEM_MANDATORY_LABEL_ACE_TYPE, SYSTEM_MANDATORY_LABEL_NO_WRITE_UP, kHighLabel);

    // An absolute descriptor: the system copies it when it makes the folder.
    out.descriptor.Revision = SECURITY_DESCRIPTOR_REVISION;
    out.descriptor.Control = SE_DACL_PRESENT | SE_DACL_PROTECTED | SE_SACL_PRESENT;
    out.descriptor.Dacl = dacl;
    out.descriptor.Sacl = sacl;
    return &out.descriptor;
}
