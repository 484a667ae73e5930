// Switching the language of the running program: the catalogue it picks, the open forms
// it re-translates, the chart and cube packs' texts, the locale settings it rebuilds and
// the dump it sends to the debug log.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "i18n/ChartTexts.h"
#include "i18n/LanguageDialog.h"
#include "i18n/Languages.h"
#include "i18n/Language.h"
#include "i18n/CubeTexts.h"
#include "platform/gettext/Gettext.h"
#include "base/Utf.h"
#include "logging/event/LogLevel.h"
#include "logging/api/LogLibrary.h"
#include "logging/api/LogLibraryUnits.h"
#include "base/Exceptions.h"
#include "base/Utf.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"

using namespace kclog;

namespace fs = std::filesystem;
namespace gt = kc::gettext;
using kc::ChartLanguage;
using kc::TFrmSetLanguage;

namespace {

// The dialog's message in its Italian source form; the tests compare shown messages with this
// text's translation in whichever catalogue is active, so the check holds in every language.
const std::wstring kItalianMessage =
    L"Cambio di lingua impostato.\r\nSi prega di chiudere e riavviare il programma per fare in modo che il "
    L"cambio di lingua abbia pienamente effetto.";

// Binary mode keeps the log's "\r\n" pairs intact, which LastDump searches for; a missing file
// reads as an empty string.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// GetLocaleInfoEx counts the terminating null in its result, so n - 1 characters are kept; a
// failed lookup returns 0 and yields an empty string.
std::wstring LocaleInfo(const wchar_t* locale, LCTYPE type)
{
    wchar_t buffer[256];
    const int n = GetLocaleInfoEx(locale, type, buffer, 256);
    return n > 0 ? std::wstring(buffer, static_cast<std::size_t>(n - 1)) : std::wstring();
}

// Dump lines 6 to 15 as the Windows locale data of `locale` gives them (day 7 of Windows'
// week is Sunday).
std::vector<std::wstring> LocaleLines(const wchar_t* locale)
{
    // Separators are cut to their first character to match the one-character fields of the format
    // settings; an empty value stays empty.
    return {
        L"DateSeparator     : " + LocaleInfo(locale, LOCALE_SDATE).substr(0, 1),
        L"TimeSeparator     : " + LocaleInfo(locale, LOCALE_STIME).substr(0, 1),
        L"ShortDateFormat   : " + LocaleInfo(locale, LOCALE_SSHORTDATE),
        L"LongDateFormat    : " + LocaleInfo(locale, LOCALE_SLONGDATE),
        L"ShortMonthNames[1]: " + LocaleInfo(locale, LOCALE_SABBREVMONTHNAME1),
        L"LongMonthNames[1] : " + LocaleInfo(locale, LOCALE_SMONTHNAME1),
        L"ShortDayNames[1]  : " + LocaleInfo(locale, LOCALE_SABBREVDAYNAME7),
        L"LongDayNames[1]   : " + LocaleInfo(locale, LOCALE_SDAYNAME7),
        L"ThousandSeparator : " + LocaleInfo(locale, LOCALE_STHOUSAND).substr(0, 1),
        L"DecimalSeparator  : " + LocaleInfo(locale, LOCALE_SDECIMAL).substr(0, 1),
    };
}

// Every message box is answered with OK and its text kept.
class RecordingDialogs : public kc::vcl::DialogService {
public:
    // Keeps a reference to the caller's vector, so that vector must outlive this service.
    explicit RecordingDialogs(std::vector<std::wstring>& shown)
        : shown_(shown)
    {
    }
    // Answers OK whatever the dialog type or buttons, so a flow that waits on the box goes on as
    // if the user confirmed it.
    int MessageDlg(const std::wstring& text, kc::vcl::DialogType, unsigned, int) override
    {
        shown_.push_back(text);
        return kc::vcl::mrOk;
    }
    // Always returns an empty optional, as if no folder was chosen.
    std::optional<std::wstring> BrowseForFolder(const std::wstring&, const std::wstring&) override { return {}; }

private:
    std::vector<std::wstring>& shown_;
};

// The program's catalogues laid out below a folder as beside the program, the language
// unit started, and one open form: the language dialog, translated when it was built.
class LanguageSwitch : public ::testing::Test {
protected:
    // Runs once for the suite: the log and language units and the application are started before
    // any form is built.
    static void SetUpTestSuite()
    {
        InitializeLogLibraryUnits();
        kc::InitializeKLLanguageUnit();
        kc::vcl::Application::Initialize();
        // The process id keeps concurrent runs of the suite in separate folders.
        programFolder() = fs::temp_directory_path() / ("kc-lang-" + std::to_string(GetCurrentProcessId()));
        // Each listed language gets its default.mo under locale/<code>/LC_MESSAGES, copied from
        // the build's catalogue folder; overwrite_existing lets a leftover folder be reused.
        for (const kc::LanguageInfo& language : kc::kLanguages) {
            const char* lang = language.code;
            const fs::path to = programFolder() / "locale" / lang / "LC_MESSAGES";
            fs::create_directories(to);
            fs::copy_file(fs::path(KC_CATALOGUE_DIR) / lang / "LC_MESSAGES" / "default.mo", to / "default.mo",
                fs::copy_options::overwrite_existing);
        }
        // The program file need not exist; only its folder matters, since the catalogues sit
        // beside it.
        gt::UseProgramFile(programFolder() / "KeltoCleaner.exe");
    }
    // The unit is finalized before the folder goes; the error_code overload keeps a failed removal
    // from throwing during teardown.
    static void TearDownTestSuite()
    {
        kc::FinalizeKLLanguageUnit();
        std::error_code ignored;
        fs::remove_all(programFolder(), ignored);
    }
    // A function-local static lets the static suite hooks and each test share one path.
    static fs::path& programFolder()
    {
        static fs::path folder;
        return folder;
    }

