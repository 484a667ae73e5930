// What is left of the suite once a removal is over, as the same search finds it again: the
// proof an administrator gets that the machine is clean, at the end of report.txt and in
// report.json. Portable: the caller runs the search and says which keys exist.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cleaner/JsonReport.h"
#include "cleaner/RemovalPlan.h"

namespace kc::cleaner {

// Whether the key of a DeleteKey action is there (in its root and view).
using TKeyExists = std::function<bool(const TRemovalAction& AAction)>;

// Everything the plan of the search after the removal (AAgain) would still act on: every
// file it found ("file", each once), every uninstaller it found that is not one of those
// files ("uninstaller"), every key of the plan that exists ("key", named as the report
// names keys). A file among AScheduled (left to the next restart) is not counted: it is
// expected there until then. ASameName compares file names as the file system does.
std::vector<TJsonAction> LeftAfterRemoval(const TRemovalPlan& AAgain, const std::vector<std::wstring>& AScheduled,
    const TKeyExists& AKeyExists, const TSameFileName& ASameName);

// The files a removal left to the next restart: the targets of its "scheduled" outcomes.
std::vector<std::wstring> ScheduledFiles(const std::vector<TJsonAction>& AActions);

} // namespace kc::cleaner
