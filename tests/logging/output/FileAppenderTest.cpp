// The print writer, the writer appender and the file appender: the bytes they put in a
// file, header and footer rules, opening modes, the one-writer rule and failed writes.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>

#include "tests/logging/AppenderTestSupport.h"
#include "logging/output/CSVLayout.h"
#include "logging/output/HTMLLayout.h"
#include "logging/output/FileAppender.h"
#include "logging/output/PrintWriter.h"
#include "logging/output/WriterAppender.h"

using namespace kclog;

using namespace logtest;
using ::testing::HasSubstr;
using ::testing::SizeIs;

namespace {

// A writer appender over a stream the test provides.
class TStreamAppender : public TWriterAppender {
public:
    TStreamAppender(std::unique_ptr<TLayout> ALayout, TStream* AStream)
        : TWriterAppender("TStreamAppender", std::move(ALayout), AStream)
    {
    }
    TAppenderDestinationInfo GetDestinationInfo() override { return {}; }
};

// Collects what an appender reports to its error handler.
class TRecordingErrorHandler : public TErrorHandler {
public:
    explicit TRecordingErrorHandler(std::vector<std::string>* ASink)
        : FSink(ASink)
    {
    }
    void Error(std::string_view AMsg) override { FSink->emplace_back(AMsg); }
    void Error(std::string_view AMsg, const std::exception*) override { FSink->emplace_back(AMsg); }
    void SetAppender(std::string_view) override { }

private:
    std::vector<std::string>* FSink;
};

// A stream whose writes fail while FRefuse is set, like a disk that fills up and is freed.
class TFlakyStream : public TStream {
public:
    bool FRefuse = false;
    std::string FData;
    bool Write(std::string_view ABytes) override
    {
        if (FRefuse) {
            FLastErrorMessage = "No space left on device";
            return false;
        }
        FData.append(ABytes);
        return true;
    }
    std::int64_t GetPosition() const override { return static_cast<std::int64_t>(FData.size()); }
};

class FileAppenderTest : public LoggingTest {
protected:
    TempDir FDir;
};

} // namespace

TEST_F(FileAppenderTest, PrintWriterWritesUtf8LinesEndedByCrLfAndNothingForEmptyText)
{
    TStringStream stream;
    TPrintWriter writer(&stream);
    EXPECT_TRUE(writer.Println("caff\xC3\xA8"));
    EXPECT_TRUE(writer.Println(""));
    EXPECT_TRUE(writer.Print(""));
    EXPECT_TRUE(writer.Print("x"));
    EXPECT_EQ(stream.DataString(), "caff\xC3\xA8\r\nx");
    EXPECT_EQ(writer.GetPosition(), 9);
}

// The acceptance case: a file is exactly header, events and footer, each as one CR LF line,
// UTF-8 without a byte-order mark.
TEST_F(FileAppenderTest, FileHoldsHeaderEventsAndFooterByteForByte)
{
    std::string name = FDir.File("html.log");
    auto e1 = InfoEvent("first <b>");
    auto e2 = InfoEvent("Gr\xC3\xBC\xC3\x9F"
                        "e");
    THTMLLayout reference;
    {
        TFileAppender appender(name, std::make_unique<THTMLLayout>());
        EXPECT_FALSE(appender.IsClosed());
        appender.DoAppend(e1);
        appender.DoAppend(e2);
    }
    std::string expected = reference.GetHeader() + "\r\n" + reference.Format(e1) + "\r\n" + reference.Format(e2) +
        "\r\n" + reference.GetFooter() + "\r\n";
    std::string content = ReadFile(name);
    EXPECT_EQ(content, expected);
    EXPECT_EQ(content.rfind("<!DOCTYPE", 0), 0u) << "no byte-order mark before the header";

    // A layout without footer adds nothing at closing.
    std::string csv = FDir.File("csv.log");
    TCSVLayout csvReference;
    {
        TFileAppender appender(csv, std::make_unique<TCSVLayout>());
        appender.DoAppend(e1);
    }
    EXPECT_EQ(ReadFile(csv), csvReference.GetHeader() + "\r\n" + csvReference.Format(e1) + "\r\n");
}