    void SetUp() override
    {
        // One folder per test name, so each test reads only the log it wrote.
        logFolder = programFolder() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(logFolder);
        logFile = logFolder / "switch.log";
        // configureLogger is set by a subclass constructor, which runs before SetUp, so a derived
        // fixture can skip the logger.
        if (configureLogger)
            TLogLibrary::BasicConfiguration(WideToUtf8(logFile.wstring()), DEBUG, false);
        // English is chosen before the form is built, so the form starts translated into English
        // and every test can tell a later re-translation apart.
        gt::UseLanguage("en");
        form = TFrmSetLanguage::Create<TFrmSetLanguage>(nullptr);
    }
    void TearDown() override
    {
        // BeforeDestruction is called before the unique_ptr frees the form; FreeAll then releases
        // the logger so the next test configures its own file.
        form->BeforeDestruction();
        form.reset();
        TLogLibrary::FreeAll();
    }

    // Selects a language behind the switch's back, with the open forms following it.
    void Use(const char* code)
    {
        // Only the catalogue and the open forms change here; the chart and cube packs and the
        // format settings keep their values, which is why tests set those separately.
        gt::UseLanguage(code);
        kc::ReinitializeForms();
    }

    // The lines of the last dump in the log. The dump is one message: its first line
    // follows the log line's prefix ("... - DEBUG      - "), its second is the rule.
    std::vector<std::wstring> LastDump() const
    {
        // rfind finds the last rule in the log, so when several dumps were written only the most
        // recent is read; rule points at the "\r" before the dashes.
        const std::wstring log = Utf8ToWide(ReadAll(logFile));
        const std::size_t rule = log.rfind(L"\r\n" + std::wstring(42, L'-') + L"\r\n");
        std::vector<std::wstring> lines;
        if (rule == std::wstring::npos)
            return lines;
        // The heading runs from the newline before the rule; with no earlier newline it starts at
        // the log's beginning.
        const std::size_t lineStart = rule == 0 ? 0 : log.rfind(L"\n", rule - 1);
        const std::wstring first = log.substr(lineStart == std::wstring::npos ? 0 : lineStart + 1,
            rule - (lineStart == std::wstring::npos ? 0 : lineStart + 1));
        // Everything up to the last " - " is the log prefix; e.g. "... - DEBUG      - Regional
        // settings:" leaves "Regional settings:".
        const std::size_t prefixEnd = first.rfind(L" - ");
        lines.push_back(prefixEnd == std::wstring::npos ? first : first.substr(prefixEnd + 3));
        // Starting at rule + 2 puts the dashes in as the second line; lines are collected until
        // there are 15 (heading, rule, three value lines, ten locale lines), and an unterminated
        // last line stops the loop early.
        for (std::size_t p = rule + 2; lines.size() < 15;) {
            const std::size_t end = log.find(L"\r\n", p);
            if (end == std::wstring::npos)
                break;
            lines.push_back(log.substr(p, end - p));
            p = end + 2;
        }
        return lines;
    }

