// The removal as a list of actions, in the order Finish carries them out: which found
// files are unregistered and deleted, which registry keys are deleted under which root
// and in which view, which uninstallers are started with which parameters. The list
// depends only on what the search found, on the two component boxes, on whether the
// system is 64-bit and on the program's version; whether a file is still there, or may
// be executed, is for the executor to find out when it gets to it (RemovalExecutor.h).
//
// A new removal step is a new kind of action here (and its row in the builder), plus
// what the executor does for it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cleaner/RegistryKeyRemoval.h"

namespace kc::cleaner {

enum class TRemovalStep {
    UnregisterControl, // call the control's own unregistration (Target: the file)
    DeleteFoundFile,   // delete a found file (Target: the file)
    DeleteKey,         // delete a key with its sub-tree (Target: the key, under Root in View)
    StartUninstaller,  // run an uninstaller and wait for it (Target, Parameters)
    // A user profile whose classes hive could not be loaded, so none of its keys can be
    // deleted: reported as failed (Target: the profile's identifier; Parameters: the hive
    // file and why it could not be loaded).
    ProfileNotLoaded,
};

struct TRemovalAction {
    TRemovalStep Step = TRemovalStep::DeleteFoundFile;
    std::wstring Target;
    TRegistryRoot Root = TRegistryRoot::None; // keys only
    std::uint8_t View = ProcessView;          // keys only
    std::wstring Parameters;                  // uninstallers only
    bool operator==(const TRemovalAction&) const = default;
};

struct TRemovalPlan {
    std::vector<TRemovalAction> Actions;
};

// What decides the removal besides the found files: the two component boxes of the
// selection page, the system's word size and the program's own version.
struct TRemovalChoice {
    bool ReaderOldVersions = false; // the reader ActiveX box: the reader's earlier identifiers too
    bool WebComponents = false;     // the web components box: their identifiers, ProgIDs, plug-in key
    bool Is64BitSystem = false;     // class keys are deleted in both registry views
    // The program's own version; the web application's current ProgID is built from it.
    std::uint16_t Major = 0, Minor = 0, Release = 0;
};

// Whether two paths name the same file, as the file system compares names.
using TSameFileName = std::function<bool(const std::wstring&, const std::wstring&)>;

// The plan for the files and uninstallers the search listed, in list order:
//  1. every found file: a control (".ocx" in any case) is unregistered, then every file
//     is deleted; a file listed twice is planned twice (the second time it is gone);
//  2. the registry keys: the reader's earlier identifiers when chosen, the reader's
//     identifiers always, the web components' identifiers, ProgIDs and plug-in key when
//     chosen, the suite's document file types always;
//  3. every uninstaller, started silently ("/S"), each file once: a later entry that
//     ASameName takes for an earlier one is left out.
TRemovalPlan BuildRemovalPlan(const std::vector<std::wstring>& AFiles, const std::vector<std::wstring>& AUninstallers,
    const TRemovalChoice& AChoice, const TSameFileName& ASameName);

// Whether the file name's extension is ".ocx", in any case.
bool IsControlFile(const std::wstring& APath);

} // namespace kc::cleaner