TEST_F(FileAppenderTest, AppendKeepsExistingContentOtherwiseTheFileStartsAfresh)
{
    struct Case {
        bool append;
        const char* expected;
    };
    for (Case c : {Case{true, "old line\r\nHEADER\r\nnew\r\nFOOTER\r\n"}, Case{false, "HEADER\r\nnew\r\nFOOTER\r\n"}}) {
        SCOPED_TRACE(c.append);
        std::string name = FDir.File(c.append ? "append.log" : "truncate.log");
        {
            std::ofstream(name, std::ios::binary) << "old line\r\n";
        }
        {
            TFileAppender appender(name, std::make_unique<TMessageLayout>(), c.append);
            appender.DoAppend(InfoEvent("new"));
            appender.DoAppend(InfoEvent("")); // an empty text makes no line at all
        }
        EXPECT_EQ(ReadFile(name), c.expected);
    }
}

TEST_F(FileAppenderTest, InstantiationOrderOpensTheFileInMissingDirectoriesAndWritesHeaderOnLayout)
{
    std::string name = FDir.File("a/b/c/app.log");
    TFileAppender appender;
    EXPECT_TRUE(appender.IsClosed());
    EXPECT_EQ(appender.GetName(), "TFileAppender");
    appender.setAppend(true);
    appender.SetFile(name);
    EXPECT_FALSE(appender.IsClosed());
    EXPECT_EQ(ReadFile(name), "") << "SetFile itself writes no header";
    appender.SetLayout(std::make_unique<TMessageLayout>());
    appender.DoAppend(InfoEvent("one"));
    EXPECT_EQ(ReadFile(name), "HEADER\r\none\r\n") << "each line is in the file when the call returns";
    TAppenderDestinationInfo info = appender.GetDestinationInfo();
    EXPECT_EQ(info.DestinationType, dtFile);
    EXPECT_EQ(info.Info, name);
    appender.Close();
    appender.Close();
    EXPECT_EQ(ReadFile(name), "HEADER\r\none\r\nFOOTER\r\n") << "the footer is written once";
}

TEST_F(FileAppenderTest, StealthModeCreatesNeitherDirectoryNorFileAndRefusesEvents)
{
    std::string name = FDir.File("hidden/app.log");
    std::vector<std::string> reports;
    TFileAppender appender;
    appender.SetStealthMode(true);
    appender.SetErrorHandler(std::make_unique<TRecordingErrorHandler>(&reports));
    appender.SetFile(name);
    appender.SetLayout(std::make_unique<TMessageLayout>());
    appender.DoAppend(InfoEvent("dropped"));
    EXPECT_TRUE(appender.IsClosed());
    EXPECT_EQ(appender.GetFilename(), name);
    EXPECT_FALSE(std::filesystem::exists(FDir.Path() / "hidden"));
    EXPECT_TRUE(reports.empty()) << "DoAppend drops events of a closed appender silently";

    // A writer in stealth mode with a stream writes no header, no event and no footer.
    TStringStream stream;
    {
        TStreamAppender writer(nullptr, &stream);
        writer.SetStealthMode(true);
        writer.SetErrorHandler(std::make_unique<TRecordingErrorHandler>(&reports));
        writer.SetLayout(std::make_unique<TMessageLayout>());
        writer.Append(InfoEvent("refused"));
        writer.Close();
        writer.Append(InfoEvent("refused"));
    }
    EXPECT_EQ(stream.DataString(), "");
    EXPECT_THAT(reports,
        ::testing::ElementsAre("This appender is in stealth mode and cannot be written to.",
            "This appender is closed and cannot be written to."));
}

// Only one writer may hold a file: a second appender on it fails to open, leaves the first
// one's content alone, and says so in the diagnostics.
TEST_F(FileAppenderTest, SecondAppenderOnTheSameFileFailsWithAFatalDiagnostic)
{
    DiagnosticsCapture diagnostics(FDir);
    std::string name = FDir.File("shared.log");
    {
        TFileAppender first(name, std::make_unique<TMessageLayout>(), false);
        first.DoAppend(InfoEvent("kept"));
        {
            TFileAppender second(name, std::make_unique<TMessageLayout>("SECOND", "SECOND"), false);
            EXPECT_TRUE(second.IsClosed());
            second.DoAppend(InfoEvent("lost"));
        }
        first.DoAppend(InfoEvent("still writing"));
    }
    EXPECT_EQ(ReadFile(name), "HEADER\r\nkept\r\nstill writing\r\nFOOTER\r\n");
    EXPECT_THAT(diagnostics.LinesWith("FATAL"),
        ::testing::ElementsAre(HasSubstr("TFileAppender: Error opening file '" + name + "': ")));
    // Once the first writer has gone the file opens again.
    TFileAppender third(name, std::make_unique<TMessageLayout>(), true);
    EXPECT_FALSE(third.IsClosed());
}

