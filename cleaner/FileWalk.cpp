#include "cleaner/FileWalk.h"

#include <windows.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "platform/win32/Handles.h"

namespace kc::cleaner {

using namespace kclog::win32;

namespace {

// What makes a directory the same directory whatever name reaches it.
using TIdentity = TFolderListings::TIdentity;

bool IdentityOfHandle(HANDLE AHandle, TIdentity& AIdentity)
{
    BY_HANDLE_FILE_INFORMATION Info{};
    if (!GetFileInformationByHandle(AHandle, &Info) || (Info.nFileIndexHigh == 0 && Info.nFileIndexLow == 0))
        return false;
    AIdentity = {Info.dwVolumeSerialNumber, Info.nFileIndexHigh, Info.nFileIndexLow};
    return true;
}

bool DirectoryIdentity(const std::wstring& APath, TIdentity& AIdentity)
{
    const UniqueFileHandle Handle = OpenFolder(APath, 0);
    return Handle && IdentityOfHandle(Handle.get(), AIdentity);
}

// What the walk makes of a sub-folder it is about to enter, opened as itself.
enum class TSubFolder {
    Plain,       // a folder: Identity tells which, when Known
    ReparsePoint // a link by now: not entered
};

TSubFolder SubFolderIdentity(const std::wstring& APath, bool& AKnown, TIdentity& AIdentity)
{
    AKnown = false;
    const UniqueFileHandle Handle = OpenItself(APath, 0);
    BY_HANDLE_FILE_INFORMATION Info{};
    if (!Handle || !GetFileInformationByHandle(Handle.get(), &Info))
        return TSubFolder::Plain; // the listing will find nothing either
    if (Info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return TSubFolder::ReparsePoint;
    if (Info.nFileIndexHigh != 0 || Info.nFileIndexLow != 0) {
        AKnown = true;
        AIdentity = {Info.dwVolumeSerialNumber, Info.nFileIndexHigh, Info.nFileIndexLow};
    }
    return TSubFolder::Plain;
}

// Entries a walk never enters or lists: links of every kind.
bool IsReparsePoint(std::uint32_t AAttributes)
{
    return (AAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// What every walk keeps: the folders it entered and how many, against its budget.
class TVisits {
public:
    explicit TVisits(std::size_t ABudget)
        : FBudget(ABudget)
    {
    }
    // Whether the walk may enter the folder: not when it entered the same directory
    // before, nor (and the walk is then cut short) when the budget is spent.
    bool Enter(bool AKnown, const TIdentity& AIdentity)
    {
        if (AKnown && FSeen.count(AIdentity))
            return false;
        if (FResult.Folders >= FBudget) {
            FResult.CutShort = true;
            return false;
        }
        ++FResult.Folders;
        if (AKnown)
            FSeen.insert(AIdentity);
        return true;
    }
    bool CutShort() const { return FResult.CutShort; }
    const TWalkResult& Result() const { return FResult; }

private:
    std::size_t FBudget;
    std::set<TIdentity> FSeen;
    TWalkResult FResult;
};

// An open enumeration and its current entry.
class TFind {
public:
    explicit TFind(const std::wstring& APattern)
        : FHandle(FindFirstFileW(APattern.c_str(), &FData))
    {
    }

    bool Valid() const { return static_cast<bool>(FHandle); }
    bool Next() { return FindNextFileW(FHandle.get(), &FData) != FALSE; }
    const WIN32_FIND_DATAW& Data() const { return FData; }

private:
    WIN32_FIND_DATAW FData{};
    UniqueFindHandle FHandle;
};

// The hooks as the walk calls them.
class THookCalls {
public:
    explicit THookCalls(const TFileWalkHooks& AHooks)
        : FHooks(AHooks)
    {
    }
    void Pump() const
    {
        if (FHooks.Pump)
            FHooks.Pump();
    }
    bool Stopped() const { return FHooks.Stopped && FHooks.Stopped(); }
    void ShowFolder(const std::wstring& ABase) const
    {
        if (FHooks.ShowFolder)
            FHooks.ShowFolder(ABase);
    }

private:
    const TFileWalkHooks& FHooks;
};

// File pass by the file system: the name itself, matched by the file system (without
// regard to case). False when the walk was stopped.
bool FindByFileSystem(
    std::vector<std::wstring>& AList, const std::wstring& ABase, const std::wstring& AName, const THookCalls& AHooks)
{
    TFind Find(ABase + AName);
    for (bool More = Find.Valid(); More; More = Find.Next()) {
        if (Find.Data().dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        if (AHooks.Stopped())
            return false;
        AList.push_back(ABase + Find.Data().cFileName);
        AHooks.Pump();
    }
    return true;
}

// The walk straight on the file system: every folder is asked for its identity and
// enumerated twice (the name, then every entry).
class TWalk {
public:
    TWalk(std::vector<std::wstring>& AList, const std::wstring& AName, const TFileWalkHooks& AHooks)
        : FList(AList)
        , FName(AName)
        , FHooks(AHooks)
        , FVisits(AHooks.FolderBudget)
    {
    }

    // AStart: the walk's starting folder, entered as named; any other is opened as itself.
    void Folder(const std::wstring& AFolder, bool AStart)
    {
        const std::wstring Base = !AFolder.empty() && AFolder.back() == L'\\' ? AFolder : AFolder + L'\\';
        FHooks.Pump();
        if (FHooks.Stopped())
            return;

        TIdentity Identity;
        bool Known = false;
        if (AStart)
            Known = DirectoryIdentity(Base, Identity);
        else if (SubFolderIdentity(Base, Known, Identity) == TSubFolder::ReparsePoint)
            return;
        if (FVisits.Enter(Known, Identity))
            Walk(Base);
    }

    TWalkResult Result() const { return FVisits.Result(); }

private:
    void Walk(const std::wstring& ABase)
    {
        if (!FindByFileSystem(FList, ABase, FName, FHooks))
            return;
        // Folder pass: every visible, non-system sub-folder.
        TFind Find(ABase + L"*.*");
        for (bool More = Find.Valid(); More; More = Find.Next()) {
            const WIN32_FIND_DATAW& Entry = Find.Data();
            if (Entry.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
                continue;
            FHooks.ShowFolder(ABase);
            if (FVisits.CutShort() || FHooks.Stopped())
                return;
            const std::wstring Name = Entry.cFileName;
            if ((Entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !IsReparsePoint(Entry.dwFileAttributes) &&
                Name != L"." && Name != L"..")
                Folder(ABase + Name, false);
            FHooks.Pump();
        }
    }

    std::vector<std::wstring>& FList;
    const std::wstring& FName;
    THookCalls FHooks;
    TVisits FVisits;
};

// Whether comparing names finds what the file system's own matching of AName finds: not
// for a name it would read as a pattern, nor for one that could be a generated short name
// (those contain '~'), nor for one it would trim (trailing dots and blanks).
bool ListingCanMatch(const std::wstring& AName)
{
    return !AName.empty() && AName.find_first_of(L"*?<>\"~") == std::wstring::npos && AName.back() != L'.' &&
        AName.back() != L' ';
}

// The same walk over the listings of the search run: each folder is read once per run.
class TListingWalk {
public:
    TListingWalk(std::vector<std::wstring>& AList, const std::wstring& AName, const TFileWalkHooks& AHooks,
        TFolderListings& AListings)
        : FList(AList)
        , FName(AName)
        , FHooks(AHooks)
        , FListings(AListings)
        , FMatchInListing(ListingCanMatch(AName))
        , FVisits(AHooks.FolderBudget)
    {
    }

    TWalkResult Result() const { return FVisits.Result(); }

    void Folder(
        const std::wstring& AFolder, const TFolderListings::TEntry* AEntry, const TFolderListings::TListing* AParent)
    {
        const std::wstring Base = !AFolder.empty() && AFolder.back() == L'\\' ? AFolder : AFolder + L'\\';
        FHooks.Pump();
        if (FHooks.Stopped())
            return;

        const TFolderListings::TListing& Listing = FListings.Read(Base, AEntry, AParent);
        if (Listing.ReparsePoint || !FVisits.Enter(Listing.Known, Listing.Identity))
            return;
        // Held while the walk is inside the folder: the sub-folders' reads rely on its entries.
        FListings.Hold(Base);
        Walk(Base, Listing);
        FListings.Release(Base);
    }

private:
    void Walk(const std::wstring& ABase, const TFolderListings::TListing& AListing)
    {
        // File pass: the entries called the name, in enumeration order, as the file
        // system's matching (ordinal, without regard to case) would list them.
        if (FMatchInListing) {
            for (const TFolderListings::TEntry& Entry : AListing.Entries) {
                if ((Entry.Attributes & FILE_ATTRIBUTE_DIRECTORY) || IsReparsePoint(Entry.Attributes) ||
                    !SameName(Entry.Name))
                    continue;
                if (FHooks.Stopped())
                    return;
                FList.push_back(ABase + Entry.Name);
                FHooks.Pump();
            }
        } else if (!FindByFileSystem(FList, ABase, FName, FHooks)) {
            return;
        }
        // Folder pass: every visible, non-system sub-folder.
        for (const TFolderListings::TEntry& Entry : AListing.Entries) {
            if (Entry.Attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
                continue;
            FHooks.ShowFolder(ABase);
            if (FVisits.CutShort() || FHooks.Stopped())
                return;
            if ((Entry.Attributes & FILE_ATTRIBUTE_DIRECTORY) && !IsReparsePoint(Entry.Attributes) &&
                Entry.Name != L"." && Entry.Name != L"..")
                Folder(ABase + Entry.Name, &Entry, &AListing);
            FHooks.Pump();
        }
    }

    bool SameName(const std::wstring& AEntryName) const
    {
        return AEntryName.size() == FName.size() &&
            CompareStringOrdinal(AEntryName.data(), static_cast<int>(AEntryName.size()), FName.data(),
                static_cast<int>(FName.size()), TRUE) == CSTR_EQUAL;
    }

    std::vector<std::wstring>& FList;
    const std::wstring& FName;
    THookCalls FHooks;
    TFolderListings& FListings;
    const bool FMatchInListing;
    TVisits FVisits;
};

} // namespace

namespace {

// What a listing costs in memory, near enough to keep a budget: the entries, the names that
// do not fit in a string's own storage, the path it is filed under and the map's node.
std::size_t ListingBytes(const std::wstring& ABase, const TFolderListings::TListing& AListing)
{
    constexpr std::size_t InlineCapacity = std::wstring().capacity();
    auto TextBytes = [&](const std::wstring& AText) {
        return AText.capacity() > InlineCapacity ? (AText.capacity() + 1) * sizeof(wchar_t) : 0;
    };
    std::size_t Bytes = sizeof(TFolderListings::TListing) + 64 + sizeof(std::wstring) + TextBytes(ABase) +
        AListing.Entries.capacity() * sizeof(TFolderListings::TEntry);
    for (const TFolderListings::TEntry& Entry : AListing.Entries)
        Bytes += TextBytes(Entry.Name);
    return Bytes;
}

} // namespace

void TFolderListings::Hold(const std::wstring& ABase)
{
    if (const auto It = FByPath.find(ABase); It != FByPath.end())
        ++It->second.Holds;
}

void TFolderListings::Release(const std::wstring& ABase)
{
    const auto It = FByPath.find(ABase);
    if (It == FByPath.end() || It->second.Holds == 0)
        return;
    if (--It->second.Holds == 0 && !It->second.Kept) {
        FHeldBytes -= It->second.Bytes;
        FByPath.erase(It);
        FTransients.erase(std::find(FTransients.begin(), FTransients.end(), ABase));
    }
}

// Listings beyond the budget that nobody holds (read by a caller outside a walk) go before
// the next read.
void TFolderListings::DropUnheldTransients()
{
    for (std::size_t Index = FTransients.size(); Index-- > 0;) {
        const auto It = FByPath.find(FTransients[Index]);
        if (It->second.Holds != 0)
            continue;
        FHeldBytes -= It->second.Bytes;
        FByPath.erase(It);
        FTransients.erase(FTransients.begin() + static_cast<std::ptrdiff_t>(Index));
    }
}

const TFolderListings::TListing& TFolderListings::Read(
    const std::wstring& ABase, const TEntry* AEntry, const TListing* AParent)
{
    if (const auto It = FByPath.find(ABase); It != FByPath.end())
        return *It->second.Listing;
    DropUnheldTransients();
    auto Listing = std::make_unique<TListing>();
    // A sub-folder is opened as itself, so that one replaced by a link since its parent was
    // listed is seen as the link: listed through this handle, it is what the walk enters.
    UniqueFileHandle Handle =
        AEntry ? OpenItself(ABase, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES) : OpenFolder(ABase, FILE_LIST_DIRECTORY);
    FILE_BASIC_INFO Basic{};
    if (Handle && AEntry && GetFileInformationByHandleEx(Handle.get(), FileBasicInfo, &Basic, sizeof Basic) &&
        (Basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        Listing->ReparsePoint = true;
        Handle.reset();
    }
    if (Handle) {
        // An ordinary sub-folder lies on its parent's volume, and its entry carries its
        // index: no query needed. Asking costs a volume query, slow on some systems. An
        // entry without an index (listed by FindFirstFileW) leaves the question to the
        // folder's own handle.
        if (AEntry && AParent && AParent->Known && AEntry->FileId != 0 &&
            !(AEntry->Attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            Listing->Known = true;
            Listing->Identity = {std::get<0>(AParent->Identity), static_cast<std::uint32_t>(AEntry->FileId >> 32),
                static_cast<std::uint32_t>(AEntry->FileId)};
        } else {
            Listing->Known = IdentityOfHandle(Handle.get(), Listing->Identity);
        }
        if (FMethod == TMethod::FindFiles || !ReadThroughHandle(Handle.get(), *Listing))
            ReadByFindFiles(ABase, *Listing);
    }
    Listing->Entries.shrink_to_fit();
    TSlot Slot;
    Slot.Bytes = ListingBytes(ABase, *Listing);
    Slot.Kept = FKeptBytes + Slot.Bytes <= FBudget;
    Slot.Listing = std::move(Listing);
    if (Slot.Kept)
        FKeptBytes += Slot.Bytes;
    else
        FTransients.push_back(ABase);
    FHeldBytes += Slot.Bytes;
    FPeakBytes = std::max(FPeakBytes, FHeldBytes);
    return *FByPath.emplace(ABase, std::move(Slot)).first->second.Listing;
}

// The entries of the open directory in enumeration order, with their file indexes. False
// when the file system refuses this kind of listing (nothing is read then); an error after
// the first read ends the listing, as it ends a FindNextFileW loop.
bool TFolderListings::ReadThroughHandle(void* AHandle, TListing& AListing)
{
    FBuffer.resize(64 * 1024 / sizeof(std::uint64_t));
    const DWORD Size = static_cast<DWORD>(FBuffer.size() * sizeof(std::uint64_t));
    if (!GetFileInformationByHandleEx(AHandle, FileIdBothDirectoryRestartInfo, FBuffer.data(), Size))
        return GetLastError() == ERROR_NO_MORE_FILES; // listed and empty; any other error is a refusal
    do {
        const auto* Bytes = reinterpret_cast<const unsigned char*>(FBuffer.data());
        for (;;) {
            const auto* Info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(Bytes);
            AListing.Entries.push_back({std::wstring(Info->FileName, Info->FileNameLength / sizeof(wchar_t)),
                static_cast<std::uint32_t>(Info->FileAttributes), static_cast<std::uint64_t>(Info->FileId.QuadPart)});
            if (Info->NextEntryOffset == 0)
                break;
            Bytes += Info->NextEntryOffset;
        }
    } while (GetFileInformationByHandleEx(AHandle, FileIdBothDirectoryInfo, FBuffer.data(), Size));
    return true;
}

// The entries of ABase as FindFirstFileW and FindNextFileW list them: the same entries in
// the same order, without file indexes.
void TFolderListings::ReadByFindFiles(const std::wstring& ABase, TListing& AListing)
{
    TFind Find(ABase + L"*.*");
    for (bool More = Find.Valid(); More; More = Find.Next())
        AListing.Entries.push_back(
            {Find.Data().cFileName, static_cast<std::uint32_t>(Find.Data().dwFileAttributes), 0});
}

TPacedWalkPage::TPacedWalkPage(
    std::function<void()> APump, std::function<void(const std::wstring&)> ASetLabel, unsigned AIntervalMs)
    : FPump(std::move(APump))
    , FSetLabel(std::move(ASetLabel))
    , FInterval(AIntervalMs)
{
}

bool DirectoryExists(const std::wstring& APath)
{
    if (APath.empty())
        return false;
    const DWORD Attributes = GetFileAttributesW(APath.c_str());
    if (Attributes == INVALID_FILE_ATTRIBUTES || !(Attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    if (!(Attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    // A link: it counts only when its target can be opened as a folder.
    const UniqueFileHandle Folder = OpenFolder(APath, 0);
    if (!Folder)
        return false;
    BY_HANDLE_FILE_INFORMATION Info{};
    return GetFileInformationByHandle(Folder.get(), &Info) && (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

void TPacedWalkPage::Pump()
{
    const unsigned long long Now = GetTickCount64();
    if (FPumped && Now - FLastPump < FInterval)
        return;
    FPumped = true;
    FLastPump = Now;
    Flush();
    if (FPump)
        FPump();
}

void TPacedWalkPage::ShowFolder(const std::wstring& AFolder)
{
    FPending = AFolder;
    FHasPending = true;
}

void TPacedWalkPage::Flush()
{
    if (!FHasPending)
        return;
    FHasPending = false;
    if (FHasShown && FShown == FPending)
        return;
    FShown = FPending;
    FHasShown = true;
    if (FSetLabel)
        FSetLabel(FShown);
}

TFileWalkHooks TPacedWalkPage::Hooks()
{
    TFileWalkHooks H;
    H.Pump = [this] { Pump(); };
    H.ShowFolder = [this](const std::wstring& AFolder) { ShowFolder(AFolder); };
    return H;
}

TWalkResult SearchFileTree(std::vector<std::wstring>& AList, const std::wstring& AFolder, const std::wstring& AName,
    const TFileWalkHooks& AHooks)
{
    TWalk Walk(AList, AName, AHooks);
    Walk.Folder(AFolder, true);
    return Walk.Result();
}

TWalkResult SearchFileTree(std::vector<std::wstring>& AList, const std::wstring& AFolder, const std::wstring& AName,
    const TFileWalkHooks& AHooks, TFolderListings& AListings)
{
    TListingWalk Walk(AList, AName, AHooks, AListings);
    Walk.Folder(AFolder, nullptr, nullptr);
    return Walk.Result();
}

} // namespace kc::cleaner
