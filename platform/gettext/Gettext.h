// The translation platform: chooses the interface language at start, finds its catalogue
// (in the container appended to the program file first, then on disk below the program's
// folder) and translates the program's Italian texts through it.
//
// Catalogue of language L: "locale\L\LC_MESSAGES\default.mo" (text domain "default"),
// else the same path with only the first two letters of L. Without a usable catalogue
// every text stays as written. Keys are the source texts with carriage returns removed;
// a translation gets a carriage return before every line feed that lacks one.
//
// Everything runs on the user-interface thread; a lock only guards the state against a
// stray call from another thread.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kc::gettext {

// Shows a problem to the user. Installed by the component layer (its message dialogs);
// by default a Windows message box in the Windows program and standard error elsewhere.
using ProblemHandler = std::function<void(const std::wstring& title, const std::wstring& text)>;
void SetProblemHandler(ProblemHandler handler);

// The Windows user language as ll_CC ("it_IT"). Elsewhere than on Windows the value comes
// from SetUserLanguageProvider (tests), empty by default.
std::string WindowsUserLanguage();
void SetUserLanguageProvider(std::function<std::string()> provider);

// The start-up language: LANG when set and not empty, otherwise the Windows user
// language; anything from the first "." on is dropped ("de_DE.UTF-8" gives "de_DE").
std::string LanguageFromEnvironment(const std::optional<std::string>& lang, std::string_view userLanguage);
std::string DefaultLanguage();

// Catalogue paths tried for a language code, in order (backslash-separated, relative to
// the program's folder). Empty for a code that could leave the catalogue folder.
std::vector<std::string> CataloguePathsFor(std::string_view code);

// Takes catalogues from this program file's appended container and from the folders
// below its own folder. Called at start with the running program's path.
void UseProgramFile(const std::filesystem::path& programFile);

// Starts the platform once: the running program's file and DefaultLanguage(). Every
// lookup below starts it when nothing else has.
void StartTranslation();

// Selects the language by code and loads its catalogue. A catalogue whose header does not
// declare UTF-8 is reported once ("Localization problem") and switches translation off
// for the rest of the run.
void UseLanguage(std::string_view code);
// The code selected last (as given, before any fallback to two letters).
std::string GetCurrentLanguage();
// The catalogue actually in use ("locale\de\LC_MESSAGES\default.mo"), empty when none.
std::string CurrentCataloguePath();
bool TranslationEnabled();

// Translated text; the text unchanged when the catalogue has no translation for it.
std::string Translate(std::string_view text);
std::wstring Translate(std::wstring_view text);
inline std::wstring _(std::wstring_view text)
{
    return Translate(text);
}

#ifdef _WIN32
// The language code "ll_CC" of a Windows language identifier, from its locale's two-letter
// ISO names ("no" becomes "nb"); just "ll" when the locale names no country. Throws
// Exception("Unable to get Windows Language") when the identifier has no such names.
std::string LanguageCodeForId(int languageId);
#endif

// Forgets the language, the catalogue source, the handlers and the disabled state (tests).
void ResetTranslationPlatform();

} // namespace kc::gettext
