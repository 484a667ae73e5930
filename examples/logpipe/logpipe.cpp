// logpipe: logs the lines of standard input through the logging library.
//
//   logpipe CONFIG_FILE                      configure from a property file
//   logpipe --basic LOGFILE LEVEL [--html]   one file appender at LEVEL, plain or HTML
//
// Each input line is LEVEL<TAB>MESSAGE or LEVEL<TAB>TYPE<TAB>MESSAGE. The level name is read
// as the library reads level names (OFF, FATAL, ERROR, WARN, INFO, ADVINFO, DEBUG, TRACE,
// ALL, in any case). A line with an unknown level, or without a tab, is reported on standard
// error with its line number and skipped; the exit status is then 1, otherwise 0. Usage
// errors exit with 2.
//
// A configuration file name without a directory is looked for in the library's work
// directory (the directory of the executable), as the library does. A missing or unreadable
// configuration file is reported on standard error and in the library's diagnostics file
// (beside the executable, named after it with ".LogLibrary.log"); the program still runs,
// and writes nothing.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "logging/core/LogLevel.h"
#include "logging/core/LogLibrary.h"
#include "logging/core/LogLibraryFunctions.h"
#include "logging/core/LogLibraryUnits.h"
#include "logging/core/SysUtils.h"

namespace {

void Usage() {
  std::cerr << "usage: logpipe CONFIG_FILE\n"
               "       logpipe --basic LOGFILE LEVEL [--html]\n"
               "Reads LEVEL<TAB>MESSAGE or LEVEL<TAB>TYPE<TAB>MESSAGE lines from standard input.\n";
}

// True when the file can be opened for reading.
bool Readable(const std::string& AFileName) {
  std::filesystem::path path(std::u8string(AFileName.begin(), AFileName.end()));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  return static_cast<bool>(in);
}

// Configures the library from the arguments; false on a usage error.
bool Configure(const std::vector<std::string>& AArgs) {
  if (AArgs.size() == 1 && AArgs[0].rfind("--", 0) != 0) {
    std::string file = AArgs[0];
    if (ExtractFilePath(file).empty()) file = TLogLibraryFunctions::GetCurrentWorkDirectory() + file;
    if (!Readable(file)) std::cerr << "logpipe: cannot read configuration file '" << file << "'\n";
    TLogLibrary::LoadConfigurationFromFile(AArgs[0], "");
    return true;
  }
  if ((AArgs.size() == 3 || AArgs.size() == 4) && AArgs[0] == "--basic") {
    bool html = AArgs.size() == 4;
    if (html && AArgs[3] != "--html") return false;
    const TLevel* level = toLevel(AArgs[2]);
    if (!level) {
      std::cerr << "logpipe: unknown level '" << AArgs[2] << "'\n";
      return false;
    }
    TLogLibrary::BasicConfiguration(AArgs[1], level, html);
    return true;
  }
  return false;
}

// Logs every line of standard input; the number of lines that were rejected.
int Pipe() {
  int rejected = 0;
  long long number = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      std::cerr << "logpipe: line " << number << ": expected LEVEL<TAB>MESSAGE\n";
      ++rejected;
      continue;
    }
    std::string_view levelName = std::string_view(line).substr(0, tab);
    const TLevel* level = toLevel(levelName);
    if (!level) {
      std::cerr << "logpipe: line " << number << ": unknown level '" << levelName << "'\n";
      ++rejected;
      continue;
    }
    std::string_view rest = std::string_view(line).substr(tab + 1);
    std::string_view type;
    std::size_t second = rest.find('\t');
    if (second != std::string_view::npos) {
      type = rest.substr(0, second);
      rest = rest.substr(second + 1);
    }
    TLogLibrary::Log(level, rest, type, nullptr);
  }
  return rejected;
}

int Run(const std::vector<std::string>& AArgs) {
  InitializeLogLibraryUnits();
  int status = 0;
  if (!Configure(AArgs)) {
    Usage();
    status = 2;
  } else {
    status = Pipe() > 0 ? 1 : 0;
  }
  TLogLibrary::FreeAll();
  FinalizeLogLibraryUnits();
  return status;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdin), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(WideToUtf8(argv[i]));
  return Run(args);
}
#else
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return Run(args);
}
#endif
