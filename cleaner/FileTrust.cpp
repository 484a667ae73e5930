#include "cleaner/FileTrust.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <mutex>
#include <vector>

#include "platform/win32/Handles.h"

namespace kc::cleaner {

using namespace kclog::win32;

namespace {

// Opens the path for its attributes only, links followed; folders open too.
UniqueFileHandle OpenForAttributes(const std::wstring& APath)
{
    return OpenFolder(APath, FILE_READ_ATTRIBUTES);
}

// Rights on the file itself and on its folder with which someone could change what runs.
constexpr DWORD NearRights = FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER |
    GENERIC_WRITE | GENERIC_ALL;
// Rights on a higher folder with which someone could move what lies below it aside, or
// put something of their own in its place: deleting it or its entries, and adding files
// and folders to it.
constexpr DWORD FarRights = DELETE | FILE_DELETE_CHILD | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | WRITE_DAC |
    WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
// The same on the drive's root, less adding: Windows lets every user create folders in
// C:\, and new entries there cannot take the place of the existing folders on the path.
constexpr DWORD RootRights = DELETE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;

std::wstring RightsText(DWORD AMask)
{
    static const std::pair<DWORD, const wchar_t*> Names[] = {
        {GENERIC_ALL, L"full control"},
        {GENERIC_WRITE, L"write"},
        {FILE_WRITE_DATA, L"write"},
        {FILE_APPEND_DATA, L"append"},
        {DELETE, L"delete"},
        {FILE_DELETE_CHILD, L"delete entries"},
        {WRITE_DAC, L"change permissions"},
        {WRITE_OWNER, L"take ownership"},
    };
    std::vector<std::wstring> Rights;
    for (const auto& [Bit, Name] : Names)
        if ((AMask & Bit) && std::find(Rights.begin(), Rights.end(), Name) == Rights.end())
            Rights.push_back(Name);
    std::wstring Text;
    for (std::size_t Index = 0; Index < Rights.size(); ++Index)
        Text += (Index == 0 ? L"" : Index + 1 == Rights.size() ? L" and " : L", ") + Rights[Index];
    return Text;
}

std::wstring AccountText(PSID ASid)
{
    if (!ASid)
        return L"nobody";
    wchar_t Name[256] = {}, Domain[256] = {};
    DWORD NameLength = 256, DomainLength = 256;
    SID_NAME_USE Use;
    std::wstring Text;
    if (LookupAccountSidW(nullptr, ASid, Name, &NameLength, Domain, &DomainLength, &Use))
        Text = Domain[0] ? std::wstring(Domain) + L"\\" + Name : std::wstring(Name);
    LPWSTR RawString = nullptr;
    if (ConvertSidToStringSidW(ASid, &RawString)) {
        const UniqueLocalMemory<LPWSTR> String(RawString);
        Text += Text.empty() ? String.get() : L" (" + std::wstring(String.get()) + L")";
    }
    return Text;
}

// The accounts whose rights on a file are no threat to the process.
class TTrustedAccounts {
public:
    TTrustedAccounts()
    {
        AddWellKnown(WinLocalSystemSid);
        AddWellKnown(WinBuiltinAdministratorsSid);
        PSID RawInstaller = nullptr;
        if (ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &RawInstaller)) {
            const UniqueLocalMemory<PSID> Installer(RawInstaller);
            Add(Installer.get());
        }
        HANDLE RawToken = nullptr;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &RawToken)) {
            const UniqueKernelHandle Token(RawToken);
            DWORD Size = 0;
            GetTokenInformation(Token.get(), TokenUser, nullptr, 0, &Size);
            std::vector<std::byte> Buffer(Size);
            if (Size && GetTokenInformation(Token.get(), TokenUser, Buffer.data(), Size, &Size))
                Add(reinterpret_cast<TOKEN_USER*>(Buffer.data())->User.Sid);
        }
    }

    bool Contains(PSID ASid) const
    {
        for (const auto& Sid : FSids)
            if (EqualSid(ASid, const_cast<std::byte*>(Sid.data())))
                return true;
        return false;
    }

private:
    void Add(PSID ASid)
    {
        const auto* Bytes = static_cast<const std::byte*>(ASid);
        FSids.emplace_back(Bytes, Bytes + GetLengthSid(ASid));
    }
    void AddWellKnown(WELL_KNOWN_SID_TYPE AType)
    {
        BYTE Buffer[SECURITY_MAX_SID_SIZE];
        DWORD Size = sizeof Buffer;
        if (CreateWellKnownSid(AType, nullptr, Buffer, &Size))
            Add(Buffer);
    }

    std::vector<std::vector<std::byte>> FSids;
};

