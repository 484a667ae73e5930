// The catalogue's tables are the only source of suite names for the search and the
// removal: a wrong, missing or reordered entry silently leaves a left-over behind.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "cleaner/Catalogue.h"
#include "cleaner/CatalogueOldVersions.h"

using namespace kc::cleaner;

namespace {

// Copies each text entry into a std::wstring, keeping table order and any repeats, so the whole
// table can be compared with a plain vector of expected names.
template <std::size_t N> std::vector<std::wstring> Texts(const std::array<std::wstring_view, N>& ATable)
{
    return {ATable.begin(), ATable.end()};
}

// Turns each GUID into its text through GUIDToString, one string per entry in table order, so a
// repeated GUID appears twice in the result (WebComponentsOldGUIDs expects C3329031-… and
// 3FA35360-… twice each).
template <std::size_t N> std::vector<std::wstring> Texts(const std::array<TGUID, N>& ATable)
{
    std::vector<std::wstring> Result;
    for (const TGUID& G : ATable)
        Result.push_back(GUIDToString(G));
    return Result;
}

// Name labels a failing table; Actual and Expected are compared as whole vectors, so a missing,
// extra, reordered or deduplicated entry fails the check.
struct TableCase {
    const char* Name;
    std::vector<std::wstring> Actual;
    std::vector<std::wstring> Expected;
};

} // namespace

// Each table's exact sequence is checked, not just its set of members: lengths, order and repeated
// entries must all match.
TEST(Catalogue, EveryTableHoldsItsEntriesInOrderWithRepeatsKept)
{
    const std::vector<TableCase> Cases = {
        {"PluginLibraryNames", Texts(PluginLibraryNames),
            {L"NPKTWebCApp313.dll", L"NPKTWebCApp314.dll", L"NPKTWebCApp315.dll", L"NPKTWebCApp316.dll"}},
        {"ReaderOldGUIDs", Texts(ReaderOldGUIDs),
            {L"{E8F6BEC1-AAE0-11D7-A5F8-0002B321BE0B}", L"{E8F6BEC2-AAE0-11D7-A5F8-0002B321BE0B}",
                L"{E8F6BEC4-AAE0-11D7-A5F8-0002B321BE0B}", L"{E8F6BEC6-AAE0-11D7-A5F8-0002B321BE0B}"}},
        // The value tables go through the text conversion, so this also checks it.
        {"ReaderTypeLibraryGUIDs", Texts(ReaderTypeLibraryGUIDs),
            {L"{E8F6BEC1-AAE0-11D7-A5F8-0002B321BE0B}", L"{E8F6BEC2-AAE0-11D7-A5F8-0002B321BE0B}",
                L"{E8F6BEC4-AAE0-11D7-A5F8-0002B321BE0B}", L"{E8F6BEC6-AAE0-11D7-A5F8-0002B321BE0B}"}},
        {"WebComponentsOldGUIDs", Texts(WebComponentsOldGUIDs),
            {L"{7222281A-4179-461F-9E01-B27BA74B5A50}", L"{799B6E88-D387-4EE8-B5BA-60931FF15D1F}",
                L"{5D6175C5-8796-452E-AAF7-AF3618F20ABB}", L"{82A852CD-F858-4DDB-A69B-860F716CFD4A}",
                L"{265AB45A-6E9B-4576-B0CC-36BC33E9230A}", L"{72F23F72-73C0-4082-8AD5-C5E71150A2B6}",
                L"{E8F6BEC6-AAE0-11D7-A5F8-0002B321BE0B}", L"{C3329031-498C-4596-A7E6-0E72632AD94C}",
                L"{C3329031-498C-4596-A7E6-0E72632AD94C}", L"{66CE9E47-67DA-4D21-84FA-55C103FFD5FF}",
                L"{3FA35360-3964-4B96-94DF-52E08B0043E0}", L"{3FA35360-3964-4B96-94DF-52E08B0043E0}",
                L"{203F6482-6D11-41A9-83B5-5AC287909E60}", L"{93D4BCBD-C132-48EB-BFA8-03CE38B13AE9}",
                L"{76E2D828-FCA0-4CB5-99D6-11962934D29E}", L"{DEF3AA66-0A15-4B71-B8DE-6423D3BAEDD7}",
                L"{AD96902D-424E-459E-A533-067CC11015B8}", L"{C73D447C-B67B-4B45-85A0-A075794D48DC}",
                L"{86165C8C-691B-40D5-8A03-C98EDB91431E}"}},
        {"WebComponentsTypeLibraryGUIDs", Texts(WebComponentsTypeLibraryGUIDs),
            {L"{B0ADBCFC-DBF6-4B0E-8BBB-D435CF383DC2}", L"{799B6E88-D387-4EE8-B5BA-60931FF15D1F}",
                L"{5D6175C5-8796-452E-AAF7-AF3618F20ABB}", L"{0DC5E90A-1AE4-4CCD-BC7B-E0014BA2027D}"}},
        {"WebAppOldGUIDs", Texts(WebAppOldGUIDs),
            {L"{0B788E5A-3879-4D56-B4DC-7DF3A585B9D2}", L"{9809B39A-73CD-434B-B51F-16C6C904FC12}",
                L"{99F10E87-7449-4190-A87A-B4991EEDBAE4}", L"{47673F7F-FA74-4F3B-B2FB-07A00DA125D9}",
                L"{587AD7E3-831A-4497-BEB9-65F669D94C3A}", L"{2C34495E-671B-4AC8-96CA-083FFAE8A02A}"}},
        {"WebAppTypeLibraryGUIDs", Texts(WebAppTypeLibraryGUIDs),
            {L"{1B350FB3-D37B-4DFC-A5B1-2550403A91BD}", L"{9809B39A-73CD-434B-B51F-16C6C904FC12}",
                L"{99F10E87-7449-4190-A87A-B4991EEDBAE4}", L"{22B6944F-87B5-4324-8A7F-C8D63C57254C}"}},
        {"OldProgIDs", Texts(OldProgIDs), {L"KT313", L"KT314", L"KT315"}},
        {"SuiteFileTypes", Texts(SuiteFileTypes),
            {L".kelto", L"kelto", L".adm", L"adm", L".mrt", L"mrt", L".mrtx", L"mrtx"}},
    };
    // EXPECT rather than ASSERT lets every table be checked in one run, and SCOPED_TRACE adds the
    // table's name to any failure inside the loop.
    for (const TableCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(Case.Actual, Case.Expected);
    }
}

