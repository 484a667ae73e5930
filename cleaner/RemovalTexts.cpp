#include "RemovalTexts.h"

#include "KLLanguage.h"
#include "base/Utf.h"

namespace kc::cleaner {

std::wstring TranslatedText(std::wstring_view AText, std::initializer_list<TFormatArg> AArgs)
{
    const std::string Template = WideToUtf8(tr(AText));
    if (AArgs.size() == 0)
        return Utf8ToWide(Template);
    return Utf8ToWide(Format(Template, AArgs));
}

} // namespace kc::cleaner
