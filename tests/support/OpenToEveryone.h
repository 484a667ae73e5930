// Windows tests: gives Everyone full control of a file or folder, as a place any user may
// write, for the checks that must refuse such places.
#pragma once

#include <windows.h>
#include <aclapi.h>

#include <string>

#include "platform/win32/Handles.h"

namespace kc::test {

// Adds an entry granting Everyone full control to APath's access list: ERROR_SUCCESS, or the
// first Windows error on the way.
inline DWORD OpenToEveryone(const std::wstring& APath)
{
    EXPLICIT_ACCESSW Access{};
    Access.grfAccessPermissions = GENERIC_ALL;
    Access.grfAccessMode = GRANT_ACCESS;
    Access.grfInheritance = NO_INHERITANCE;
    Access.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    Access.Trustee.ptstrName = const_cast<LPWSTR>(L"Everyone");
    PACL Old = nullptr;
    kclog::win32::UniqueLocalMemory<PACL> New;
    kclog::win32::UniqueLocalMemory<PSECURITY_DESCRIPTOR> Descriptor;
    DWORD Error = GetNamedSecurityInfoW(
        APath.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &Old, nullptr, Descriptor.put());
    if (Error == ERROR_SUCCESS)
        Error = SetEntriesInAclW(1, &Access, Old, New.put());
    if (Error == ERROR_SUCCESS)
        Error = SetNamedSecurityInfoW(const_cast<LPWSTR>(APath.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
            nullptr, nullptr, New.get(), nullptr);
    return Error;
}

} // namespace kc::test
