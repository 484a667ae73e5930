#ifdef _WIN32
#include <windows.h>
#endif

#include "i18n/Language.h"

#include <algorithm>
#include <vector>

#include "platform/gettext/Gettext.h"
#include "platform/gettext/GlobalIgnore.h"

#ifdef _WIN32
#include "i18n/ChartTexts.h"
#include "i18n/Languages.h"
#include "i18n/CubeTexts.h"
#include "base/Utf.h"
#include "logging/api/LogLibrary.h"
#include "base/Exceptions.h"
#include "base/Utf.h"
#include "platform/vcl/Forms.h"

using namespace kclog;
#endif

namespace kc {

void TranslationIgnore()
{
    using gettext::GlobalIgnoreClass;
    using gettext::GlobalIgnoreClassProperty;

    // Database components: connection strings and parameters are data, not interface.
    GlobalIgnoreClass("TADOConnection");
    GlobalIgnoreClass("TParam");

    GlobalIgnoreClassProperty("TAction", "Category");
    for (const char* dataSet : {"TADODataSet", "TADOQuery"}) {
        for (const char* property : {"CommandText", "ConnectionString", "DatasetField", "Filter", "IndexFieldNames",
                 "IndexName", "MasterFields"})
            GlobalIgnoreClassProperty(dataSet, property);
    }
    for (const char* property : {"IndexFieldNames", "IndexName", "MasterFields", "TableName"})
        GlobalIgnoreClassProperty("TADOTable", property);
    GlobalIgnoreClassProperty("TAdvRichEdit", "Lines");
    GlobalIgnoreClassProperty("TControl", "HelpKeyword");
    GlobalIgnoreClassProperty("TControl", "ImeName");
    // What the user types or picks in an edit is the user's, not a text of the program.
    GlobalIgnoreClassProperty("TEdit", "Text");
    for (const char* property : {"DefaultExpression", "DisplayName", "FieldName", "KeyFields", "LookupKeyFields",
             "LookupResultField", "Origin"})
        GlobalIgnoreClassProperty("TField", property);
    GlobalIgnoreClassProperty("TFieldDef", "Name");
    GlobalIgnoreClassProperty("TNotebook", "Pages");
    GlobalIgnoreClassProperty("TButtonedEdit", "Text");
}

std::wstring tr(std::wstring_view text)
{
    return gettext::Translate(text);
}

#ifdef _WIN32

std::unique_ptr<TFormatSettings> LanguageFormatSettings;

namespace {

int g_sysLocaleId = 1033;
TFormatSettings g_sysFormatSettings;

std::wstring LocaleString(LCID lcid, LCTYPE type)
{
    wchar_t buffer[256];
    const int n = GetLocaleInfoW(lcid, type, buffer, 256);
    return n > 0 ? std::wstring(buffer, static_cast<std::size_t>(n - 1)) : std::wstring();
}

wchar_t LocaleChar(LCID lcid, LCTYPE type, wchar_t fallback)
{
    const std::wstring text = LocaleString(lcid, type);
    return text.empty() ? fallback : text[0];
}

// The thread locale, or 1033 when the thread has none.
int CurrentThreadLocale()
{
    const LCID lcid = GetThreadLocale();
    return lcid != 0 ? static_cast<int>(lcid) : 1033;
}

// True when the program carries a catalogue for the language: by its two letters, or by its
// whole code for the languages that are carried for one country only.
bool HasCatalogue(const std::string& code, const std::string& shortCode)
{
    for (const LanguageInfo& language : kLanguages) {
        if ((language.match == CatalogueMatch::ShortCode && shortCode == language.code) ||
            (language.match == CatalogueMatch::FullCode && code == language.code))
            return true;
    }
    return false;
}

// The chart pack first, then the cube pack, as the packs' own language units expect.
// Languages without sets of their own get the packs' English ones.
void SwitchPackTexts(const std::string& shortCode)
{
    for (const LanguageInfo& language : kLanguages) {
        if (shortCode == language.packCode) {
            SetChartLanguage(language.chart);
            language.cubeTexts();
            return;
        }
    }
    SetChartLanguage(ChartLanguage::English);
    SetfcEnglish();
}

// The text SwitchLanguage sends to the debug log: fifteen lines, each ended by CR LF.
std::wstring RegionalSettingsDump(int localeLanguage, int optionsLanguage, int actualLanguage, std::string_view code,
    std::string_view shortCode, const TFormatSettings& fs)
{
    std::wstring out;
    const auto line = [&out](std::wstring_view label, std::wstring_view value) {
        out += label;
        out += value;
        out += L"\r\n";
    };
    line(tr(L"Regional settings"), L":");
    line(std::wstring(42, L'-'), L"");
    line(L"localeLanguage    : ", std::to_wstring(localeLanguage));
    line(L"optionsLanguage   : ", std::to_wstring(optionsLanguage));
    line(L"actualLanguage    : ",
        std::to_wstring(actualLanguage) + L"-" + Utf8ToWide(code) + L"(" + Utf8ToWide(shortCode) + L")");
    line(L"DateSeparator     : ", std::wstring(1, fs.DateSeparator));
    line(L"TimeSeparator     : ", std::wstring(1, fs.TimeSeparator));
    line(L"ShortDateFormat   : ", fs.ShortDateFormat);
    line(L"LongDateFormat    : ", fs.LongDateFormat);
    line(L"ShortMonthNames[1]: ", fs.ShortMonthNames[0]);
    line(L"LongMonthNames[1] : ", fs.LongMonthNames[0]);
    line(L"ShortDayNames[1]  : ", fs.ShortDayNames[0]);
    line(L"LongDayNames[1]   : ", fs.LongDayNames[0]);
    line(L"ThousandSeparator : ", std::wstring(1, fs.ThousandSeparator));
    line(L"DecimalSeparator  : ", std::wstring(1, fs.DecimalSeparator));
    return out;
}

} // namespace

TFormatSettings FormatSettingsForLocale(int localeId)
{
    const LCID lcid = static_cast<LCID>(localeId);
    TFormatSettings fs;
    fs.DateSeparator = LocaleChar(lcid, LOCALE_SDATE, L'/');
    fs.TimeSeparator = LocaleChar(lcid, LOCALE_STIME, L':');
    fs.ShortDateFormat = LocaleString(lcid, LOCALE_SSHORTDATE);
    fs.LongDateFormat = LocaleString(lcid, LOCALE_SLONGDATE);
    for (int m = 0; m < 12; ++m) {
        fs.ShortMonthNames[m] = LocaleString(lcid, LOCALE_SABBREVMONTHNAME1 + m);
        fs.LongMonthNames[m] = LocaleString(lcid, LOCALE_SMONTHNAME1 + m);
    }
    // Windows counts the week from Monday (day 1) to Sunday (day 7); the table starts on
    // Sunday.
    for (int d = 0; d < 7; ++d) {
        const int windowsDay = (d + 6) % 7;
        fs.ShortDayNames[d] = LocaleString(lcid, LOCALE_SABBREVDAYNAME1 + windowsDay);
        fs.LongDayNames[d] = LocaleString(lcid, LOCALE_SDAYNAME1 + windowsDay);
    }
    fs.ThousandSeparator = LocaleChar(lcid, LOCALE_STHOUSAND, L',');
    fs.DecimalSeparator = LocaleChar(lcid, LOCALE_SDECIMAL, L'.');
    return fs;
}

TFormatSettings FormatSettingsForLocaleName(std::wstring_view localeName)
{
    std::wstring name(localeName);
    for (wchar_t& c : name)
        if (c == L'_')
            c = L'-';
    const LCID lcid = name.empty() ? 0 : LocaleNameToLCID(name.c_str(), 0);
    return FormatSettingsForLocale(lcid != 0 ? static_cast<int>(lcid) : g_sysLocaleId);
}

int SysLocaleId()
{
    return g_sysLocaleId;
}

const TFormatSettings& SysFormatSettings()
{
    return g_sysFormatSettings;
}

void InitializeKLLanguageUnit()
{
    g_sysLocaleId = CurrentThreadLocale();
    g_sysFormatSettings = FormatSettingsForLocale(g_sysLocaleId);
    LanguageFormatSettings = std::make_unique<TFormatSettings>(FormatSettingsForLocale(g_sysLocaleId));
}

void FinalizeKLLanguageUnit()
{
    LanguageFormatSettings.reset();
}

void UpdateFormatSettingsForThreadLocale()
{
    SetThreadLocale(LOCALE_USER_DEFAULT);
    g_sysLocaleId = CurrentThreadLocale();
    g_sysFormatSettings = FormatSettingsForLocale(g_sysLocaleId);
}

void ReinitializeForms()
{
    // The open forms are the top-level windows of this thread that belong to a form of the
    // component layer, in the screen's order (front to back). The component layer has no
    // data modules, so forms are the only translated trees.
    std::vector<vcl::Form*> forms;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM list) WINAPI -> BOOL {
            auto* control = static_cast<vcl::Control*>(GetPropW(hwnd, vcl::kObjectProperty));
            if (auto* form = dynamic_cast<vcl::Form*>(control))
                reinterpret_cast<std::vector<vcl::Form*>*>(list)->push_back(form);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&forms));
    for (vcl::Form* form : forms)
        form->Translator().RefreshTranslation(*form);
}

int SwitchLanguage(int localeLanguage, int optionsLanguage)
{
    UpdateFormatSettingsForThreadLocale();

    int id = optionsLanguage != -1 ? optionsLanguage : localeLanguage;
    // No language given: English.
    std::string code = id < 0 ? std::string("en") : gettext::LanguageCodeForId(id);
    if (id < 0)
        id = 1033;
    const std::string shortCode(code.data(), std::min<std::size_t>(code.size(), 2));
    // The packs follow the language even where the program has no catalogue for it.
    if (!HasCatalogue(code, shortCode))
        code = "en";

    if (gettext::GetCurrentLanguage() != code) {
        gettext::UseLanguage(code);
        ReinitializeForms();
    }
    SwitchPackTexts(shortCode);
    LanguageFormatSettings = std::make_unique<TFormatSettings>(FormatSettingsForLocaleName(Utf8ToWide(shortCode)));

    TLogLibrary::Debug(
        WideToUtf8(RegionalSettingsDump(localeLanguage, optionsLanguage, id, code, shortCode, *LanguageFormatSettings)),
        "");
    return id;
}

#endif // _WIN32

} // namespace kc