// Why the object's owner or access list lets an untrusted account use ADangerous rights on
// it; kind None when neither does.
TRefusal ObjectProblem(const std::wstring& AObject, DWORD ADangerous, const TTrustedAccounts& ATrusted)
{
    const auto Others = [](std::wstring ADetail) {
        return TRefusal{TRefusalKind::OthersMayChange, std::move(ADetail)};
    };
    PSID Owner = nullptr;
    PACL Dacl = nullptr;
    UniqueLocalMemory<PSECURITY_DESCRIPTOR> Descriptor;
    const DWORD Status = GetNamedSecurityInfoW(AObject.c_str(), SE_FILE_OBJECT,
        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &Owner, nullptr, &Dacl, nullptr, Descriptor.put());
    if (Status != ERROR_SUCCESS)
        return {TRefusalKind::Unverifiable,
            L"the permissions of " + AObject + L" cannot be read (error " + std::to_wstring(Status) + L")"};
    if (!Owner || !ATrusted.Contains(Owner))
        return {TRefusalKind::Owner, AObject + L" is owned by " + AccountText(Owner)};
    if (!Dacl)
        return Others(AObject + L" has no access list: everyone has full control");
    for (DWORD Index = 0; Index < Dacl->AceCount; ++Index) {
        ACE_HEADER* Header = nullptr;
        if (!GetAce(Dacl, Index, reinterpret_cast<void**>(&Header)))
            return {TRefusalKind::Unverifiable, L"the access list of " + AObject + L" cannot be read"};
        if (Header->AceFlags & INHERIT_ONLY_ACE)
            continue; // applies only to what is created below, not to the object itself
        switch (Header->AceType) {
        case ACCESS_ALLOWED_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
            auto* Ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(Header);
            const PSID Sid = &Ace->SidStart;
            if ((Ace->Mask & ADangerous) && !ATrusted.Contains(Sid))
                return Others(AccountText(Sid) + L" may " + RightsText(Ace->Mask & ADangerous) + L" of " + AObject);
            break;
        }
        case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE: {
            // Object entries do not occur on files; one that grants such rights is not trusted
            // without reading whom it names.
            auto* Ace = reinterpret_cast<ACCESS_ALLOWED_OBJECT_ACE*>(Header);
            if (Ace->Mask & ADangerous)
                return Others(L"an object entry of the access list of " + AObject + L" grants " +
                    RightsText(Ace->Mask & ADangerous));
            break;
        }
        default: break; // denials and audit entries give nobody anything
        }
    }
    return {};
}

} // namespace

std::wstring FolderWriteProblem(const std::wstring& AFolder)
{
    return ObjectProblem(AFolder, NearRights | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY, TTrustedAccounts()).Detail;
}

std::size_t RootLength(const std::wstring& APath)
{
    if (APath.size() >= 3 && APath[1] == L':' && APath[2] == L'\\')
        return 3;
    if (APath.starts_with(L"\\\\")) {
        const std::size_t Server = APath.find(L'\\', 2);
        if (Server == std::wstring::npos)
            return 0;
        const std::size_t Share = APath.find(L'\\', Server + 1);
        return Share == std::wstring::npos ? 0 : Share + 1;
    }
    return 0;
}

namespace {

std::wstring Key(const std::wstring& APath)
{
    std::wstring Upper = APath;
    for (wchar_t& C : Upper)
        C = static_cast<wchar_t>(std::towupper(C));
    return Upper;
}

// The identities the search recorded. The search records them on the window's thread while
// the results page's worker reads them (FoundFileRefusal), so every use holds the lock.
std::map<std::wstring, TFileIdentity>& Identities()
{
    static std::map<std::wstring, TFileIdentity> Map;
    return Map;
}

std::mutex& IdentitiesLock()
{
    static std::mutex Lock;
    return Lock;
}

} // namespace

