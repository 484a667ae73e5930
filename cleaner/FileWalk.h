// The recursive search for one file name below one folder, on the Windows file system.
//
// Matches of a folder come before those of its sub-folders; the walk is depth-first in
// the file system's enumeration order. Hidden and system files are found, hidden and
// system folders are never entered. Without a listings object every call walks afresh;
// with one, the folders it already holds are walked from memory (see TFolderListings).
//
// The walk runs elevated over folders where ordinary users may create entries, so what it
// meets below its starting folder is not trusted to lead where it seems:
// - It never enters a reparse point (junction, symbolic link, mount point; under Wine a
//   Unix symbolic link), and never lists one as a match: a file reached only through a
//   link is not found. Each sub-folder is opened as itself, and one that has become a link
//   since it was listed is not entered either. The starting folder itself is entered as
//   named, link or not: the program or its administrator chose it.
// - It keeps the identity (volume serial number and file index) of every folder it
//   entered, and enters no directory twice in one walk, whatever name reaches it.
// - It enters at most a budget of folders (TFileWalkHooks::FolderBudget); once that is
//   spent it stops, keeping what it found, and says so (TWalkResult::CutShort).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace kc::cleaner {

struct TFileWalkHooks {
    // Lets the user interface breathe: called at the start of every folder, after every
    // match and after every folder entry.
    std::function<void()> Pump;
    // Asked before every enumeration and for every entry; true ends the walk at once
    // (matches already listed stay).
    std::function<bool()> Stopped;
    // The folder being scanned, shown for every entry of its folder pass.
    std::function<void(const std::wstring&)> ShowFolder;
    // The most folders the walk enters (its starting folder included); the walk stops
    // before entering one more. The default is far beyond any real installation's tree.
    std::size_t FolderBudget = DefaultFolderBudget;
    static constexpr std::size_t DefaultFolderBudget = 200000;
};

// What became of one walk.
struct TWalkResult {
    std::size_t Folders = 0; // folders entered, the starting folder included
    bool CutShort = false;   // the folder budget was spent: folders were left unsearched
};

// The page's side of a long walk, paced. The walk asks for a pump after every folder entry
// and names the folder for every entry of a folder pass, hundreds of thousands of times per
// search, and under Wine every look at an empty message queue and every change of a
// window's text is a round trip to the server. So:
// - Pump runs the real pump on its first call and then whenever at least AIntervalMs
//   milliseconds have passed since it last ran: the window answers a click within a
//   hundredth of a second (by default) and repaints as often as the eye can tell, while
//   most calls cost a clock read.
// - ShowFolder only notes the folder; the label gets it just before the real pump runs
//   (when the window may paint) and at Flush, and only when it differs from the text last
//   handed to the label. Whenever the window paints, the label shows the folder it would
//   show had every call set it.
class TPacedWalkPage {
public:
    TPacedWalkPage(
        std::function<void()> APump, std::function<void(const std::wstring&)> ASetLabel, unsigned AIntervalMs = 10);
    void Pump();
    void ShowFolder(const std::wstring& AFolder);
    // Hands the label the last folder named (call it when the walk is done).
    void Flush();
    // The hooks of a walk that go through this page; Stopped is left to the caller. The
    // page must outlive the walk.
    TFileWalkHooks Hooks();

private:
    std::function<void()> FPump;
    std::function<void(const std::wstring&)> FSetLabel;
    unsigned long long FInterval;
    unsigned long long FLastPump = 0;
    bool FPumped = false;
    std::wstring FPending, FShown;
    bool FHasPending = false, FHasShown = false;
};

