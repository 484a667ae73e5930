/*
 * Tests the translation platform: the language chosen from LANG and the user language, catalogue
 * paths for a language code, lookups with their line-break handling, and the switch-off when a
 * catalogue is not UTF-8. The TranslationPlatform fixture writes a program file with an appended
 * container holding de and en, plus catalogues on disk, and points the platform at it with
 * UseProgramFile. Each catalogue's translations name their source, such as "Folder (de,
 * container):", so an expectation shows which catalogue answered. Problems the platform reports
 * are collected in problems rather than shown, and LANG is restored after each test.
 */
#include "platform/gettext/Gettext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/platform/gettext/ContainerBuilder.h"
#include "tests/platform/gettext/MoBuilder.h"
#include "tests/support/TestTempFolder.h"

namespace gt = kc::gettext;
namespace fs = std::filesystem;

namespace {

// Creates missing parent folders and truncates, so a test can overwrite the program file written
// in SetUp.
void WriteFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The folder label goes into the translations of "Cartella:" and "Lingua"; contentType goes into
// the header, so a test can make a catalogue that is not UTF-8. The last key and its translation
// are non-ASCII UTF-8 bytes.
std::string Catalogue(const std::string& folder, const std::string& contentType = "text/plain; charset=UTF-8")
{
    // Keys sorted as msgfmt sorts them (bytewise).
    return kc::test::BuildMo({
        {"", kc::test::Utf8Header(contentType)},
        {"Cartella:", "Folder (" + folder + "):"},
        {"Due righe\nfine", "Two lines\nend"},
        {"Lingua", "Language (" + folder + ")"},
        {"Tre\n\nrighe %s", "Three\r\n\nlines %s\n"},
        {"Vuota", ""},
        {"\xD0\xBA\xD0\xBE\xD0\xB4", "\xD0\xB5\xD0\xB7\xD0\xB8\xD0\xBA \xE2\x80\x9C%s\xE2\x80\x9D"},
    });
}

// nullopt removes the variable; on Windows, _putenv_s with an empty value removes it as well.
void SetEnv(const char* name, const std::optional<std::string>& value)
{
#ifdef _WIN32
    _putenv_s(name, value ? value->c_str() : "");
#else
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
#endif
}

// A program folder as the build lays it out: the program file with its appended container
// (de and en), and catalogues on disk: a de that the container's must beat, fr and pt_BR
// only on disk, and xx whose header is not UTF-8.
class TranslationPlatform : public testing::Test {
protected:
    void SetUp() override
    {
        gt::ResetTranslationPlatform();
        gt::SetProblemHandler(
            [this](const std::wstring& title, const std::wstring& text) { problems.push_back(title + L" | " + text); });
        // Saved here and restored in TearDown, since some tests set or unset LANG.
        savedLang = std::getenv("LANG") ? std::optional<std::string>(std::getenv("LANG")) : std::nullopt;
        // One folder per test name, so tests never share files.
        folder = kc::test::ProcessTempFolder(
            "kc-gettext-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        const std::string container = gt::BuildContainer({
            {"locale\\de\\lc_messages\\default.mo", Catalogue("de, container")},
            {"locale\\en\\lc_messages\\default.mo", Catalogue("en")},
        });
        program = folder / "KeltoCleaner.exe";
        WriteFile(program, "MZ this stands for the program image" + container);
        // A de catalogue on disk too, which the container's de has to beat.
        WriteFile(folder / "locale" / "de" / "LC_MESSAGES" / "default.mo", Catalogue("de, disk"));
        WriteFile(folder / "locale" / "fr" / "LC_MESSAGES" / "default.mo", Catalogue("fr"));
        WriteFile(folder / "locale" / "pt_BR" / "LC_MESSAGES" / "default.mo", Catalogue("pt_BR"));
        // xx declares ISO-8859-1 in its header.
        WriteFile(
            folder / "locale" / "xx" / "LC_MESSAGES" / "default.mo", Catalogue("xx", "text/plain; charset=ISO-8859-1"));
        gt::UseProgramFile(program);
    }
    void TearDown() override
    {
        SetEnv("LANG", savedLang);
        gt::ResetTranslationPlatform();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    fs::path folder, program;
    std::optional<std::string> savedLang;
    std::vector<std::wstring> problems;
};

TEST(LanguageChoice, EnvironmentThenUserLanguageWithoutEncoding)
{
    // A set, non-empty LANG wins, with the encoding after "." and the modifier after "@" removed:
    // "ja_JP.eucJP@euro" gives "ja_JP". An unset or empty LANG falls to the user language.
    // ".UTF-8" is non-empty, so it beats "bg_BG" yet leaves an empty code.
    const struct {
        std::optional<std::string> lang;
        const char* user;
        const char* expected;
    } cases[] = {
        {"de_DE.UTF-8", "it_IT", "de_DE"},
        {"en", "it_IT", "en"},
        {"pt_BR", "", "pt_BR"},
        {"ja_JP.eucJP@euro", "", "ja_JP"},
        {std::nullopt, "fr_FR", "fr_FR"},
        {"", "ro_RO", "ro_RO"},
        {std::nullopt, "", ""},
        {".UTF-8", "bg_BG", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang.value_or("<unset>") + " / " + c.user);
        EXPECT_EQ(gt::LanguageFromEnvironment(c.lang, c.user), c.expected);
    }
}

TEST(LanguageChoice, CataloguePathsFullCodeThenTwoLetters)
{
    using V = std::vector<std::string>;
    // The paths spell LC_MESSAGES in upper case while the container's names use lc_messages;
    // container names compare without case.
    EXPECT_EQ(gt::CataloguePathsFor("de_DE"),
        (V{"locale\\de_DE\\LC_MESSAGES\\default.mo", "locale\\de\\LC_MESSAGES\\default.mo"}));
    EXPECT_EQ(gt::CataloguePathsFor("en"), (V{"locale\\en\\LC_MESSAGES\\default.mo"}));
    EXPECT_EQ(gt::CataloguePathsFor("x"), (V{"locale\\x\\LC_MESSAGES\\default.mo"}));
    // Codes that would leave the catalogue folder name no catalogue at all.
    for (const char* hostile : {"", "..", "../../etc", "de\\..\\..", "C:", "de/x", "de DE"})
        EXPECT_TRUE(gt::CataloguePathsFor(hostile).empty()) << hostile;
}

TEST_F(TranslationPlatform, LanguageFindsItsCatalogue)
{
    // de_DE has no catalogue of its own and uses de, the container's rather than the disk's; fr_CA
    // finds fr only on disk; pt_PT does not fall to pt_BR; it has no catalogue, the keys being
    // Italian already. An empty catalogue path means no catalogue and untranslated text.
    const struct {
        const char* code;
        const char* catalogue;
        const char* folderLabel;
    } cases[] = {
        {"de_DE", "locale\\de\\LC_MESSAGES\\default.mo", "Folder (de, container):"},
        {"de", "locale\\de\\LC_MESSAGES\\default.mo", "Folder (de, container):"},
        {"en", "locale\\en\\LC_MESSAGES\\default.mo", "Folder (en):"},
        {"en_US", "locale\\en\\LC_MESSAGES\\default.mo", "Folder (en):"},
        {"fr_CA", "locale\\fr\\LC_MESSAGES\\default.mo", "Folder (fr):"},
        {"pt_BR", "locale\\pt_BR\\LC_MESSAGES\\default.mo", "Folder (pt_BR):"},
        {"pt_PT", "", "Cartella:"},
        {"ja", "", "Cartella:"},
        {"it", "", "Cartella:"},
        {"../locale/fr", "", "Cartella:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        gt::UseLanguage(c.code);
        // The current language is the code as asked, even when no catalogue was found for it.
        EXPECT_EQ(gt::GetCurrentLanguage(), c.code);
        EXPECT_EQ(gt::CurrentCataloguePath(), c.catalogue);
        EXPECT_EQ(gt::Translate(std::string_view("Cartella:")), c.folderLabel);
        // A text missing from the catalogue comes back unchanged.
        EXPECT_EQ(gt::Translate(std::string_view("Non tradotta")), "Non tradotta");
    }
    EXPECT_TRUE(problems.empty());
}

TEST_F(TranslationPlatform, LineBreaksAndPlaceholders)
{
    gt::UseLanguage("en");
    // Worked case: "Tre\n\r\n\rrighe %s" loses its carriage returns and becomes the key
    // "Tre\n\nrighe %s"; the translation "Three\r\n\nlines %s\n" then gains a carriage return
    // before its second and third line feeds, the first already having one.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        // The key is the text without carriage returns, in any arrangement.
        {"Due righe\nfine", "Two lines\r\nend"},
        {"Due righe\r\nfine", "Two lines\r\nend"},
        {"Due righe\n\rfine", "Two lines\r\nend"},
        // Only line feeds lacking a carriage return get one; "%s" stays.
        {"Tre\n\r\n\rrighe %s", "Three\r\n\r\nlines %s\r\n"},
        // An empty translation and an empty text leave the text as it is.
        {"Vuota", "Vuota"},
        {"", ""},
        {"Due righe fine", "Due righe fine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(gt::Translate(std::string_view(c.text)), c.expected);
    }
}

TEST_F(TranslationPlatform, WideTextsRoundTripThroughTheCatalogue)
{
    gt::UseLanguage("en");
    // The wide text goes through the catalogue as UTF-8 and comes back wide.
    EXPECT_EQ(gt::_(L"\u043a\u043e\u0434"), L"\u0435\u0437\u0438\u043a \u201c%s\u201d");
    EXPECT_EQ(gt::_(L"Lingua"), L"Language (en)");
    EXPECT_EQ(gt::_(L"Due righe\r\nfine"), L"Two lines\r\nend");
    // Untranslated text comes back exactly, even when it is not valid UTF-16.
    const std::wstring odd = std::wstring(L"x") + static_cast<wchar_t>(0xD800) + L"y";
    // 0xD800 is a lone high surrogate.
    EXPECT_EQ(gt::_(odd), odd);
}

TEST_F(TranslationPlatform, CatalogueNotInUtf8SwitchesTranslationOffForTheRun)
{
    gt::UseLanguage("en");
    ASSERT_EQ(gt::Translate(std::string_view("Lingua")), "Language (en)");
    // xx_YY falls back to the xx catalogue on disk, whose ISO-8859-1 header switches translation
    // off.
    gt::UseLanguage("xx_YY");
    ASSERT_EQ(problems.size(), 1u);
    // 23 is the length of "Localization problem | ": the title followed by the separator that the
    // fixture's handler puts before the text.
    EXPECT_EQ(problems[0].substr(0, 23), L"Localization problem | ");
    EXPECT_NE(problems[0].find(L"ISO-8859-1"), std::wstring::npos);
    EXPECT_FALSE(gt::TranslationEnabled());
    EXPECT_EQ(gt::Translate(std::string_view("Lingua")), "Lingua");
    gt::UseLanguage("en");
    EXPECT_EQ(gt::Translate(std::string_view("Lingua")), "Lingua") << "off for the rest of the run";
    // The language still changes; only translation stays off.
    EXPECT_EQ(gt::GetCurrentLanguage(), "en");
    EXPECT_EQ(problems.size(), 1u) << "reported once";
}

TEST_F(TranslationPlatform, StartsWithLangOrTheUserLanguage)
{
    // No UseLanguage call here: the first Translate picks the language, LANG before the provider's
    // answer.
    gt::SetUserLanguageProvider([] { return std::string("fr_FR"); });
    SetEnv("LANG", std::string("de_DE.UTF-8"));
    EXPECT_EQ(gt::Translate(std::string_view("Cartella:")), "Folder (de, container):");
    EXPECT_EQ(gt::GetCurrentLanguage(), "de_DE");

    // After the reset, the program file and the provider are set again before the next first
    // lookup.
    gt::ResetTranslationPlatform();
    gt::UseProgramFile(program);
    gt::SetUserLanguageProvider([] { return std::string("fr_FR"); });
    // With LANG unset the provider's fr_FR applies, and fr exists only on disk.
    SetEnv("LANG", std::nullopt);
    EXPECT_EQ(gt::Translate(std::string_view("Cartella:")), "Folder (fr):");
    EXPECT_EQ(gt::GetCurrentLanguage(), "fr_FR");
    // WindowsUserLanguage gives back what the installed provider returns.
    EXPECT_EQ(gt::WindowsUserLanguage(), "fr_FR");
}

// The disk alone serves when the program file carries no container.
TEST_F(TranslationPlatform, ProgramWithoutContainerUsesTheDisk)
{
    // Replaces the program file with one that has no container, then registers it again.
    WriteFile(program, "MZ a program without catalogues");
    gt::UseProgramFile(program);
    // de_AT falls back to the disk's de.
    gt::UseLanguage("de_AT");
    EXPECT_EQ(gt::Translate(std::string_view("Cartella:")), "Folder (de, disk):");
    gt::UseLanguage("en");
    // en existed only in the container, so nothing translates now.
    EXPECT_EQ(gt::Translate(std::string_view("Cartella:")), "Cartella:");
}

} // namespace

#ifdef _WIN32
#include "base/Exceptions.h"

using namespace kclog;

namespace {

// The identifiers of the language dialog, three of them bare primary-language numbers.
TEST(LanguageChoice, CodeForAWindowsLanguageIdentifier)
{
    // Only the start of each code is compared, so a longer code with that start passes; the bare
    // numbers 10, 24 and 2 give two-letter codes.
    const struct {
        int id;
        const char* expectedStart;
    } cases[] = {
        {1040, "it_IT"},
        {1033, "en_US"},
        {1036, "fr_FR"},
        {1031, "de_DE"},
        {1046, "pt_BR"},
        {10, "es"},
        {24, "ro"},
        {2, "bg"},
        {0x0414, "nb_NO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const std::string code = kc::gettext::LanguageCodeForId(c.id);
        EXPECT_EQ(code.substr(0, std::string(c.expectedStart).size()), c.expectedStart);
    }
    // Ids with no language: each one must throw Exception with exactly this message.
    for (const int bad : {-1, 0, 0x7FFF, 0x12345678}) {
        try {
            kc::gettext::LanguageCodeForId(bad);
            // Reached only if the call returned instead of throwing.
            ADD_FAILURE() << bad << " has no language code";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Unable to get Windows Language") << bad;
        }
    }
}

} // namespace
#endif
