#include "cleaner/RemovalTexts.h"

#include "base/Utf.h"
#include "platform/gettext/Gettext.h"

using namespace kclog;

namespace kc::cleaner {

std::wstring TranslatedText(std::wstring_view AText, std::initializer_list<TFormatArg> AArgs)
{
    // The catalogue lookup the program's tr() makes, taken from the translation platform
    // itself so that the cleaner's units need nothing of the language unit.
    const std::string Template = WideToUtf8(gettext::Translate(AText));
    if (AArgs.size() == 0)
        return Utf8ToWide(Template);
    return Utf8ToWide(Format(Template, AArgs));
}

} // namespace kc::cleaner