    // The first five lines come from the caller; the last ten are rebuilt from Windows' data for
    // locale, so the check follows whatever the machine's locale data says.
    void ExpectDump(const std::vector<std::wstring>& firstFive, const wchar_t* locale) const
    {
        const std::vector<std::wstring> dump = LastDump();
        // ASSERT stops the test before the slices below, which would read past a short dump.
        ASSERT_EQ(dump.size(), 15u) << "no complete dump in the log";
        EXPECT_EQ(std::vector<std::wstring>(dump.begin(), dump.begin() + 5), firstFive);
        EXPECT_EQ(std::vector<std::wstring>(dump.begin() + 5, dump.end()), LocaleLines(locale));
    }

    std::wstring Caption() const { return form->Caption(); }

    bool configureLogger = true;
    fs::path logFolder;
    fs::path logFile;
    std::unique_ptr<TFrmSetLanguage> form;
};

// Matches the 42-dash rule LastDump searches for.
const std::wstring kRule(42, L'-');

TEST_F(LanguageSwitch, ItalianFromTheLocaleArgumentWhenNoOptionIsGiven)
{
    // The English start makes the Italian caption below proof that the switch re-translated the
    // open form.
    ASSERT_EQ(Caption(), L"Choose language");
    // The first argument is the locale language and the second the options language; with the
    // options at -1 the locale's 1040 decides, and the catalogue chosen is it_IT.
    EXPECT_EQ(kc::SwitchLanguage(1040, -1), 1040);

    EXPECT_EQ(gt::GetCurrentLanguage(), "it_IT");
    EXPECT_EQ(Caption(), L"Impostazione lingua");
    EXPECT_EQ(form->Label3->Caption(), L"Lingua");
    EXPECT_EQ(kc::ChartTexts().language, ChartLanguage::Italian);
    EXPECT_EQ(std::wstring(kc::ChartTexts().Cancel), L"Annulla");
    EXPECT_EQ(kc::fcResources().Get(L"SCancelBtn"), L"Annulla");
    EXPECT_EQ(kc::fcResources().Get(L"sAddBtn"), L"Aggiungi");

    ASSERT_TRUE(kc::LanguageFormatSettings);
    EXPECT_EQ(kc::LanguageFormatSettings->DecimalSeparator, L',');
    EXPECT_EQ(kc::LanguageFormatSettings->ThousandSeparator, L'.');
    // Index 0 of the month names is January and index 0 of the day names is Sunday, so 6 is
    // Saturday.
    EXPECT_EQ(kc::LanguageFormatSettings->LongMonthNames[0], L"gennaio");
    EXPECT_EQ(kc::LanguageFormatSettings->LongDayNames[0], L"domenica");
    EXPECT_EQ(kc::LanguageFormatSettings->LongDayNames[6], L"sabato");
    EXPECT_EQ(kc::LanguageFormatSettings->LongMonthNames[11], L"dicembre");
    // The heading is a text of the program: it speaks the new language.
    ExpectDump({L"Impostazioni internazionali:", kRule, L"localeLanguage    : 1040", L"optionsLanguage   : -1",
                   L"actualLanguage    : 1040-it_IT(it)"},
        L"it");
}

TEST_F(LanguageSwitch, BothArgumentsNegativeMeanEnglishEverywhere)
{
    // German is set everywhere first, so each part the switch resets to English shows a visible
    // change.
    Use("de");
    ASSERT_EQ(Caption(), L"Sprache einstellen");
    kc::SetfcGerman();
    kc::SetChartLanguage(ChartLanguage::German);

    // With neither argument given the switch falls back to 1033 and reports it as the actual
    // language.
    EXPECT_EQ(kc::SwitchLanguage(-1, -1), 1033);

    EXPECT_EQ(gt::GetCurrentLanguage(), "en");
    EXPECT_EQ(Caption(), L"Choose language");
    EXPECT_EQ(kc::ChartTexts().language, ChartLanguage::English);
    EXPECT_EQ(kc::fcResources().Get(L"SCancelBtn"), L"Cancel");
    EXPECT_EQ(kc::LanguageFormatSettings->LongMonthNames[0], L"January");
    EXPECT_EQ(kc::LanguageFormatSettings->LongDayNames[0], L"Sunday");
    EXPECT_EQ(kc::LanguageFormatSettings->DecimalSeparator, L'.');
    ExpectDump({L"Regional settings:", kRule, L"localeLanguage    : -1", L"optionsLanguage   : -1",
                   L"actualLanguage    : 1033-en(en)"},
        L"en");
}

TEST_F(LanguageSwitch, TheCurrentLanguageAgainKeepsTheFormsButSwitchesEverythingElse)
{
    // A text the program set after the form was translated: a re-translation would turn
    // it into English.
    form->SetCaption(L"Lingua");
    kc::SetfcItalian();
    kc::SetChartLanguage(ChartLanguage::Italian);

    // The options language 1033 wins over the locale's 1040; since the catalogue is already "en",
    // the forms are left as they are while packs, settings and the dump still change.
    EXPECT_EQ(kc::SwitchLanguage(1040, 1033), 1033);

    EXPECT_EQ(gt::GetCurrentLanguage(), "en");
    EXPECT_EQ(Caption(), L"Lingua");
    EXPECT_EQ(kc::ChartTexts().language, ChartLanguage::English);
    EXPECT_EQ(kc::fcResources().Get(L"SCancelBtn"), L"Cancel");
    ExpectDump({L"Regional settings:", kRule, L"localeLanguage    : 1040", L"optionsLanguage   : 1033",
                   L"actualLanguage    : 1033-en(en)"},
        L"en");

    // What the switch spared: re-translating does change the form.
    kc::ReinitializeForms();
    // Translating the Italian source text "Lingua" gives "Language", proving the switch had
    // skipped the forms.
    EXPECT_EQ(Caption(), L"Language");
}

TEST_F(LanguageSwitch, PortugalPortugueseGetsEnglishTextsAndPortuguesePacks)
{
    Use("it");
    ASSERT_EQ(Caption(), L"Impostazione lingua");

    // No pt_PT catalogue is laid out, so texts stay English while both packs take Portuguese; the
    // dump's last line reads id-catalogue(language), here 2070-en(pt), with locale lines from
    // "pt".
    EXPECT_EQ(kc::SwitchLanguage(1040, 2070), 2070);

    EXPECT_EQ(gt::GetCurrentLanguage(), "en");
    EXPECT_EQ(Caption(), L"Choose language");
    EXPECT_EQ(kc::ChartTexts().language, ChartLanguage::Portuguese);
    EXPECT_EQ(kc::fcResources().Get(L"SCancelBtn"), L"Cancela");
    ExpectDump({L"Regional settings:", kRule, L"localeLanguage    : 1040", L"optionsLanguage   : 2070",
                   L"actualLanguage    : 2070-en(pt)"},
        L"pt");
}

TEST_F(LanguageSwitch, EachLanguageGetsItsCatalogueAndPackTexts)
{
    struct Case {
        int id;
        const char* catalogue;
        const wchar_t* line5;
        ChartLanguage chart;
        const wchar_t* cubeCancel;
    };
    const Case cases[] = {
        {1031, "de_DE", L"actualLanguage    : 1031-de_DE(de)", ChartLanguage::German, L"Abbrechen"},
        {1036, "fr_FR", L"actualLanguage    : 1036-fr_FR(fr)", ChartLanguage::French, L"Annuler"},
        {3082, "es_ES", L"actualLanguage    : 3082-es_ES(es)", ChartLanguage::Spanish, L"Cancelar"},
        {1046, "pt_BR", L"actualLanguage    : 1046-pt_BR(pt)", ChartLanguage::Portuguese, L"Cancela"},
        // Romanian and Bulgarian have their own chart texts; the cube pack shows English.
        {1048, "ro_RO", L"actualLanguage    : 1048-ro_RO(ro)", ChartLanguage::Romanian, L"Cancel"},
        {1026, "bg_BG", L"actualLanguage    : 1026-bg_BG(bg)", ChartLanguage::Bulgarian, L"Cancel"},
        // No catalogue: English, and the packs' defaults.
        {1041, "en", L"actualLanguage    : 1041-en(ja)", ChartLanguage::English, L"Cancel"},
        // Windows says "no" for Norwegian; the switch speaks of Bokmål.
        {1044, "en", L"actualLanguage    : 1044-en(nb)", ChartLanguage::English, L"Cancel"},
    };
    // Each case starts from Italian packs, so cases that end on English defaults still show a
    // change.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        kc::SetfcItalian();
        kc::SetChartLanguage(ChartLanguage::Italian);
        // With the locale at -1 only the options identifier decides, and it comes back unchanged.
        EXPECT_EQ(kc::SwitchLanguage(-1, c.id), c.id);
        EXPECT_EQ(gt::GetCurrentLanguage(), c.catalogue);
        // Comparing with the active catalogue's translation of the Italian source text checks each
        // case's catalogue without listing every caption.
        EXPECT_EQ(Caption(), gt::Translate(std::wstring_view(L"Impostazione lingua")));
        EXPECT_EQ(kc::ChartTexts().language, c.chart);
        EXPECT_EQ(kc::fcResources().Get(L"SCancelBtn"), c.cubeCancel);
        const std::vector<std::wstring> dump = LastDump();
        ASSERT_EQ(dump.size(), 15u);
        EXPECT_EQ(dump[0], gt::Translate(std::wstring_view(L"Regional settings")) + L":");
        EXPECT_EQ(dump[4], c.line5);
    }
    // The catalogues really differ: the form did not stay in one language.
    EXPECT_NE(gt::Translate(std::wstring_view(L"Impostazione lingua")), L"Impostazione lingua");
}

