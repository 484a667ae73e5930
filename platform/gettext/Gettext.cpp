/*
 * Keeps one process-wide translation state behind a mutex and starts it lazily. The first lookup
 * reads the running program file's container into a map of named catalogues, picks a language from
 * LANG or the user language, and loads the first catalogue path that has bytes. Translate looks
 * texts up in that catalogue and converts carriage returns both ways. Problems found under the
 * lock are shown only after its release, since the handler may re-enter this code and the mutex is
 * not recursive.
 */
#include "platform/gettext/Gettext.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/gettext/CatalogueContainer.h"
#include "platform/gettext/MoCatalogue.h"
#include "base/Utf.h"

using namespace kclog;

namespace kc::gettext {

// Platform hooks with a different body per build (GettextWindows.cpp / GettextPortable.cpp).
std::filesystem::path RunningProgramFile();
std::string SystemUserLanguage();
void DefaultProblemHandler(const std::wstring& title, const std::wstring& text);

namespace {

// When folder and embedded are both empty, no program file has been read yet. Once a non-UTF-8
// catalogue sets disabled, it stays set until ResetTranslationPlatform.
struct State {
    std::mutex lock;
    bool started = false;
    bool disabled = false;
    std::filesystem::path folder;
    std::map<std::string, std::string> embedded; // normalised name -> bytes
    std::string language;
    std::string cataloguePath;
    std::optional<MoCatalogue> catalogue;
    ProblemHandler problemHandler;
    std::function<std::string()> userLanguageProvider;
};

State& S()
{
    static State state;
    return state;
}

// Container names and looked-up paths meet in one form: lower case, backslashes.
std::string NormaliseName(std::string_view name)
{
    std::string out;
    for (unsigned char c : name)
        out.push_back(c == '/' ? '\\' : static_cast<char>(std::tolower(c)));
    return out;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Returns nothing when the file cannot be opened or reading fails. An empty file gives an
    // empty string.
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

// Language codes name folders; only letters, digits and "_", "-", "@" may reach a path.
bool SafeCode(std::string_view code)
{
    // Rejects '.', '/' and '\' among others, so "../de" yields no path while "de_DE" passes.
    if (code.empty())
        return false;
    for (unsigned char c : code)
        if (!std::isalnum(c) && c != '_' && c != '-' && c != '@')
            return false;
    return true;
}

// The bytes of a catalogue: the container's entry wins over a disk file of that name.
std::optional<std::string> LoadCatalogueBytes(State& s, const std::string& relative)
{
    const auto it = s.embedded.find(NormaliseName(relative));
    if (it != s.embedded.end())
        return it->second;
    if (s.folder.empty())
        return std::nullopt;
    std::filesystem::path path = s.folder;
    std::string_view rest = relative;
    // Splits on backslashes and appends each piece, so the path uses the platform's own separator.
    while (!rest.empty()) {
        const std::size_t sep = rest.find('\\');
        path /= std::string(rest.substr(0, sep));
        rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    return ReadWholeFile(path);
}

void UseProgramFileLocked(State& s, const std::filesystem::path& programFile)
{
    // The folder is set even when the file cannot be read, so disk catalogues are still found. The
    // old container's entries are dropped first.
    s.folder = programFile.parent_path();
    s.embedded.clear();
    const std::optional<std::string> bytes = ReadWholeFile(programFile);
    if (!bytes)
        return;
    const CatalogueContainer container = CatalogueContainer::Read(*bytes);
    for (const ContainerEntry& e : container.Entries())
        s.embedded.emplace(
            NormaliseName(e.name), bytes->substr(static_cast<std::size_t>(e.offset), static_cast<std::size_t>(e.size)));
}

void ReportProblem(State& s, const std::wstring& title, const std::wstring& text)
{
    const ProblemHandler handler = s.problemHandler ? s.problemHandler : ProblemHandler(DefaultProblemHandler);
    handler(title, text);
}

// Returns the problem text to show (outside the lock), empty when there is none.
std::wstring UseLanguageLocked(State& s, std::string_view code)
{
    // The code is stored before the disabled check, so GetCurrentLanguage reports it even when
    // translation is off or no catalogue is found.
    s.language = std::string(code);
    s.catalogue.reset();
    s.cataloguePath.clear();
    if (s.disabled)
        return {};
    // The search stops at the first path whose bytes exist, whether in the container or on disk.
    for (const std::string& path : CataloguePathsFor(code)) {
        const std::optional<std::string> bytes = LoadCatalogueBytes(s, path);
        if (!bytes)
            continue;
        std::optional<MoCatalogue> catalogue = MoCatalogue::Parse(*bytes);
        // A catalogue that does not declare UTF-8 switches translation off, and every later call
        // returns at the disabled check.
        if (catalogue && !catalogue->DeclaresUtf8()) {
            s.disabled = true;
            return Utf8ToWide("The catalogue " + path + " does not declare its texts as UTF-8 (Content-Type \"" +
                catalogue->HeaderField("Content-Type") + "\"). The program goes on without translation.");
        }
        s.cataloguePath = path;
        s.catalogue = std::move(catalogue);
        return {};
    }
    return {};
}

void StartLocked(State& s, std::wstring& problem)
{
    // started is set before the work, so only the first call does it. Because UseLanguage sets it
    // too, a chosen language is never replaced by the default.
    if (s.started)
        return;
    s.started = true;
    if (s.folder.empty() && s.embedded.empty())
        UseProgramFileLocked(s, RunningProgramFile());
    if (s.language.empty()) {
        const char* lang = std::getenv("LANG");
        const std::string user = s.userLanguageProvider ? s.userLanguageProvider() : SystemUserLanguage();
        problem =
            UseLanguageLocked(s, LanguageFromEnvironment(lang ? std::optional<std::string>(lang) : std::nullopt, user));
    }
}

std::string RemoveCarriageReturns(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r')
            out.push_back(c);
    return out;
}

std::string AddCarriageReturns(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A line feed already preceded by a carriage return is left alone, so "x\ny" and "x\r\ny"
        // both give "x\r\ny".
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out.push_back('\r');
        out.push_back(text[i]);
    }
    return out;
}

} // namespace

void SetProblemHandler(ProblemHandler handler)
{
    std::lock_guard guard(S().lock);
    S().problemHandler = std::move(handler);
}

void SetUserLanguageProvider(std::function<std::string()> provider)
{
    std::lock_guard guard(S().lock);
    S().userLanguageProvider = std::move(provider);
}

std::string WindowsUserLanguage()
{
    // The provider is copied under the lock and called outside it, so a provider that calls back
    // into this code does not lock the mutex twice.
    std::function<std::string()> provider;
    {
        std::lock_guard guard(S().lock);
        provider = S().userLanguageProvider;
    }
    return provider ? provider() : SystemUserLanguage();
}

std::string LanguageFromEnvironment(const std::optional<std::string>& lang, std::string_view userLanguage)
{
    // An empty LANG counts as unset. LANG "de_DE.UTF-8" gives "de_DE"; with LANG unset and user
    // language "it_IT" the result is "it_IT".
    std::string code = lang && !lang->empty() ? *lang : std::string(userLanguage);
    const std::size_t dot = code.find('.');
    if (dot != std::string::npos)
        code.erase(dot);
    return code;
}

std::string DefaultLanguage()
{
    const char* lang = std::getenv("LANG");
    return LanguageFromEnvironment(lang ? std::optional<std::string>(lang) : std::nullopt, WindowsUserLanguage());
}

std::vector<std::string> CataloguePathsFor(std::string_view code)
{
    std::vector<std::string> paths;
    if (!SafeCode(code))
        return paths;
    const auto path = [](std::string_view c) { return "locale\\" + std::string(c) + "\\LC_MESSAGES\\default.mo"; };
    paths.push_back(path(code));
    // Only codes longer than two characters get a fallback: "pt_BR" tries the pt_BR path and then
    // the pt path, while "de" tries one path.
    if (code.size() > 2)
        paths.push_back(path(code.substr(0, 2)));
    return paths;
}

void UseProgramFile(const std::filesystem::path& programFile)
{
    std::lock_guard guard(S().lock);
    UseProgramFileLocked(S(), programFile);
}

void StartTranslation()
{
    State& s = S();
    std::wstring problem;
    {
        std::lock_guard guard(s.lock);
        StartLocked(s, problem);
    }
    if (!problem.empty())
        ReportProblem(s, L"Localization problem", problem);
}

void UseLanguage(std::string_view code)
{
    State& s = S();
    std::wstring problem;
    {
        std::lock_guard guard(s.lock);
        // Setting started here keeps a later StartTranslation from replacing this language with
        // the default.
        s.started = true;
        if (s.folder.empty() && s.embedded.empty())
            UseProgramFileLocked(s, RunningProgramFile());
        problem = UseLanguageLocked(s, code);
    }
    if (!problem.empty())
        ReportProblem(s, L"Localization problem", problem);
}

std::string GetCurrentLanguage()
{
    // Starting first means the default language is reported when none was chosen.
    StartTranslation();
    std::lock_guard guard(S().lock);
    return S().language;
}

std::string CurrentCataloguePath()
{
    StartTranslation();
    std::lock_guard guard(S().lock);
    return S().cataloguePath;
}

// This does not start the platform, so it reports true before the first start.
bool TranslationEnabled()
{
    std::lock_guard guard(S().lock);
    return !S().disabled;
}

namespace {

// The catalogue's translation of `text` with the line-break rules applied; nothing when
// the text stays as it is.
std::optional<std::string> Lookup(std::string_view text)
{
    // StartTranslation takes and releases the lock itself, so it must run before this function
    // locks.
    StartTranslation();
    std::lock_guard guard(S().lock);
    const State& s = S();
    if (text.empty() || s.disabled || !s.catalogue)
        return std::nullopt;
    const std::optional<std::string_view> found = s.catalogue->Find(RemoveCarriageReturns(text));
    // An empty translation counts as none. The found view points into the catalogue and is copied
    // by AddCarriageReturns while the lock is still held.
    if (!found || found->empty())
        return std::nullopt;
    return AddCarriageReturns(*found);
}

} // namespace

std::string Translate(std::string_view text)
{
    std::optional<std::string> found = Lookup(text);
    return found ? std::move(*found) : std::string(text);
}

std::wstring Translate(std::wstring_view text)
{
    // An empty text returns at once, without starting the platform.
    if (text.empty())
        return std::wstring();
    const std::optional<std::string> found = Lookup(WideToUtf8(text));
    return found ? Utf8ToWide(*found) : std::wstring(text);
}

void ResetTranslationPlatform()
{
    std::lock_guard guard(S().lock);
    State& s = S();
    // After this, the next lookup starts over by reading the running program file and choosing the
    // default language.
    s.started = false;
    s.disabled = false;
    s.folder.clear();
    s.embedded.clear();
    s.language.clear();
    s.cataloguePath.clear();
    s.catalogue.reset();
    s.problemHandler = nullptr;
    s.userLanguageProvider = nullptr;
}

} // namespace kc::gettext