// The folder listings one search run has read, so that its later steps walk the same
// folders from memory instead of asking the file system again: every step of a search
// walks the system and program-files trees anew, and under Wine each folder costs a
// directory open, a listing and an identity query. For each folder (by the path the walk
// reached it through) it holds the entries in enumeration order with their attributes,
// and the directory's identity for the loop check.
//
// Made at the start of one search run and dropped at its end: a listing is as old as the
// run, so a file created or removed during the run may be missed by its later steps,
// never by the next run.
//
// The memory it keeps is bounded, so that a search over a whole drive fits a 32-bit
// process: listings are kept while their total stays within a byte budget; once the budget
// is spent, a folder read afresh is held only while a walk is inside it, and its later
// visits read it again (as a run without listings does). Keeping the first listings rather
// than the latest suits the search, whose steps walk the same trees in the same order:
// what is kept serves every later step, where a least-recently-used cache would drop each
// listing just before the next step needs it. What a walk finds, its order and every hook call are the same as
// without the object over an unchanged tree; the searched name is matched without regard
// to case, as the file system matches it (names the file system would treat as a pattern
// or as a short name are still matched by the file system).
class TFolderListings {
public:
    // How a folder's entries are read. Normally through the directory handle, whose
    // listing carries every entry's file index; where the file system refuses that
    // listing (some network and third-party file systems do), by FindFirstFileW and
    // FindNextFileW, which give the same entries in the same order without indexes, so
    // each folder is then asked for its own identity. FindFiles takes the second way for
    // every folder (tests compare the two).
    enum class TMethod {
        Automatic,
        FindFiles
    };

    // The listings a run keeps by default: at most this many bytes.
    static constexpr std::size_t DefaultByteBudget = 32u << 20;

    explicit TFolderListings(TMethod AMethod = TMethod::Automatic, std::size_t AByteBudget = DefaultByteBudget)
        : FMethod(AMethod)
        , FBudget(AByteBudget)
    {
    }

    // Volume serial number and file index: the same directory whatever name reaches it.
    using TIdentity = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
    struct TEntry {
        std::wstring Name;
        std::uint32_t Attributes = 0;
        std::uint64_t FileId = 0; // the file system's index of the entry, 0 when it has none
    };
    struct TListing {
        bool Known = false; // Identity is valid
        TIdentity Identity{};
        bool ReparsePoint = false;   // a sub-folder that turned out to be a link: not to be entered
        std::vector<TEntry> Entries; // in enumeration order, "." and ".." included
    };

    // The listing of ABase (a folder path with a trailing separator), read on first use.
    // AEntry is ABase's own entry in its parent's listing, with the parent's identity, or
    // null for a folder where a walk starts: an ordinary folder shares its parent's volume
    // and is known by its entry's index, while a walk's start is asked for its identity.
    // A sub-folder is opened as itself: when it is a reparse point by then, the listing is
    // empty and says so (ReparsePoint).
    // A listing beyond the budget stays valid until the next Read, or while it is held.
    const TListing& Read(const std::wstring& ABase, const TEntry* AEntry, const TListing* AParent);
    // A walk holds the listing of each folder it is inside (read by Read with the same
    // ABase), so that its entries stay valid below it; Release ends the hold.
    void Hold(const std::wstring& ABase);
    void Release(const std::wstring& ABase);

    // The bytes of the listings in memory now, and the most there ever were.
    std::size_t HeldBytes() const { return FHeldBytes; }
    std::size_t PeakBytes() const { return FPeakBytes; }

private:
    struct TSlot {
        std::unique_ptr<TListing> Listing;
        std::size_t Bytes = 0;
        unsigned Holds = 0;
        bool Kept = false; // within the budget: stays for the whole run
    };

    bool ReadThroughHandle(void* AHandle, TListing& AListing);
    static void ReadByFindFiles(const std::wstring& ABase, TListing& AListing);
    void DropUnheldTransients();

    TMethod FMethod;
    std::size_t FBudget;
    std::size_t FKeptBytes = 0, FHeldBytes = 0, FPeakBytes = 0;
    std::unordered_map<std::wstring, TSlot> FByPath;
    std::vector<std::wstring> FTransients; // paths of listings beyond the budget
    std::vector<std::uint64_t> FBuffer;    // one directory read at a time
};

// Whether APath names an existing folder. A link (junction, symbolic link) counts only when
// its target can be opened as a folder, so a dangling one is no folder. The wizard's
// folder search and /S /FOLDER= both ask this before they search.
bool DirectoryExists(const std::wstring& APath);

// Appends to AList the full path of every file called AName in AFolder or below it.
TWalkResult SearchFileTree(std::vector<std::wstring>& AList, const std::wstring& AFolder, const std::wstring& AName,
    const TFileWalkHooks& AHooks);
// The same walk, reusing (and adding to) the listings of the current search run.
TWalkResult SearchFileTree(std::vector<std::wstring>& AList, const std::wstring& AFolder, const std::wstring& AName,
    const TFileWalkHooks& AHooks, TFolderListings& AListings);

} // namespace kc::cleaner
