// The logging library's internal diagnostics: plain lines in a file of their own, so that a
// broken logging configuration can still be diagnosed. The library never reports on itself
// through its own loggers.
//
// Closed (the start state, and after finalize or a failed initialize): nothing is written.
// Open and quiet (after initialize): warnings, errors and fatal errors are written.
// Open and verbose (after SetQuietMode(false)): every line is written.
//
// Lines are written in the system's ANSI code page (UTF-8 outside Windows), each ending in
// CR LF. Warnings, errors and fatal errors are flushed to the file as each is written (a
// crash does not lose them); debug and information lines are buffered until the file is
// closed or the next warning. The writing operations may be called from any
// thread: each line is written whole under a lock of its own that is never held while
// another lock is taken, and a failed write is swallowed, so diagnostics never disturb the
// caller.
#pragma once

#include <string>
#include <string_view>

namespace kclog {

class TLogLog {
public:
    TLogLog() = delete;

    // Closes the current diagnostics file, if any, then creates AFileName afresh (an existing
    // file is truncated). On success the file is open and quiet mode is on; when the file
    // cannot be created, diagnostics stay off and nothing is reported.
    static void initialize(std::string_view AFileName);
    // Closes the diagnostics file, if one is open, writing out what is buffered. Quiet mode is
    // left as it is.
    static void finalize();

    static void Debug(std::string_view AMsg); // "DEBUG: "              (verbose only)
    static void Info(std::string_view AMsg);  // "INFO: "               (verbose only)
    static void Warn(std::string_view AMsg);  // "# WARN: "
    static void Error(std::string_view AMsg); // "### ERROR: "
    static void Fatal(std::string_view AMsg); // "########### FATAL: "

    static void SetQuietMode(bool AMode);
    static bool IsQuietMode();
    // Whether a diagnostics file is open.
    static bool IsOpen();
};

} // namespace kclog
