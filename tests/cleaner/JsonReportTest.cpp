// report.json as the tools that read it see it: every document parses as JSON (read back
// with nlohmann/json), whatever the paths and reasons hold, with the fields and values the
// deployment documentation promises.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "cleaner/JsonReport.h"
#include "base/Utf.h"

using namespace kc::cleaner;
using kclog::WideToUtf8;

namespace {

nlohmann::json Parse(const std::string& AText)
{
    return nlohmann::json::parse(AText); // throws on anything that is not JSON
}

} // namespace

// Texts that break naive writers: quotes, backslashes of Windows paths, line ends and other
// control characters, non-ASCII letters, a character beyond the basic plane.
TEST(JsonReport, StringsComeBackAsWritten)
{
    const std::wstring Texts[] = {
        L"",
        L"C:\\Program Files\\Kelto\\\"quoted\".ocx",
        L"line\r\nbreak\tand\x01\x1f control",
        L"Impossibile trovare il file specificato. (2) \u00e8 \u4e2d",
        L"emoji \U0001F600 end",
        L"/ and \x7f",
    };
    for (const std::wstring& Text : Texts) {
        SCOPED_TRACE(WideToUtf8(Text));
        const std::string Json = JsonString(Text);
        for (const char C : Json)
            EXPECT_FALSE(static_cast<unsigned char>(C) < 0x20) << "raw control character";
        EXPECT_EQ(Parse(Json).get<std::string>(), WideToUtf8(Text));
    }
}

// A name with a broken UTF-16 sequence (Windows allows one) still gives valid UTF-8.
TEST(JsonReport, ALoneSurrogateBecomesAReplacementCharacter)
{
    std::wstring Broken = L"a";
    Broken += static_cast<wchar_t>(0xD800);
    Broken += L"b";
    EXPECT_EQ(Parse(JsonString(Broken)).get<std::string>(),
        "a\xEF\xBF\xBD"
        "b");
}

TEST(JsonReport, TheDocumentHasEveryFieldOfTheRun)
{
    TRunRecord Record;
    Record.ExitCode = 1;
    Record.Mode = modes::Silent;
    Record.Machine = L"PC-042";
    Record.Started = Iso8601Utc(2026, 12, 13, 9, 5, 2);
    Record.Finished = Iso8601Utc(2026, 12, 13, 9, 6, 0);
    Record.Actions = {
        {L"file", L"C:\\Windows\\System32\\CCubeX30.ocx", std::wstring(outcomes::Done), L""},
        {L"key", L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelto (vista a 32 bit)", std::wstring(outcomes::Failed),
            L"Accesso negato. (5)\r\n"},
        {L"file", L"C:\\gone.dll", std::wstring(outcomes::Absent), L""},
    };
    nlohmann::json Json = Parse(JsonReportText(Record));
    EXPECT_EQ(Json["exitCode"], 1);
    EXPECT_EQ(Json["mode"], "silent");
    EXPECT_EQ(Json["machine"], "PC-042");
    EXPECT_EQ(Json["started"], "2026-12-13T09:05:02Z");
    EXPECT_EQ(Json["finished"], "2026-12-13T09:06:00Z");
    ASSERT_EQ(Json["actions"].size(), 3u);
    EXPECT_EQ(Json["actions"][0]["kind"], "file");
    EXPECT_EQ(Json["actions"][0]["target"], "C:\\Windows\\System32\\CCubeX30.ocx");
    EXPECT_EQ(Json["actions"][0]["outcome"], "done");
    EXPECT_EQ(Json["actions"][0]["detail"], "");
    EXPECT_EQ(Json["actions"][1]["outcome"], "failed");
    EXPECT_EQ(Json["actions"][1]["detail"], "Accesso negato. (5)\r\n");
    EXPECT_EQ(Json["actions"][2]["outcome"], "absent");
    EXPECT_FALSE(Json.contains("error")) << "only a run that stopped has one";
    EXPECT_FALSE(Json.contains("found")) << "only /DETECT lists what it found";
    EXPECT_FALSE(Json.contains("leftAfterRemoval")) << "only a removal that searched again has one";

    // The search after a removal: what it found still there, even when nothing (an empty list).
    Record.LeftAfterRemoval =
        std::vector<TJsonAction>{{L"key", L"HKEY_CLASSES_ROOT\\Kelto.Doc (vista a 32 bit)", L"", L""}};
    nlohmann::json Verified = Parse(JsonReportText(Record));
    ASSERT_EQ(Verified["leftAfterRemoval"].size(), 1u);
    EXPECT_EQ(Verified["leftAfterRemoval"][0],
        nlohmann::json({{"kind", "key"}, {"target", "HKEY_CLASSES_ROOT\\Kelto.Doc (vista a 32 bit)"}}));
    Record.LeftAfterRemoval = std::vector<TJsonAction>{};
    EXPECT_TRUE(Parse(JsonReportText(Record))["leftAfterRemoval"].empty());
    EXPECT_TRUE(Parse(JsonReportText(Record))["leftAfterRemoval"].is_array());

    // No actions, an error, and /DETECT's list of what is there.
    TRunRecord Detect;
    Detect.ExitCode = 1;
    Detect.Mode = modes::Detect;
    Detect.Found = {{L"uninstaller", L"C:\\Kelto\\unins000.exe", L"", L""}};
    Detect.Error = L"Un'altra esecuzione \u00e8 in corso";
    nlohmann::json Other = Parse(JsonReportText(Detect));
    EXPECT_TRUE(Other["actions"].is_array() && Other["actions"].empty());
    EXPECT_EQ(Other["found"][0]["kind"], "uninstaller");
    EXPECT_EQ(Other["found"][0]["target"], "C:\\Kelto\\unins000.exe");
    EXPECT_EQ(Other["error"], WideToUtf8(Detect.Error));
}

TEST(JsonReport, AReportPathAsksForJsonByItsExtension)
{
    EXPECT_TRUE(IsJsonPath(L"C:\\r\\pc42.json"));
    EXPECT_TRUE(IsJsonPath(L"\\\\srv\\share\\PC42.JSON"));
    EXPECT_TRUE(IsJsonPath(L"C:\\r.Json"));
    EXPECT_FALSE(IsJsonPath(L"C:\\r\\pc42.txt"));
    EXPECT_FALSE(IsJsonPath(L"C:\\r\\pc42.json.txt"));
    EXPECT_FALSE(IsJsonPath(L"C:\\r\\json"));
    EXPECT_FALSE(IsJsonPath(L"json"));
}