bool FileExistsFollowingLinks(const std::wstring& APath)
{
    const UniqueFileHandle Handle = OpenForAttributes(APath);
    if (!Handle) {
        // A file others hold open without sharing, or that we may not even look at, is
        // still there: only a path that leads nowhere counts as missing.
        const DWORD Error = GetLastError();
        if (Error != ERROR_ACCESS_DENIED && Error != ERROR_SHARING_VIOLATION)
            return false;
        const DWORD Attributes = GetFileAttributesW(APath.c_str());
        return Attributes != INVALID_FILE_ATTRIBUTES && !(Attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    BY_HANDLE_FILE_INFORMATION Information{};
    return GetFileInformationByHandle(Handle.get(), &Information) &&
        !(Information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<TFileIdentity> ReadFileIdentity(const std::wstring& APath)
{
    const UniqueFileHandle Handle = OpenForAttributes(APath);
    BY_HANDLE_FILE_INFORMATION Information{};
    if (!Handle || !GetFileInformationByHandle(Handle.get(), &Information))
        return std::nullopt;
    return TFileIdentity{Information.dwVolumeSerialNumber,
        (std::uint64_t(Information.nFileIndexHigh) << 32) | Information.nFileIndexLow};
}

TRefusal FileTrustRefusal(const std::wstring& APath)
{
    // What lies on another machine is changed by whoever runs it, whatever the share's
    // permissions say here.
    const bool DevicePath = APath.starts_with(L"\\\\?\\") || APath.starts_with(L"\\\\.\\");
    if ((APath.starts_with(L"\\\\") && !DevicePath) || APath.starts_with(L"\\\\?\\UNC\\"))
        return {TRefusalKind::NetworkVolume, APath + L" is on a network share"};
    const std::size_t Root = RootLength(APath);
    if (Root == 0)
        return {TRefusalKind::Unverifiable, L"the path " + APath + L" has no drive or share to start from"};
    if (const UINT Type = GetDriveTypeW(APath.substr(0, Root).c_str()); Type == DRIVE_REMOTE)
        return {TRefusalKind::NetworkVolume, APath + L" is on a network drive"};
    const TTrustedAccounts Trusted;
    std::wstring Object = APath;
    for (int Level = 0;; ++Level) {
        // The file and its folder, then every folder further up, the root included.
        const DWORD Dangerous = Level < 2 ? NearRights : Object.size() <= Root ? RootRights : FarRights;
        if (TRefusal Problem = ObjectProblem(Object, Dangerous, Trusted); Problem.Refused())
            return Problem;
        if (Object.size() <= Root)
            return {};
        std::size_t Slash = Object.find_last_of(L'\\');
        while (Slash != std::wstring::npos && Slash + 1 > Root && Slash + 1 == Object.size())
            Slash = Object.find_last_of(L'\\', Slash - 1); // a trailing separator
        Object = Slash == std::wstring::npos || Slash + 1 <= Root ? APath.substr(0, Root) : Object.substr(0, Slash);
    }
}

std::wstring UntrustedReason(const std::wstring& APath)
{
    return FileTrustRefusal(APath).Detail;
}

void TFoundFileIdentities::Remember(const std::wstring& APath)
{
    const auto Identity = ReadFileIdentity(APath);
    const std::lock_guard Hold(IdentitiesLock());
    if (Identity)
        Identities()[Key(APath)] = *Identity;
    else
        Identities().erase(Key(APath));
}

std::wstring TFoundFileIdentities::ChangedReason(const std::wstring& APath)
{
    std::optional<TFileIdentity> Known;
    {
        const std::lock_guard Hold(IdentitiesLock());
        if (const auto Found = Identities().find(Key(APath)); Found != Identities().end())
            Known = Found->second;
    }
    if (!Known)
        return L"the search could not identify " + APath;
    const auto Now = ReadFileIdentity(APath);
    if (!Now)
        return APath + L" cannot be opened any more";
    if (!(*Now == *Known))
        return APath + L" is no longer the file the search found";
    return {};
}

std::optional<TFileIdentity> TFoundFileIdentities::Recorded(const std::wstring& APath)
{
    const auto Known = Identities().find(Key(APath));
    if (Known == Identities().end())
        return std::nullopt;
    return Known->second;
}

void TFoundFileIdentities::Clear()
{
    const std::lock_guard Hold(IdentitiesLock());
    Identities().clear();
}

TRefusal FoundFileRefusal(const std::wstring& APath)
{
    if (std::wstring Changed = TFoundFileIdentities::ChangedReason(APath); !Changed.empty())
        return {TRefusalKind::Changed, std::move(Changed)};
    return FileTrustRefusal(APath);
}

} // namespace kc::cleaner
