/*
 * Turns the plan of a second search into the list of what is still there. Files and uninstallers
 * appear once each, keys only when the caller's check finds them. Files already left to the next
 * restart are put into the seen list first, so they are never reported. ScheduledFiles extracts
 * those scheduled targets from a removal's actions.
 */
#include "cleaner/LeftAfterRemoval.h"

#include <algorithm>

#include "cleaner/RemovalReport.h"

namespace kc::cleaner {

std::vector<TJsonAction> LeftAfterRemoval(const TRemovalPlan& AAgain, const std::vector<std::wstring>& AScheduled,
    const TKeyExists& AKeyExists, const TSameFileName& ASameName)
{
    std::vector<TJsonAction> Left;
    std::vector<std::wstring> Files; // every file named so far, scheduled ones included
    // A linear search with the caller's comparison, so two spellings the file system treats as one
    // name count once.
    const auto Named = [&](const std::wstring& APath) {
        return std::any_of(Files.begin(), Files.end(), [&](const std::wstring& F) { return ASameName(F, APath); });
    };
    for (const std::wstring& Path : AScheduled)
        if (!Named(Path))
            Files.push_back(Path);
    for (const TRemovalAction& Action : AAgain.Actions) {
        switch (Action.Step) {
        case TRemovalStep::UnregisterControl: break; // its file is counted by its deletion
        case TRemovalStep::DeleteFoundFile:
        case TRemovalStep::StartUninstaller:
            // An uninstaller that is also a found file, or a file listed twice, is reported only
            // the first time it appears.
            if (!Named(Action.Target)) {
                Files.push_back(Action.Target);
                Left.push_back(
                    {Action.Step == TRemovalStep::DeleteFoundFile ? L"file" : L"uninstaller", Action.Target, {}, {}});
            }
            break;
        case TRemovalStep::DeleteKey:
            // With no key check given, no key is ever reported.
            if (AKeyExists && AKeyExists(Action))
                Left.push_back({L"key", KeyDisplayName(Action.Root, Action.View, Action.Target), {}, {}});
            break;
        case TRemovalStep::ProfileNotLoaded: break; // nothing of it can be searched: already a failure
        }
    }
    return Left;
}

std::vector<std::wstring> ScheduledFiles(const std::vector<TJsonAction>& AActions)
{
    std::vector<std::wstring> Files;
    for (const TJsonAction& Action : AActions)
        if (Action.Outcome == outcomes::Scheduled)
            Files.push_back(Action.Target);
    return Files;
}

} // namespace kc::cleaner
