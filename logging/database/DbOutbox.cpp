// The database appender's outbox.
#include "logging/database/DbOutbox.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "logging/event/LogLog.h"

namespace kclog {

namespace {

// The decoder rejects a line with fewer fields than this. Any fields past it are stack frames, so
// a row with no stack has exactly this many fields before the checksum.
constexpr std::size_t MessageFields = 13; // "R1" and the twelve columns

// Table-driven checksum over the bytes of AText. The 256-entry table is built once, on the first
// call, by the static local's initialiser. Each call starts from all ones and inverts the result
// at the end.
std::uint32_t Crc32(std::string_view AText)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char ch : AText)
        crc = table[(crc ^ ch) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Turns the four characters that would break the line format (the TAB separator, the LF and CR
// line ends, and the backslash itself) into two-character sequences, so a stored field never holds
// a raw TAB or line end: "a<TAB>b" is written as a, backslash, t, b.
void AppendEscaped(std::string& AOut, std::string_view AField)
{
    for (char c : AField) {
        switch (c) {
        case '\\': AOut += "\\\\"; break;
        case '\t': AOut += "\\t"; break;
        case '\n': AOut += "\\n"; break;
        case '\r': AOut += "\\r"; break;
        default: AOut += c;
        }
    }
}

// Inverse of AppendEscaped. It returns false for a lone trailing backslash or for an escape other
// than the four that AppendEscaped writes, and that makes DecodeRow reject the whole line.
bool Unescape(std::string_view AField, std::string& AOut)
{
    AOut.clear();
    for (std::size_t i = 0; i < AField.size(); ++i) {
        if (AField[i] != '\\') {
            AOut += AField[i];
            continue;
        }
        // A backslash as the last character has nothing left to escape.
        if (++i == AField.size())
            return false;
        switch (AField[i]) {
        case '\\': AOut += '\\'; break;
        case 't': AOut += '\t'; break;
        case 'n': AOut += '\n'; break;
        case 'r': AOut += '\r'; break;
        default: return false;
        }
    }
    return true;
}

// The file of a UTF-8 name, on Windows too.
std::filesystem::path PathOf(const std::string& AFileName)
{
    return std::filesystem::path(std::u8string(AFileName.begin(), AFileName.end()));
}

std::uint64_t FileSize(const std::string& AFileName)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(PathOf(AFileName), ec);
    // A missing or unreadable file counts as size 0, which the constructor treats as an empty
    // outbox.
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

} // namespace

// Fields go in this order: R1, logger, start time, the level code in decimal, the nine text
// columns, then one field per stack frame. The checksum covers everything before its own TAB, so
// DecodeRow recomputes it over the same span.
std::string TDbOutbox::EncodeRow(const TDbLogRow& ARow)
{
    std::string line = "R1";
    for (std::string_view field : {std::string_view(ARow.LoggerName), std::string_view(ARow.StartTime)}) {
        line += '\t';
        AppendEscaped(line, field);
    }
    line += '\t';
    line += std::to_string(ARow.LevelCode);
    for (const std::string* field : {&ARow.Msg, &ARow.ProgramName, &ARow.ComputerName, &ARow.LogUser, &ARow.LogType,
             &ARow.Thread, &ARow.ExceptionMsg, &ARow.ExceptionClass, &ARow.LogLevel}) {
        line += '\t';
        AppendEscaped(line, *field);
    }
    for (const std::string& frame : ARow.StackTrace) {
        line += '\t';
        AppendEscaped(line, frame);
    }
    char crc[16];
    // Eight zero-padded hex digits. With the TAB and newline the suffix is always 10 bytes, which
    // DecodeRow's check of 9 (TAB plus digits, newline already stripped) relies on.
    std::snprintf(crc, sizeof crc, "\t%08x\n", static_cast<unsigned>(Crc32(line)));
    return line + crc;
}

// The checksum is checked before splitting, so a torn or altered line is rejected as a whole. ARow
// is written only on success, because the row is built in a local and moved in at the end.
bool TDbOutbox::DecodeRow(std::string_view ALine, TDbLogRow& ARow)
{
    if (!ALine.empty() && ALine.back() == '\n')
        ALine.remove_suffix(1);
    const std::size_t tab = ALine.rfind('\t');
    // The last field must be a TAB followed by exactly eight characters. A line with no TAB, or
    // with a cut-off checksum, fails here.
    if (tab == std::string_view::npos || ALine.size() - tab != 9)
        return false;
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(Crc32(ALine.substr(0, tab))));
    if (ALine.substr(tab + 1) != crc)
        return false;
    std::vector<std::string> fields;
    std::string_view rest = ALine.substr(0, tab);
    // Splits on raw TABs only; escaped TABs are backslash-t and never split a field. Each piece is
    // unescaped as it is taken, and the loop ends after the last piece, for which find returns
    // npos.
    for (;;) {
        const std::size_t next = rest.find('\t');
        std::string value;
        if (!Unescape(rest.substr(0, next), value))
            return false;
        fields.push_back(std::move(value));
        if (next == std::string_view::npos)
            break;
        rest.remove_prefix(next + 1);
    }
    // Fewer than thirteen fields means the line is cut short; the first field must name the record
    // layout.
    if (fields.size() < MessageFields || fields[0] != "R1")
        return false;
    TDbLogRow row;
    row.LoggerName = std::move(fields[1]);
    row.StartTime = std::move(fields[2]);
    try {
        // stoi throws on text that does not start with a number or is out of int range. Either
        // case makes the line count as damaged instead of propagating to the caller.
        row.LevelCode = std::stoi(fields[3]);
    } catch (const std::exception&) {
        return false;
    }
    std::string* columns[] = {&row.Msg, &row.ProgramName, &row.ComputerName, &row.LogUser, &row.LogType, &row.Thread,
        &row.ExceptionMsg, &row.ExceptionClass, &row.LogLevel};
    for (std::size_t i = 0; i < std::size(columns); ++i)
        *columns[i] = std::move(fields[4 + i]);
    // Every field after the twelve columns is a stack frame. With exactly thirteen fields the
    // range is empty and the trace stays empty.
    row.StackTrace.assign(
        std::make_move_iterator(fields.begin() + MessageFields), std::make_move_iterator(fields.end()));
    ARow = std::move(row);
    return true;
}

TDbOutbox::TDbOutbox(std::string AFileName, std::uint64_t AMaxBytes)
    : FFileName(std::move(AFileName))
    , FMaxBytes(AMaxBytes)
{
    // A missing file also gives 0 here; the first Append then creates it.
    FSize = FileSize(FFileName);
    if (FSize == 0) {
        // A run that ended between removing the written file and its record of progress.
        std::error_code ec;
        // With no rows left, an old progress record would be misread against rows appended later.
        std::filesystem::remove(PathOf(DoneFileName()), ec);
        return;
    }
    // A crash may have torn the last line: the next record starts on a line of its own.
    {
        std::ifstream in(PathOf(FFileName), std::ios::binary);
        // FSize is at least 1 here, so this seeks to the last byte.
        in.seekg(static_cast<std::streamoff>(FSize - 1));
        char last = 0;
        in.get(last);
        if (last != '\n') {
            // The torn fragment stays in the file. With the newline added it becomes a line of its
            // own that fails its checksum and is skipped, while new records start cleanly. FSize
            // is re-read so that it includes the added byte.
            std::ofstream(PathOf(FFileName), std::ios::binary | std::ios::app) << '\n';
            FSize = FileSize(FFileName);
        }
    }
    // How far an earlier run got; a value that is no line start of this file counts as 0.
    std::ifstream done(PathOf(DoneFileName()), std::ios::binary);
    unsigned long long front = 0;
    // The saved front must lie in the file (equal to FSize when everything was written but the
    // files were not yet removed) and directly after a newline; otherwise FFront stays 0 and the
    // whole file is replayed. Example: FSize 500 and a saved 120 with '\n' at byte 119 make the
    // replay start at byte 120.
    if (done >> front && front > 0 && front <= FSize) {
        std::ifstream in(PathOf(FFileName), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(front - 1));
        char before = 0;
        if (in.get(before) && before == '\n')
            FFront = front;
    }
}

// Holds the lock over the encoding, the size checks and the write, so lines from concurrent
// callers never interleave and FSize matches the file.
std::size_t TDbOutbox::Append(const TDbLogRows& ARows)
{
    std::lock_guard<std::mutex> lock(FLock);
    std::size_t kept = 0;
    std::string text;
    for (const TDbLogRow& row : ARows) {
        std::string line = EncodeRow(row);
        // Rows are kept in order up to the first that does not fit. Example: FMaxBytes 1000, FSize
        // 900 and three encoded rows of 60 bytes; the first brings the total to 960, the second
        // would make 1020, so one row is kept and two are dropped.
        if (FSize + text.size() + line.size() > FMaxBytes)
            break;
        text += line;
        ++kept;
    }
    if (!text.empty()) {
        // The stream is opened on demand, and reopened after a failed write or after RemoveFront
        // closed it.
        if (!FOut.is_open())
            FOut.open(PathOf(FFileName), std::ios::binary | std::ios::app);
        FOut.write(text.data(), static_cast<std::streamsize>(text.size()));
        FOut.flush();
        if (FOut) {
            FSize += text.size();
        } else {
            // On failure the size is read back from disk, because part of the text may have
            // reached the file. kept becomes 0, so every row of this call counts as dropped.
            TLogLog::Error("TDBAppender: cannot write the outbox file " + FFileName);
            FOut.close();
            FSize = FileSize(FFileName);
            kept = 0;
        }
    }
    const std::size_t dropped = ARows.size() - kept;
    if (dropped > 0) {
        // Only the first drop since the outbox was last emptied is reported; RemoveFront resets
        // FDropped and reports the total.
        if (FDropped == 0)
            TLogLog::Error("TDBAppender: the outbox file " + FFileName + " is full (" + std::to_string(FMaxBytes) +
                " bytes); further events are dropped until the database takes its rows");
        FDropped += dropped;
    }
    return kept;
}

bool TDbOutbox::Empty() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FFront >= FSize;
}