TEST(Catalogue, GuidTextFormIsBracedUpperCaseWithHyphensInPlace)
{
    // Digits that differ from their lower-case form in every group, and leading zeros.
    const TGUID Value{0x0A0B0C0D, 0x00EF, 0xABCD, {0x01, 0xFE, 0x00, 0x0A, 0xBC, 0xDE, 0xF0, 0x09}};
    // Each group keeps its leading zeros: Data1 0x0A0B0C0D gives "0A0B0C0D", Data2 0x00EF gives
    // "00EF", the first two Data4 bytes give "01FE" and the last six give "000ABCDEF009".
    const std::wstring Text = GUIDToString(Value);
    EXPECT_EQ(Text, L"{0A0B0C0D-00EF-ABCD-01FE-000ABCDEF009}");
    // 38 characters are two braces, 32 hex digits and four hyphens; ASSERT stops the test here so
    // the index loop below never reads past a shorter string.
    ASSERT_EQ(Text.size(), 38u);
    // One brace plus eight digits puts the first hyphen at 9; each later group adds its digits
    // plus one hyphen, giving 14, 19 and 24.
    for (std::size_t Position : {9u, 14u, 19u, 24u})
        EXPECT_EQ(Text[Position], L'-') << Position;
}

TEST(Catalogue, NamesAndKeysOfTheSuite)
{
    // Exact texts, including the doubled backslashes that become single separators in registry and
    // folder paths.
    EXPECT_EQ(PluginKey, L"Software\\MozillaPlugins\\@kelto.it/KTWebComponentsApp");
    EXPECT_EQ(WebComponentsProgID, L"KLWebComponents.KTWebComponentsX");
    EXPECT_EQ(UserClassesPrefix, L"SOFTWARE\\classes\\");
    EXPECT_EQ(DownloadedProgramFilesFolder, L"\\Downloaded Program Files");
    EXPECT_EQ(SuiteFolderName, L"Kelto");
    // The two vectors pair by position, so each file constant must sit at the same index as its
    // expected name.
    const std::vector<std::wstring_view> Files = {OlapEngine20File, OlapEngine30File, OlapEngine40File,
        ReaderControlFile, ReaderSetupInfoFile, ReaderUninstallerFile, WebComponentsControlFile,
        WebComponentsSetupInfoFile, WebAppControlFile, WebAppProgramFile, WebComponentsUninstallerFile};
    const std::vector<std::wstring_view> Expected = {L"CCubeX20.ocx", L"CCubeX30.ocx", L"CCubeX40.ocx",
        L"KeltoReader.ocx", L"KeltoReader.inf", L"uninstallKeltoReader_ActiveX.exe", L"KeltoWebComponents.ocx",
        L"KeltoWebComponents.inf", L"KTWebCAppOCX.ocx", L"KTWebComponentsApp.exe", L"uninstallKeltoWebComponents.exe"};
    EXPECT_EQ(Files, Expected);
}

TEST(Catalogue, CurrentProgIdJoinsTheVersionNumbersWithoutSeparatorsOrPadding)
{
    // The three numbers are written in decimal straight after "KT": 4, 3, 0 gives "KT430" with no
    // dots or zero padding.
    EXPECT_EQ(CurrentProgID(4, 3, 0), L"KT430");
    EXPECT_EQ(CurrentProgID(10, 2, 1), L"KT1021");
    EXPECT_EQ(CurrentProgID(0, 0, 0), L"KT000");
    // No width limit either: 65535, 0 and 12 give "KT65535012", the largest first number a
    // std::uint16_t can hold.
    EXPECT_EQ(CurrentProgID(65535, 0, 12), L"KT65535012");
}
