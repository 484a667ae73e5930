/*
 * Turns a refusal's kind into the words people read: RefusalShortText picks the translated short
 * text of each kind, RefusalReportText joins it with the detail for the report, and FoundFileLines
 * builds the results page's lines from that short text.
 */
#include "cleaner/Refusal.h"

#include "base/Utf.h"
#include "cleaner/RemovalTexts.h"

using namespace kclog;

namespace kc::cleaner {

std::wstring RefusalShortText(TRefusalKind AKind)
{
    switch (AKind) {
    case TRefusalKind::None: return {};
    case TRefusalKind::Changed: return TranslatedText(texts::RefusalChanged);
    case TRefusalKind::NetworkVolume: return TranslatedText(texts::RefusalNetworkVolume);
    case TRefusalKind::Link: return TranslatedText(texts::RefusalLink);
    case TRefusalKind::Owner: return TranslatedText(texts::RefusalOwner);
    case TRefusalKind::OthersMayChange: return TranslatedText(texts::RefusalOthersMayChange);
    case TRefusalKind::Unverifiable: return TranslatedText(texts::RefusalUnverifiable);
    // Untrusted leaves the switch so that it, and any value outside the listed kinds, falls to the
    // untrusted text below.
    case TRefusalKind::Untrusted: break;
    }
    return TranslatedText(texts::RefusalUntrusted);
}

std::wstring RefusalReportText(TRefusalKind AKind, const std::wstring& ADetail)
{
    const std::wstring Short = RefusalShortText(AKind);
    // When either part is empty the other stands alone, without ": "; when both are empty the
    // result is empty.
    if (Short.empty() || ADetail.empty())
        return Short.empty() ? ADetail : Short;
    return Short + L": " + ADetail;
}

std::vector<std::wstring> FoundFileLines(const std::wstring& APath, TRefusalKind AKind)
{
    std::vector<std::wstring> Lines = {L"    " + APath};
    if (AKind != TRefusalKind::None)
        Lines.push_back(L"        " + TranslatedText(texts::NotExecutedMark, {WideToUtf8(RefusalShortText(AKind))}));
    return Lines;
}

} // namespace kc::cleaner