TEST_F(LanguageSwitch, AnIdentifierWindowsCannotNameChangesNothing)
{
    Use("de");
    kc::SetfcGerman();
    kc::SetChartLanguage(ChartLanguage::German);
    // Both identifiers make the switch throw; the locale argument 1040 is not used as a fallback.
    for (int id : {0, 0x04FF}) {
        SCOPED_TRACE(id);
        try {
            kc::SwitchLanguage(1040, id);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Unable to get Windows Language");
        }
    }
    // The German state set above survives the failed switches, and the log holds no rule line, so
    // LastDump finds nothing.
    EXPECT_EQ(gt::GetCurrentLanguage(), "de");
    EXPECT_EQ(Caption(), L"Sprache einstellen");
    EXPECT_EQ(kc::ChartTexts().language, ChartLanguage::German);
    EXPECT_EQ(kc::fcResources().Get(L"SCancelBtn"), L"Abbrechen");
    EXPECT_TRUE(LastDump().empty());
}

TEST_F(LanguageSwitch, ThreadLocaleAndProgramSettingsFollowTheUserDefault)
{
    const LCID user = GetUserDefaultLCID();
    // The thread locale is moved off the user default so the reset by
    // UpdateFormatSettingsForThreadLocale can be seen.
    const LCID other = user == 1040 ? 1031 : 1040;
    ASSERT_TRUE(SetThreadLocale(other));
    kc::UpdateFormatSettingsForThreadLocale();
    EXPECT_EQ(GetThreadLocale(), user);
    EXPECT_EQ(kc::SysLocaleId(), static_cast<int>(user));

    wchar_t name[LOCALE_NAME_MAX_LENGTH];
    // The user LCID is turned into a locale name so the expected values come from the same
    // GetLocaleInfoEx data as the dump lines.
    ASSERT_GT(LCIDToLocaleName(user, name, LOCALE_NAME_MAX_LENGTH, 0), 0);
    EXPECT_EQ(kc::SysFormatSettings().LongMonthNames[0], LocaleInfo(name, LOCALE_SMONTHNAME1));
    EXPECT_EQ(kc::SysFormatSettings().LongDayNames[0], LocaleInfo(name, LOCALE_SDAYNAME7));
    EXPECT_EQ(kc::SysFormatSettings().DecimalSeparator, LocaleInfo(name, LOCALE_SDECIMAL).at(0));
}