TEST_F(FileAppenderTest, BareFileNameIsOpenedInTheCurrentDirectory)
{
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(FDir.Path());
    {
        TFileAppender appender("bare.log", std::make_unique<TMessageLayout>());
        EXPECT_FALSE(appender.IsClosed());
        appender.DoAppend(InfoEvent("here"));
    }
    std::filesystem::current_path(previous);
    EXPECT_EQ(ReadFile(FDir.File("bare.log")), "HEADER\r\nhere\r\nFOOTER\r\n");
}

TEST_F(FileAppenderTest, FailedWritesAreReportedOncePerStreakAndLoggingGoesOn)
{
    DiagnosticsCapture diagnostics(FDir);
    TFlakyStream stream;
    TStreamAppender appender(std::make_unique<TMessageLayout>("", ""), &stream);
    appender.DoAppend(InfoEvent("a"));
    stream.FRefuse = true;
    appender.DoAppend(InfoEvent("lost 1"));
    appender.DoAppend(InfoEvent("lost 2"));
    stream.FRefuse = false;
    appender.DoAppend(InfoEvent("b"));
    stream.FRefuse = true;
    appender.DoAppend(InfoEvent("lost 3"));
    stream.FRefuse = false;
    appender.DoAppend(InfoEvent("c"));
    EXPECT_EQ(stream.FData, "a\r\nb\r\nc\r\n");
    EXPECT_THAT(diagnostics.LinesWith("ERROR"),
        ::testing::ElementsAre(HasSubstr("No space left on device"), HasSubstr("No space left on device")));
}

#ifndef _WIN32
// A device that refuses every write: the appender stays open, raises nothing and reports the
// failure once.
TEST_F(FileAppenderTest, FullDeviceIsReportedOnceWithoutRaising)
{
    DiagnosticsCapture diagnostics(FDir);
    {
        TFileAppender appender("/dev/full", std::make_unique<TMessageLayout>(), true);
        ASSERT_FALSE(appender.IsClosed());
        for (int i = 0; i < 5; ++i)
            EXPECT_NO_THROW(appender.DoAppend(InfoEvent("event")));
        EXPECT_FALSE(appender.IsClosed());
    }
    EXPECT_THAT(diagnostics.LinesWith("ERROR"), SizeIs(1));
}
#endif

// A roll-over's rename moves a file to a free name and never replaces whatever already has
// the target name: a file, a directory or (on Linux) a link that leads nowhere.
TEST_F(FileAppenderTest, RenameLogFileMovesToAFreeNameAndNeverReplacesATakenOne)
{
    const auto write = [](const std::filesystem::path& APath, const std::string& AText) {
        std::ofstream(APath, std::ios::binary) << AText;
    };
    const std::string from = (FDir.Path() / "app.log").string();
    write(from, "current");

    write(FDir.Path() / "taken.file", "older backup");
    std::filesystem::create_directory(FDir.Path() / "taken.dir");
    std::vector<std::string> taken = {"taken.file", "taken.dir"};
#ifndef _WIN32
    std::filesystem::create_symlink(FDir.Path() / "nowhere", FDir.Path() / "taken.link");
    taken.push_back("taken.link");
#endif
    for (const auto& name : taken) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(RenameLogFile(from, (FDir.Path() / name).string(), error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(ReadFile(from), "current");
    }
    EXPECT_EQ(ReadFile((FDir.Path() / "taken.file").string()), "older backup");
    EXPECT_TRUE(std::filesystem::is_directory(FDir.Path() / "taken.dir"));

    std::string error;
    const std::string to = (FDir.Path() / "app.log.1").string();
    ASSERT_TRUE(RenameLogFile(from, to, error)) << error;
    EXPECT_FALSE(std::filesystem::exists(from));
    EXPECT_EQ(ReadFile(to), "current");
}
