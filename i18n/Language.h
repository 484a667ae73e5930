// The language unit of KeltoCleaner: what the program registers with the translation
// platform at start, the one place its own texts are looked up, and (Windows) the switch
// that applies another language to the running program with its locale settings.
#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace kc {

// Registers the classes and class properties whose texts are never translated: 2 whole
// classes and 33 class-property pairs, in a fixed order.
void TranslationIgnore();

// The program's translated text for an Italian source text. This is the single point
// where message translation hooks in; every user-visible text of the wizard and its
// dialogs goes through it.
std::wstring tr(std::wstring_view text);

#ifdef _WIN32
// The format settings of a locale, as the Windows locale data gives them. Separators are
// single characters; month names run from January, day names from Sunday.
struct TFormatSettings {
    wchar_t DateSeparator = L'/';
    wchar_t TimeSeparator = L':';
    std::wstring ShortDateFormat;
    std::wstring LongDateFormat;
    std::wstring ShortMonthNames[12];
    std::wstring LongMonthNames[12];
    std::wstring ShortDayNames[7];
    std::wstring LongDayNames[7];
    wchar_t ThousandSeparator = L',';
    wchar_t DecimalSeparator = L'.';
};

// Format settings of a Windows locale identifier, and of a locale name ("it", "pt_BR" or
// "pt-BR"); a name Windows does not know gives the settings of SysLocaleId().
TFormatSettings FormatSettingsForLocale(int localeId);
TFormatSettings FormatSettingsForLocaleName(std::wstring_view localeName);

// The program's default locale identifier (the thread locale at start, 1033 when the thread
// has none) and the program-wide format settings that go with it. Both are reloaded by
// UpdateFormatSettingsForThreadLocale.
int SysLocaleId();
const TFormatSettings& SysFormatSettings();

// The format settings of the language applied last: made at unit start-up for SysLocaleId(),
// replaced by SwitchLanguage, released at unit shutdown (null outside that span).
extern std::unique_ptr<TFormatSettings> LanguageFormatSettings;

// Start-up and shutdown of the language unit; the program entry calls them around its run.
void InitializeKLLanguageUnit();
void FinalizeKLLanguageUnit();

// Applies a language to the running program: optionsLanguage, or localeLanguage when
// optionsLanguage is -1 (Windows language identifiers; a negative one means English).
// Selects the catalogue (English for a language without one) and re-translates the open
// forms when it changes, switches the chart and cube packs to the language's texts,
// rebuilds LanguageFormatSettings and sends a dump of the result to the debug log. Returns
// the identifier applied (1033 for a negative one). An identifier Windows cannot name
// raises Exception "Unable to get Windows Language" and changes no language.
int SwitchLanguage(int localeLanguage, int optionsLanguage);

// Re-translates every open form of the calling thread with the catalogue in use now.
void ReinitializeForms();

// Sets the calling thread's locale to the user default and reloads SysLocaleId() and
// SysFormatSettings() from it.
void UpdateFormatSettingsForThreadLocale();
#endif

} // namespace kc
