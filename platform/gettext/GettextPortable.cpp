// The platform hooks of the translation platform outside Windows: the program file from
// /proc, the user language from the provider tests install, problems on standard error.
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "base/Utf.h"

using namespace kclog;

namespace kc::gettext {

std::filesystem::path RunningProgramFile()
{
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self;
}

std::string SystemUserLanguage()
{
    return {};
}

void DefaultProblemHandler(const std::wstring& title, const std::wstring& text)
{
    std::cerr << WideToUtf8(title) << ": " << WideToUtf8(text) << '\n';
}

} // namespace kc::gettext
