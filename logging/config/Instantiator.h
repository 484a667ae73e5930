// Appender instantiation: turns an appender structure into a live appender with its layout,
// decides whether it is wrapped for shared or asynchronous output, and keeps the
// process-wide registry of shared appenders (one per appender name, shared by every logger
// that names it).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "logging/config/AppenderStructure.h"
#include "logging/output/Appender.h"
#include "logging/output/Layout.h"

namespace kclog {

class TProperties;

// A kind of appender that is not a file appender, by the type name a configuration gives
// it. Such an appender is wrapped for shared output only when "AsynchronousLogging" or
// "SharedOutputLogging" asks for it. The core has none of its own; a part of the library
// linked in beside it adds its kinds with TInstantiator::RegisterAppenderKind (the
// database appender does, logging/output/DatabaseAppenderKind.cpp).
struct TAppenderKind {
    // The type name, compared ignoring case.
    const char* Name;
    // Copies the kind's own options of the appender whose keys begin with APrefix
    // ("LogLibrary.appender.A") from a property file into AStructure. False when they cannot
    // be used (reported to the diagnostics): the configuration then leaves the appender out.
    // Null for a kind without options of its own.
    bool (*ReadOptions)(const TProperties& AProps, const std::string& APrefix, TAppenderStructure& AStructure);
    // Builds the appender from its structure.
    std::unique_ptr<TAppender> (*Create)(const TAppenderStructure& AStructure, bool AStealthMode);
    // Whether the per-thread loggers of a model share one appender of this kind unless the
    // configuration says SharedOutputLogging=false (a database: one connection for all of
    // them rather than one per thread). Otherwise each gets its own unless told to share.
    bool SharedByDefault = false;
};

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
        std::string_view AUser, bool AInMultithreadedEnvironment, bool AStealthMode);
    // The layout that the structure's "Layout.*" options describe; "TSimpleLayout" (with a
    // warning) when none is named; null for an unknown layout name.
    static std::unique_ptr<TLayout> InstantiateLayout(const TAppenderStructure& AAppenderStructure);

    // Adds AKind to the kinds a configuration can name. AKind must live as long as the
    // program (a constant at namespace scope). Parts of the library register their kinds
    // while the program starts, before anything is configured. At most 16 kinds; false when
    // AKind was not added (the list is full, a kind of that name exists, or it has no name
    // or no factory).
    static bool RegisterAppenderKind(const TAppenderKind& AKind);
    // The non-file kind of that type name (ignoring case), or null.
    static const TAppenderKind* FindAppenderKind(std::string_view AType);

    // Whether a shared appender is registered under ARegistryName (ignoring case).
    static bool HasSharedAppender(std::string_view ARegistryName);
};

} // namespace kclog
