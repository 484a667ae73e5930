// The file appender.
#include "logging/output/FileAppender.h"

#include <filesystem>
#include <system_error>

#include "logging/event/LogLog.h"
#include "logging/output/SimpleLayout.h"

namespace kclog {

namespace {

// A path from UTF-8 text, so names outside the ANSI code page work on Windows too.
std::filesystem::path PathOf(std::string_view AFileName)
{
    // Building the path from a u8string makes the bytes read as UTF-8 instead of in the narrow
    // code page.
    return std::filesystem::path(std::u8string(AFileName.begin(), AFileName.end()));
}

} // namespace

TFileAppender::TFileAppender()
    : TFileAppender(TNamedAs{"TFileAppender"})
{
}

TFileAppender::TFileAppender(TNamedAs AName)
    : TWriterAppender(AName.ClassName)
{
    // The appender stays closed until a later SetFile opens a stream.
    FClosed = true;
    TLogLog::Debug("TFileAppender#Create");
}

TFileAppender::TFileAppender(std::string_view AFileName, std::unique_ptr<TLayout> ALayout, bool AAppend)
    : TFileAppender(TNamedAs{"TFileAppender"}, AFileName, std::move(ALayout), AAppend)
{
}

TFileAppender::TFileAppender(std::string_view AFileName, std::unique_ptr<TLayout> ALayout)
    : TFileAppender(AFileName, std::move(ALayout), false)
{
}

TFileAppender::TFileAppender(std::string_view AFileName)
    : TFileAppender(AFileName, std::make_unique<TSimpleLayout>(), false)
{
}

TFileAppender::TFileAppender(TNamedAs AName, std::string_view AFileName, std::unique_ptr<TLayout> ALayout, bool AAppend)
    : TWriterAppender(AName.ClassName)
{
    FAppend = AAppend;
    // FAppend must be set before SetFile, which derives truncation from it: with AAppend false the
    // file is emptied.
    FThreshold = DEBUG;
    FLayout = std::move(ALayout);
    SetFile(AFileName);
    // WriteHeader is called here even if opening failed; SetFile never writes the header itself.
    WriteHeader();
    TLogLog::Debug("TAppender#Create");
}

TFileAppender::~TFileAppender()
{
    // Close runs first, so the footer goes through the writer while the stream is still open;
    // CloseFileStream then releases both.
    Close();
    CloseFileStream();
    TLogLog::Debug("TFileAppender#Destroy");
}

void TFileAppender::SetFile(std::string_view AFileName)
{
    FFileName.assign(AFileName);
    TLogLog::Debug("TFileAppender#SetFile: " + FFileName);
    // In stealth mode the name is stored but no file is touched, and FClosed keeps its previous
    // value.
    if (FStealthMode)
        return;
    CloseFileStream();
    std::string error;
    // Truncation is the inverse of FAppend, and FClosed records whether opening the stream failed.
    FClosed = !OpenStream(!FAppend, error);
    if (FClosed)
        TLogLog::Fatal("TFileAppender: Error opening file '" + FFileName + "': " + error);
}

bool TFileAppender::OpenStream(bool ATruncate, std::string& AError)
{
    try {
        // A name without a directory part lives in the current directory, which exists.
        std::filesystem::path directory = PathOf(FFileName).parent_path();
        if (!directory.empty()) {
            std::error_code error;
            // With an error code, is_directory also reports false on errors, so create_directories
            // is tried and its error alone decides.
            if (!std::filesystem::is_directory(directory, error)) {
                std::filesystem::create_directories(directory, error);
                if (error)
                    throw EInOutError("Unable to create directory: " + error.message());
            }
        }
        // A failure anywhere in this block reaches the catch, which releases any partly built
        // writer and stream, so nothing stays open.
        FFileStream = std::make_unique<TFileStream>(FFileName, ATruncate);
        SetStream(FFileStream.get());
        return true;
    } catch (const std::exception& e) {
        CloseFileStream();
        AError = ExceptionMessage(e);
        return false;
    }
}

void TFileAppender::CloseFileStream()
{
    // The writer points at the stream, so it goes first.
    FWriter.reset();
    FFileStream.reset();
}

void TFileAppender::SetLayout(std::unique_ptr<TLayout> ALayout)
{
    TWriterAppender::SetLayout(std::move(ALayout));
    // Unlike SetFile, giving a new layout writes its header at once.
    WriteHeader();
}

TAppenderDestinationInfo TFileAppender::GetDestinationInfo()
{
    return {dtFile, FFileName};
}

} // namespace kclog
