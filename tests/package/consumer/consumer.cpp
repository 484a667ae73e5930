// A program of its own that uses the installed logging library through its facade:
// configures it from the property file named by its argument, logs a line and a caught
// exception, and shuts it down.
#include <stdexcept>

#include "logging/api/LogLibrary.h"
#include "logging/api/LogLibraryUnits.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    kclog::InitializeLogLibraryUnits();
    kclog::TLogLibrary::LoadConfigurationFromFile(argv[1], "");
    kclog::TLogLibrary::Info("hello from a consumer");
    try {
        throw std::runtime_error("thrown here");
    } catch (const std::exception& e) {
        kclog::TLogLibrary::Error("caught", &e);
    }
    kclog::TLogLibrary::FreeAll();
    kclog::FinalizeLogLibraryUnits();
    return 0;
}
