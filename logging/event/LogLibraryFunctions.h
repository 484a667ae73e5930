// The work directory: where the logging library resolves file names that carry no
// directory part. It is the directory that the application forced through the facade, when
// one was set, otherwise the directory of the running executable.
#pragma once

#include <string>
#include <string_view>

namespace kclog {

class TLogLibraryFunctions {
public:
    TLogLibraryFunctions() = delete;

    // The forced work directory when one is set, otherwise the executable's directory; always
    // with a trailing path delimiter.
    static std::string GetCurrentWorkDirectory();

    // Sets the forced work directory; a non-empty directory without a trailing delimiter gets
    // one, the empty text removes the forced directory. Written only while no other thread
    // uses the library (configuration and shutdown through the facade); reads take no lock.
    static void SetForcedWorkDirectory(std::string_view ADirectory);
    // The forced work directory, empty when none is set.
    static const std::string& GetForcedWorkDirectory();
};

// Unit start-up (nothing to do) and shutdown (empties the forced work directory).
void InitializeLogLibraryFunctionsUnit();
void FinalizeLogLibraryFunctionsUnit();

} // namespace kclog
