// Appender instantiation: turns an appender structure into a live appender with its layout,
// decides whether it is wrapped for shared or asynchronous output, and keeps the
// process-wide registry of shared appenders (one per appender name, shared by every logger
// that names it).
#pragma once

#include <memory>
#include <string_view>

#include "logging/config/AppenderStructure.h"
#include "logging/output/TAppenderUnit.h"
#include "logging/output/TLayoutUnit.h"

namespace kclog {

class TInstantiator {
 public:
  TInstantiator() = delete;

  // A fresh shared-appender registry. The shared appenders of the earlier one are destroyed
  // (what they queued written, footers too, files released), so a new configuration can
  // open the same files. Runs after the loggers that forwarded to them have let go of their
  // client appenders (TLoggerDispenser::Initialize retires them).
  static void Initialize();
  // Destroys every shared appender. Runs after the loggers that use them are gone.
  static void FreeAll();

  // Builds the appender for one structure; the caller owns it. Null for a type that names
  // no appender the library has (reported as an error diagnostic). Conversion errors of the
  // options (a non-numeric "MaxBackupIndex") are raised to the caller.
  static std::unique_ptr<TAppender> InstantiateAppender(const TAppenderStructure& AAppenderStructure,
                                                        std::string_view AUser,
                                                        bool AInMultithreadedEnvironment,
                                                        bool AStealthMode);
  // The layout that the structure's "Layout.*" options describe; "TSimpleLayout" (with a
  // warning) when none is named; null for an unknown layout name.
  static std::unique_ptr<TLayout> InstantiateLayout(const TAppenderStructure& AAppenderStructure);

  // Whether a shared appender is registered under ARegistryName (ignoring case).
  static bool HasSharedAppender(std::string_view ARegistryName);
};

}  // namespace kclog