TEST_F(LanguageSwitch, UnitStartUpTakesTheThreadLocaleAndShutdownReleasesTheSettings)
{
    ASSERT_TRUE(SetThreadLocale(1040));
    // Initialization reads the thread locale: 1040 gives the ',' decimal separator and Italian
    // language settings.
    kc::InitializeKLLanguageUnit();
    EXPECT_EQ(kc::SysLocaleId(), 1040);
    EXPECT_EQ(kc::SysFormatSettings().DecimalSeparator, L',');
    ASSERT_TRUE(kc::LanguageFormatSettings);
    EXPECT_EQ(kc::LanguageFormatSettings->LongMonthNames[0], L"gennaio");

    kc::FinalizeKLLanguageUnit();
    EXPECT_FALSE(kc::LanguageFormatSettings);
    // The unit is started again so later tests and the suite teardown find it running.
    kc::InitializeKLLanguageUnit();
}

// The language dialog applies the chosen language only when its owner switched
// ActivateLanguage on, before its message, so the message already speaks the new language.
TEST_F(LanguageSwitch, TheDialogAppliesTheLanguageOnlyWhenAskedTo)
{
    struct Case {
        bool activate;
        int row;
        int id;                // the language number the row stands for
        // Compared with rfind(prefix, 0), i.e. a starts-with test, so "de" matches any German
        // catalogue name.
        const char* catalogue; // a prefix: bare language numbers name no country
        const wchar_t* cubeCancel;
    };
    const Case cases[] = {
        {false, 4, 1031, "en", L"Annulla"},
        {true, 4, 1031, "de", L"Abbrechen"},
        {true, 5, 10, "es", L"Cancelar"}, // Spanish by its language number alone
        {true, 6, 24, "ro", L"Cancel"},   // Romanian
        {true, 8, 2, "bg", L"Cancel"},    // Bulgarian
        {true, 7, 1046, "pt_BR", L"Cancela"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Each case resets the catalogue to English and the cube pack to Italian, so an inactive
        // dialog leaves "en" and "Annulla" behind.
        gt::UseLanguage("en");
        kc::SetfcItalian();
        std::vector<std::wstring> shown;
        // The previous service is kept and put back before any assertion, so the recorder, which
        // refers to this iteration's local vector, is never left installed.
        auto previous = kc::vcl::SetDialogService(std::make_unique<RecordingDialogs>(shown));
        auto dialog = TFrmSetLanguage::Create<TFrmSetLanguage>(nullptr);
        dialog->SetActivateLanguage(c.activate);
        // The show handler runs before a row is picked, as it would when the form appears.
        dialog->FormShow(dialog.get());
        dialog->cmbLingua->SetItemIndex(c.row);
        dialog->btnOkClick(dialog->btnOk);
        kc::vcl::SetDialogService(std::move(previous));

        // The dialog reports the identifier its row stands for even when the language was not
        // applied.
        EXPECT_EQ(dialog->CurrentLanguage(), c.id);
        EXPECT_EQ(gt::GetCurrentLanguage().rfind(c.catalogue, 0), 0u) << gt::GetCurrentLanguage();
        EXPECT_EQ(kc::fcResources().Get(L"SCancelBtn"), c.cubeCancel);
        ASSERT_EQ(shown.size(), 1u);
        // Exactly one message is shown, already in the new catalogue when the language was
        // applied.
        EXPECT_EQ(shown[0], gt::Translate(std::wstring_view(kItalianMessage)));
        if (c.activate) {
            EXPECT_NE(shown[0], kItalianMessage);
        }
        // Called before the dialog's unique_ptr frees it at the end of the iteration.
        dialog->BeforeDestruction();
    }
}

// Without a configured logger the switch works and writes nothing: no log, no diagnostics.
class LanguageSwitchWithoutLogger : public LanguageSwitch {
protected:
    // Fixture construction precedes SetUp, so this flag takes effect before the logger would be
    // configured.
    LanguageSwitchWithoutLogger() { configureLogger = false; }
};

TEST_F(LanguageSwitchWithoutLogger, WritesNothingAnywhere)
{
    // The diagnostics file is removed first, so its absence afterwards is due to the switch.
    const fs::path diagnostics = Utf8ToWide(TLogLibrary::DiagnosticsFileName());
    std::error_code ignored;
    fs::remove(diagnostics, ignored);
    ASSERT_FALSE(fs::exists(diagnostics));
    // Any file the log library might write in the working directory would land in logFolder, which
    // must stay empty.
    TLogLibrary::ForceCurrentWorkDirectory(WideToUtf8(logFolder.wstring()));

    EXPECT_EQ(kc::SwitchLanguage(-1, 1040), 1040);
    EXPECT_EQ(Caption(), L"Impostazione lingua");
    EXPECT_EQ(kc::fcResources().Get(L"SCancelBtn"), L"Annulla");

    // SetUp created logFolder and, with no logger configured, nothing else writes there.
    EXPECT_TRUE(fs::is_empty(logFolder));
    EXPECT_FALSE(fs::exists(diagnostics));
    // Reset so later tests see the library's usual working directory.
    TLogLibrary::ForceCurrentWorkDirectory("");
}

} // namespace
