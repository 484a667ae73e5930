// The file appender: a writer appender that opens and owns its file. The file is written as
// UTF-8 without a byte-order mark, one CR LF-ended line per event, with the layout's header
// after opening and its footer at closing. While it is open no other writer (another
// appender, in this or another process) can open the same file.
//
// A file name without a directory part is opened in the process's current directory.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "logging/output/WriterAppender.h"

namespace kclog {

class TFileAppender : public TWriterAppender {
public:
    // No file yet: the appender is closed until SetFile succeeds. Used by the instantiation.
    TFileAppender();
    // Opens AFileName (appending to its content when AAppend is true, otherwise emptying it)
    // with threshold DEBUG and layout ALayout, and writes the header. A failure to open leaves
    // the appender closed with a fatal diagnostic; nothing is raised.
    TFileAppender(std::string_view AFileName, std::unique_ptr<TLayout> ALayout, bool AAppend);
    TFileAppender(std::string_view AFileName, std::unique_ptr<TLayout> ALayout);
    // With a simple layout, not appending.
    explicit TFileAppender(std::string_view AFileName);
    // Closes (footer) and releases the file.
    ~TFileAppender() override;

    // Whether the next SetFile keeps the file's content.
    void setAppend(bool AAppend) { FAppend = AAppend; }
    bool GetAppend() const { return FAppend; }
    // Opens AFileName: creates its directory when missing, empties the file unless appending,
    // opens it for writing (others may only read) at its end and marks the appender open.
    // In stealth mode only the name is stored. On failure the appender is closed and the fatal
    // diagnostic "TFileAppender: Error opening file '<name>': <reason>" is written; nothing is
    // raised. Does not write the header.
    void SetFile(std::string_view AFileName);
    // Gives the layout, then writes its header to the open file.
    void SetLayout(std::unique_ptr<TLayout> ALayout) override;
    const std::string& GetFilename() const { return FFileName; }
    // dtFile and the file name.
    TAppenderDestinationInfo GetDestinationInfo() override;

protected:
    // The class name a subclass gives to the appender base.
    struct TNamedAs {
        std::string_view ClassName;
    };
    explicit TFileAppender(TNamedAs AName);
    TFileAppender(TNamedAs AName, std::string_view AFileName, std::unique_ptr<TLayout> ALayout, bool AAppend);
    // Opens FFileName (creating its directory when missing; emptied with ATruncate) and puts
    // a new print writer on it. On failure nothing is open and AError says why; the closed
    // state is the caller's to decide.
    bool OpenStream(bool ATruncate, std::string& AError);
    // Releases the file without writing anything.
    void CloseFileStream();

    std::unique_ptr<TFileStream> FFileStream;
    bool FAppend = false;
    std::string FFileName;
};

} // namespace kclog