std::uint64_t TDbOutbox::PendingBytes() const
{
    std::lock_guard<std::mutex> lock(FLock);
    // Counts bytes, including any damaged lines still ahead of the front.
    return FSize - FFront;
}

std::uint64_t TDbOutbox::Dropped() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FDropped;
}

std::size_t TDbOutbox::PendingRows() const
{
    std::lock_guard<std::mutex> lock(FLock);
    std::size_t rows = 0;
    if (FFront >= FSize)
        return rows;
    // Decodes every line from the front, so the cost grows with the pending part of the file. A
    // last line without a newline, or one that fails its check, is not counted.
    std::ifstream in(PathOf(FFileName), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(FFront));
    TDbLogRow row;
    for (std::string line; std::getline(in, line);)
        if (!in.eof() && DecodeRow(line, row))
            ++rows;
    return rows;
}

// Reading does not move the front. The caller passes chunk.Bytes to RemoveFront after the commit,
// so any damaged lines inside the chunk are passed over for good.
TDbOutbox::TChunk TDbOutbox::ReadFront(std::size_t AMaxRows) const
{
    std::lock_guard<std::mutex> lock(FLock);
    TChunk chunk;
    if (FFront >= FSize)
        return chunk;
    std::ifstream in(PathOf(FFileName), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(FFront));
    std::string line;
    // Only decoded rows count toward AMaxRows, so one chunk may span more lines than it returns
    // rows.
    while (chunk.Rows.size() < AMaxRows && FFront + chunk.Bytes < FSize && std::getline(in, line)) {
        if (in.eof())
            break; // no end of line: not a whole record
        // Adds 1 for the newline that getline removed: a 200-character line advances the front by
        // 201 bytes.
        chunk.Bytes += line.size() + 1;
        TDbLogRow row;
        if (DecodeRow(line, row)) {
            chunk.Rows.push_back(std::move(row));
        } else {
            TLogLog::Error("TDBAppender: skipped a damaged line of the outbox file " + FFileName);
        }
    }
    return chunk;
}

void TDbOutbox::RemoveFront(std::uint64_t ABytes)
{
    std::lock_guard<std::mutex> lock(FLock);
    // The new front is saved, so a restart skips the rows already committed.
    FFront += ABytes;
    if (FFront < FSize) {
        SaveFront();
        return;
    }
    // Everything is in the database: the file starts afresh.
    FOut.close();
    std::error_code ec;
    // Removing both files returns the outbox to its start state; the next Append creates a new
    // file.
    std::filesystem::remove(PathOf(FFileName), ec);
    std::filesystem::remove(PathOf(DoneFileName()), ec);
    // The size is read back from disk rather than set directly.
    FSize = FileSize(FFileName);
    FFront = 0;
    if (FDropped > 0)
        TLogLog::Warn("TDBAppender: the outbox " + FFileName +
            " is written; events dropped while it was full: " + std::to_string(FDropped));
    FDropped = 0;
}

void TDbOutbox::SaveFront()
{
    // Truncated each time: the file holds only the latest front and a newline, which the
    // constructor reads with >>.
    std::ofstream done(PathOf(DoneFileName()), std::ios::binary | std::ios::trunc);
    done << FFront << '\n';
}

} // namespace kclog
