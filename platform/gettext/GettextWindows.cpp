// The platform hooks of the translation platform on Windows: the program's own file, the
// user's language from the locale settings, problems in a message box.
#include <windows.h>

#include <filesystem>
#include <string>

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

// "ll_CC" from the user's default locale: its two-letter ISO language and country names.
std::string SystemUserLanguage()
{
    const LCID lcid = GetUserDefaultLCID();
    wchar_t language[16] = {};
    wchar_t country[16] = {};
    if (GetLocaleInfoW(lcid, LOCALE_SISO639LANGNAME, language, 16) == 0)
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

void DefaultProblemHandler(const std::wstring& title, const std::wstring& text)
{
    MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONWARNING);
}

} // namespace kc::gettext
