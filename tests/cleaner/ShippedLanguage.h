// The program's translation as the tests of the cleaner's texts use it: the catalogues the
// build compiled, laid out below a folder of their own as beside the program, or none at
// all, so that every text stays in Italian whatever the machine's language.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "platform/gettext/Gettext.h"

namespace kc::test {

// The catalogue folder of the build (KC_CATALOGUE_DIR: <code>/LC_MESSAGES/default.mo).
inline std::filesystem::path CatalogueFolder()
{
    return std::filesystem::path(KC_CATALOGUE_DIR);
}

// Selects the language ACode from the build's catalogues ("it" selects the Italian one).
inline void UseShippedLanguage(const std::string& ACode)
{
    namespace fs = std::filesystem;
    // One folder per test process (tests run in parallel), removed when the process ends.
    struct TFolder {
        fs::path Path = fs::temp_directory_path() / ("kc-cleaner-languages-" + std::to_string(std::random_device{}()));
        TFolder()
        {
            for (const auto& Entry : fs::directory_iterator(CatalogueFolder())) {
                const fs::path To = Path / "locale" / Entry.path().filename() / "LC_MESSAGES";
                fs::create_directories(To);
                fs::copy_file(Entry.path() / "LC_MESSAGES" / "default.mo", To / "default.mo",
                    fs::copy_options::overwrite_existing);
            }
        }
        ~TFolder()
        {
            std::error_code Ignored;
            fs::remove_all(Path, Ignored);
        }
    };
    static const TFolder Folder;
    gettext::ResetTranslationPlatform();
    gettext::UseProgramFile(Folder.Path / "KeltoCleaner.exe");
    gettext::UseLanguage(ACode);
}

// No catalogue: the texts as the program holds them.
inline void UseNoCatalogue()
{
    gettext::ResetTranslationPlatform();
    gettext::UseProgramFile(std::filesystem::temp_directory_path() / "kc-no-catalogues" / "KeltoCleaner.exe");
    gettext::UseLanguage("it");
}

} // namespace kc::test
