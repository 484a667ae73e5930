#include "FileWalk.h"

#include <windows.h>

#include <algorithm>
#include <tuple>

namespace kc::cleaner {

namespace {

// What makes a directory the same directory whatever name reaches it.
using TIdentity = std::tuple<DWORD, DWORD, DWORD>;

bool DirectoryIdentity(const std::wstring& APath, TIdentity& AIdentity)
{
    HANDLE Handle = CreateFileW(APath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (Handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION Info{};
    const bool Ok = GetFileInformationByHandle(Handle, &Info);
    CloseHandle(Handle);
    if (!Ok || (Info.nFileIndexHigh == 0 && Info.nFileIndexLow == 0))
        return false;
    AIdentity = {Info.dwVolumeSerialNumber, Info.nFileIndexHigh, Info.nFileIndexLow};
    return true;
}

// An open enumeration that closes itself.
class TFind {
public:
    explicit TFind(const std::wstring& APattern) { FHandle = FindFirstFileW(APattern.c_str(), &FData); }
    ~TFind()
    {
        if (FHandle != INVALID_HANDLE_VALUE)
            FindClose(FHandle);
    }
    TFind(const TFind&) = delete;
    TFind& operator=(const TFind&) = delete;

    bool Valid() const { return FHandle != INVALID_HANDLE_VALUE; }
    bool Next() { return FindNextFileW(FHandle, &FData) != FALSE; }
    const WIN32_FIND_DATAW& Data() const { return FData; }

private:
    HANDLE FHandle = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW FData{};
};

class TWalk {
public:
    TWalk(std::vector<std::wstring>& AList, const std::wstring& AName, const TFileWalkHooks& AHooks)
        : FList(AList), FName(AName), FHooks(AHooks) {}

    void Folder(const std::wstring& AFolder)
    {
        const std::wstring Base = !AFolder.empty() && AFolder.back() == L'\\' ? AFolder : AFolder + L'\\';
        Pump();
        if (Stopped())
            return;

        // A directory already on the current path is a loop through a link: do not enter.
        TIdentity Identity;
        const bool Known = DirectoryIdentity(Base, Identity);
        if (Known && std::find(FPath.begin(), FPath.end(), Identity) != FPath.end())
            return;
        if (Known)
            FPath.push_back(Identity);
        Walk(Base);
        if (Known)
            FPath.pop_back();
    }

private:
    void Walk(const std::wstring& ABase)
    {
        // File pass: the name itself, matched by the file system (without regard to case).
        {
            TFind Find(ABase + FName);
            for (bool More = Find.Valid(); More; More = Find.Next()) {
                if (Find.Data().dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    continue;
                if (Stopped())
                    return;
                FList.push_back(ABase + Find.Data().cFileName);
                Pump();
            }
        }
        // Folder pass: every visible, non-system sub-folder.
        TFind Find(ABase + L"*.*");
        for (bool More = Find.Valid(); More; More = Find.Next()) {
            const WIN32_FIND_DATAW& Entry = Find.Data();
            if (Entry.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
                continue;
            if (FHooks.ShowFolder)
                FHooks.ShowFolder(ABase);
            if (Stopped())
                return;
            const std::wstring Name = Entry.cFileName;
            if ((Entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && Name != L"." && Name != L"..")
                Folder(ABase + Name);
            Pump();
        }
    }

    void Pump()
    {
        if (FHooks.Pump)
            FHooks.Pump();
    }
    bool Stopped() { return FHooks.Stopped && FHooks.Stopped(); }

    std::vector<std::wstring>& FList;
    const std::wstring& FName;
    const TFileWalkHooks& FHooks;
    std::vector<TIdentity> FPath;
};

} // namespace

void SearchFileTree(std::vector<std::wstring>& AList, const std::wstring& AFolder, const std::wstring& AName,
                    const TFileWalkHooks& AHooks)
{
    TWalk(AList, AName, AHooks).Folder(AFolder);
}

} // namespace kc::cleaner
