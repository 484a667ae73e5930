// The work directory.
#include "logging/event/LogLibraryFunctions.h"

#include "base/Process.h"
#include "base/Text.h"

namespace kclog {

namespace {
// Holds the directory with its trailing delimiter, or the empty text when none is forced.
std::string gForcedWorkDirectory;
}

std::string TLogLibraryFunctions::GetCurrentWorkDirectory()
{
    if (!gForcedWorkDirectory.empty())
        return gForcedWorkDirectory;
    std::string directory = ExtractFilePath(GetProgramPath());
    // When the program path has no directory part the empty text is returned, with no delimiter
    // added.
    return directory.empty() ? directory : IncludeTrailingPathDelimiter(directory);
}

void TLogLibraryFunctions::SetForcedWorkDirectory(std::string_view ADirectory)
{
    // The empty text clears the forced directory.
    gForcedWorkDirectory = ADirectory.empty() ? std::string() : IncludeTrailingPathDelimiter(ADirectory);
}

const std::string& TLogLibraryFunctions::GetForcedWorkDirectory()
{
    return gForcedWorkDirectory;
}

void InitializeLogLibraryFunctionsUnit() { }

void FinalizeLogLibraryFunctionsUnit()
{
    gForcedWorkDirectory.clear();
}

} // namespace kclog
