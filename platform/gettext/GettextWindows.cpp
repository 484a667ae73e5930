// The platform hooks of the translation platform on Windows: the program's own file, the
// user's language from the locale settings, problems in a message box.
#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/gettext/Gettext.h"
#include "base/Exceptions.h"

using namespace kclog;

namespace kc::gettext {

std::filesystem::path RunningProgramFile()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

namespace {

// "ll_CC" from a locale's two-letter ISO language and country names ("ll" without a
// country); empty when the locale has no language name.
std::string IsoCode(LCID lcid)
{
    wchar_t language[16] = {};
    wchar_t country[16] = {};
    if (GetLocaleInfoW(lcid, LOCALE_SISO639LANGNAME, language, 16) == 0 || language[0] == 0)
        return {};
    std::string out;
    for (const wchar_t* p = language; *p; ++p)
        out.push_back(static_cast<char>(*p));
    if (GetLocaleInfoW(lcid, LOCALE_SISO3166CTRYNAME, country, 16) != 0 && country[0] != 0) {
        out.push_back('_');
        for (const wchar_t* p = country; *p; ++p)
            out.push_back(static_cast<char>(*p));
    }
    return out;
}

} // namespace

std::string SystemUserLanguage()
{
    return IsoCode(GetUserDefaultLCID());
}

std::string LanguageCodeForId(int languageId)
{
    std::string code = languageId > 0 ? IsoCode(static_cast<LCID>(languageId)) : std::string();
    if (code.size() < 2)
        throw Exception("Unable to get Windows Language");
    // Norwegian is "no" to Windows and "nb" (Bokmål) to the catalogues.
    if (code.compare(0, 2, "no") == 0)
        code.replace(0, 2, "nb");
    return code;
}

void DefaultProblemHandler(const std::wstring& title, const std::wstring& text)
{
    MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONWARNING);
}

} // namespace kc::gettext
