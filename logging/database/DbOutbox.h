// The database appender's outbox: a local file that keeps the rows the database could not
// take, so an outage loses nothing (up to a size bound) and a later run can still deliver
// them.
//
// One record per line, UTF-8, fields separated by TAB, each field escaped ("\\" "\t" "\n"
// "\r" as backslash sequences), the last field the CRC-32 of the rest in 8 hex digits:
//   R1 <TAB> logger <TAB> startTime <TAB> levelCode <TAB> msg <TAB> program <TAB> computer
//      <TAB> user <TAB> type <TAB> thread <TAB> exceptionMsg <TAB> exceptionClass <TAB>
//      levelName [<TAB> stack line]... <TAB> crc
// A line that fails its check (a torn last line after a crash) is skipped and reported.
// Rows are taken from the front once the database has committed them; how far that went
// is kept beside the file ("<file>.done"), so a crash during a replay does not write the
// committed part twice, and the file is emptied when everything is written.
//
// Thread-safe: the logging threads append while the appender's worker replays.
#pragma once

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>

#include "logging/database/DBLogInserter.h"

namespace kclog {

class TDbOutbox {
public:
    // Opens (or creates, on the first row) AFileName. Rows beyond AMaxBytes of file are
    // dropped.
    TDbOutbox(std::string AFileName, std::uint64_t AMaxBytes);
    TDbOutbox(const TDbOutbox&) = delete;
    TDbOutbox& operator=(const TDbOutbox&) = delete;

    const std::string& FileName() const { return FFileName; }
    std::uint64_t MaxBytes() const { return FMaxBytes; }

    // Appends the rows in order and flushes; returns how many were kept. When the bound is
    // reached the rest are dropped; the first drop of a full spell is reported.
    std::size_t Append(const TDbLogRows& ARows);
    // Nothing waits to be written.
    bool Empty() const;
    // Bytes not yet written to the database.
    std::uint64_t PendingBytes() const;
    // The rows not yet written to the database (reads the file).
    std::size_t PendingRows() const;
    // Rows dropped because the outbox was full, since it was last empty.
    std::uint64_t Dropped() const;

    // Up to AMaxRows rows from the front, and the bytes they (and any bad line among them)
    // take: what RemoveFront takes away once they are committed.
    struct TChunk {
        TDbLogRows Rows;
        std::uint64_t Bytes = 0;
    };
    TChunk ReadFront(std::size_t AMaxRows) const;
    // The front ABytes are in the database.
    void RemoveFront(std::uint64_t ABytes);

    // One record line (with its end of line) and back; false for a line that fails its check.
    static std::string EncodeRow(const TDbLogRow& ARow);
    static bool DecodeRow(std::string_view ALine, TDbLogRow& ARow);

private:
    std::string DoneFileName() const { return FFileName + ".done"; }
    void SaveFront();

    std::string FFileName;
    std::uint64_t FMaxBytes;
    mutable std::mutex FLock;
    std::ofstream FOut;         // open for appending while the file has rows
    std::uint64_t FSize = 0;    // bytes in the file
    std::uint64_t FFront = 0;   // bytes at its front already in the database
    std::uint64_t FDropped = 0; // rows dropped since the outbox was last empty
};

} // namespace kclog
