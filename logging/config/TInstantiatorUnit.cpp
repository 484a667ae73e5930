// Appender instantiation and the shared-appender registry.
#include "logging/config/TInstantiatorUnit.h"

#include <mutex>
#include <utility>
#include <vector>

#include "logging/core/LogLibraryFunctions.h"
#include "logging/core/Logger.h"
#include "logging/core/SysUtils.h"
#include "logging/core/TLogLogUnit.h"
#include "logging/output/TCSVLayoutUnit.h"
#include "logging/output/TClientThreadAppenderUnit.h"
#include "logging/output/TFileAppenderUnit.h"
#include "logging/output/THTMLLayoutUnit.h"
#include "logging/output/TPatternLayoutUnit.h"
#include "logging/output/TRollingFileAppenderUnit.h"
#include "logging/output/TSharedThreadAppenderUnit.h"
#include "logging/output/TSimpleLayoutUnit.h"
#include "logging/output/TXMLLayoutUnit.h"
#if __has_include("logging/output/TDBAppenderUnit.h")
#include "logging/output/TADOLogInserterUnit.h"
#include "logging/output/TDBAppenderUnit.h"
// Defined only when the database appender headers are present. Without it, a "TDBAppender"
// structure is reported as unknown and builds nothing.
#define KC_LOGGING_HAS_DB_APPENDER 1
#endif

namespace {

using TSharedEntry = std::pair<std::string, std::unique_ptr<TSharedThreadAppender>>;

// The registry: shared appenders by registry name. Shared appenders of registries replaced
// by a later Initialize are kept in gRetired until FreeAll, since loggers of the earlier
// configuration may still hold client appenders that forward to them.
std::mutex gRegistryLock;
// Each entry pairs the registry name "<appender name>_SharedServerThread" with the shared appender
// it owns. Lookups compare names ignoring case, and both lists are touched only under
// gRegistryLock.
std::vector<TSharedEntry> gShared;
std::vector<TSharedEntry> gRetired;

// Only "true" in any letter case counts; any other text, the empty one included, is false.
bool IsTrue(std::string_view AValue) { return SameText(AValue, "true"); }

std::unique_ptr<TAppender> CreateAppender(const TAppenderStructure& AStructure, std::string_view AUser,
                                          bool AStealthMode) {
  const std::string& type = AStructure.GetAppenderType();
  std::unique_ptr<TAppender> appender;

  // IsFileAppenderType chooses this branch. The type name then picks one of the two file
  // appenders, and the options common to both are applied after the choice.
  if (IsFileAppenderType(type)) {
    bool filePerThread = false;
    if (IsTrue(AStructure.GetProperty("AFilePerThread"))) {
      filePerThread = true;
      TLogLog::Debug(type + " - AFilePerThread");
    }
    TFileAppender* file = nullptr;
    if (SameText(type, "TFileAppender")) {
      auto created = std::make_unique<TFileAppender>();
      created->SetStealthMode(AStealthMode);
      TLogLog::Debug("TFileAppender created.");
      file = created.get();
      appender = std::move(created);
    } else if (SameText(type, "TRollingFileAppender")) {
      auto created = std::make_unique<TRollingFileAppender>();
      created->SetStealthMode(AStealthMode);
      TLogLog::Debug("TRollingFileAppender created.");
      // An empty option keeps the appender's default. A non-numeric value raises EConvertError
      // from StrToInt, which reaches the caller.
      std::string maxBackupIndex = AStructure.GetProperty("MaxBackupIndex");
      if (!maxBackupIndex.empty()) {
        created->SetMaxBackupIndex(static_cast<std::int32_t>(StrToInt(maxBackupIndex)));
        TLogLog::Debug(type + " - MaxBackupIndex");
      }
      std::string maxFileSize = AStructure.GetProperty("MaxFileSize");
      if (!maxFileSize.empty()) {
        created->SetMaxFileSize(maxFileSize);
        TLogLog::Debug(type + " - MaxFileSize");
      }
      file = created.get();
      appender = std::move(created);
    } else {
      // A file-like type name that names neither file appender: nothing to build. The
      // logger reports the structure it has to leave out.
      return nullptr;
    }

    if (IsTrue(AStructure.GetProperty("Append"))) {
      file->setAppend(true);
      TLogLog::Debug(type + " - Append");
    }
    bool appDir = false;
    if (IsTrue(AStructure.GetProperty("AppDir"))) {
      appDir = true;
      TLogLog::Debug(type + " - AppDir");
    }
    std::string fileName = AStructure.GetProperty("File");
    // Without a "File" option the appender's file name is left as the appender sets it.
    if (!fileName.empty()) {
      if (filePerThread) {
        // A per-thread name puts the user, the time and the thread id before the extension. For
        // example, "log/app.log" for user "svc" on thread 42 becomes
        // "log/app_svc_<time>_THREAD42.log". The extension is taken from the option itself,
        // because fileName has just lost it.
        fileName = ChangeFileExt(fileName, "") + "_" + std::string(AUser) + "_" +
                   FormatDateTime("yyyymmdd'T'hhnnsszzz", TDateTime::Now()) + "_THREAD" +
                   std::to_string(GetThreadIdentifier()) + ExtractFileExt(AStructure.GetProperty("File"));
      }
      // AppDir keeps only the file name and places it in the current working directory; this
      // happens after any per-thread renaming.
      if (appDir) fileName = TLogLibraryFunctions::GetCurrentWorkDirectory() + ExtractFileName(fileName);
      file->SetFile(fileName);
      TLogLog::Debug(type + " - " + fileName);
    }
  } else if (SameText(type, "TDBAppender")) {
#ifdef KC_LOGGING_HAS_DB_APPENDER
    auto db = std::make_unique<TDbAppender>();
    db->SetStealthMode(AStealthMode);
    TLogLog::Debug("TDBAppender created.");
    std::string clearLogWhen = AStructure.GetProperty("ClearLogWhen");
    if (!clearLogWhen.empty()) {
      TClearLogWhen when;
      // An unrecognised ClearLogWhen value only produces a warning, and the appender keeps its
      // default.
      if (TryClearLogWhenFromName(clearLogWhen, when)) {
        db->SetClearLogWhen(when);
        TLogLog::Debug(type + " - ClearLogWhen=" + ClearLogWhenName(when));
      } else {
        TLogLog::Warn("Invalid value " + clearLogWhen + " for ClearLogWhen, using default");
      }
    }
    std::unique_ptr<TDbLogInserter> inserter;
    std::string connection = AStructure.GetProperty("LogInserter.ADO.ConnectionString");
    // An inserter is built only for "TADOLogInserter" with a non-empty connection string. In every
    // other case the appender is still returned, without an inserter, and an error is reported.
    if (SameText(AStructure.GetProperty("LogInserter.Type"), "TADOLogInserter") && !connection.empty()) {
      auto ado = std::make_unique<TADOLogInserter>(connection);
      // Passwords stay out of the diagnostics file.
      TLogLog::Debug(Format("TADOLogInserter Created: connection string '%s'", {ado->GetMaskedConnectionString()}));
      inserter = std::move(ado);
    }
    if (inserter)
      db->SetDbLogInserter(std::move(inserter));
    else
      TLogLog::Error("LogInserter not assigned to TDBAppender.");
    appender = std::move(db);
#else
    TLogLog::Error(Format("Unknown '%s'", {type}));
    return nullptr;
#endif
  } else {
    // Any other type builds nothing and yields null.
    return nullptr;
  }

  appender->SetName(AStructure.GetName());
  // A layout is attached only to appenders that need one. An unknown layout name gives null, and
  // then no layout from the configuration is set.
  if (appender->RequiresLayout()) {
    if (std::unique_ptr<TLayout> layout = TInstantiator::InstantiateLayout(AStructure)) {
      appender->SetLayout(std::move(layout));
      TLogLog::Debug("Set layout for \"" + appender->GetName() + "\".");
    }
  }
  return appender;
}

// The queue options of an asynchronous shared appender: "QueueLimit" (a positive number of
// events; unset means no bound) and "QueueFullPolicy" ("Block", the default, or
// "DropNewest"). A value that cannot be used is reported and left out.
void ApplyQueueOptions(TSharedThreadAppender& AShared, const TAppenderStructure& AStructure, bool AAsync) {
  const std::string limitText = AStructure.GetProperty("QueueLimit");
  const std::string policyText = AStructure.GetProperty("QueueFullPolicy");
  // When neither option is set there is nothing to do and nothing is reported.
  if (limitText.empty() && policyText.empty()) return;
  if (!AAsync) {
    TLogLog::Warn("QueueLimit and QueueFullPolicy of " + AStructure.GetName() +
                  " ignored: only asynchronous appenders have a queue");
    return;
  }
  long long limit = 0;
  // A limit is required for either option to take effect. "QueueFullPolicy=DropNewest" without
  // "QueueLimit" warns about the empty limit and leaves the queue unbounded, with the policy
  // unused.
  if (!TryStrToInt(limitText, limit) || limit <= 0) {
    TLogLog::Warn("Invalid value '" + limitText + "' for QueueLimit of " + AStructure.GetName() +
                  ", the queue has no bound");
    return;
  }
  TQueueFullPolicy policy = TQueueFullPolicy::Block;
  // An unknown policy name only produces a warning; the limit is still applied, with Block.
  if (!policyText.empty() && !TryQueueFullPolicyFromName(policyText, policy))
    TLogLog::Warn("Invalid value " + policyText + " for QueueFullPolicy of " + AStructure.GetName() +
                  ", using Block");
  AShared.SetQueueLimit(static_cast<std::size_t>(limit), policy);
  TLogLog::Debug(AStructure.GetAppenderType() + " - QueueLimit=" + std::to_string(limit) +
                 ", QueueFullPolicy=" + std::string(QueueFullPolicyName(policy)));
}

// The shared appender registered under the structure's name, created (from this
// structure's options) when absent. The first instantiation under a name decides.
TSharedThreadAppender* GetSharedAppender(const TAppenderStructure& AStructure, std::string_view AUser,
                                         bool AStealthMode, bool AAsync) {
  // The lock is held across creation, so two loggers that ask for the same name at once get one
  // appender, not two.
  std::lock_guard<std::mutex> guard(gRegistryLock);
  // For example, an appender named "Out" is registered as "Out_SharedServerThread".
  std::string registryName = Format("%s_SharedServerThread", {AStructure.GetName()});
  // When the name is found, the options of this structure are ignored, even if they differ from
  // those that created the appender.
  for (const auto& [name, shared] : gShared)
    if (SameText(name, registryName)) return shared.get();
  std::unique_ptr<TAppender> actual = CreateAppender(AStructure, AUser, AStealthMode);
  // A structure that builds nothing leaves the registry unchanged, so a later call tries again.
  if (!actual) return nullptr;
  auto shared = std::make_unique<TSharedThreadAppender>(std::move(actual), AAsync);
  shared->SetName(registryName);
  ApplyQueueOptions(*shared, AStructure, AAsync);
  TSharedThreadAppender* result = shared.get();
  gShared.emplace_back(registryName, std::move(shared));
  return result;
}

}  // namespace

// The current shared appenders are moved to gRetired rather than destroyed, and new lookups start
// from an empty registry. The retired ones live until FreeAll.
void TInstantiator::Initialize() {
  std::lock_guard<std::mutex> guard(gRegistryLock);
  for (auto& entry : gShared) gRetired.push_back(std::move(entry));
  gShared.clear();
}

void TInstantiator::FreeAll() {
  // Both lists are moved out under the lock and emptied after it is released.
  std::vector<TSharedEntry> shared, retired;
  {
    std::lock_guard<std::mutex> guard(gRegistryLock);
    shared.swap(gShared);
    retired.swap(gRetired);
  }
  // Destroyed outside the lock: a shared appender's shutdown waits for its worker.
  shared.clear();
  retired.clear();
}

bool TInstantiator::HasSharedAppender(std::string_view ARegistryName) {
  std::lock_guard<std::mutex> guard(gRegistryLock);
  for (const auto& entry : gShared)
    if (SameText(entry.first, ARegistryName)) return true;
  return false;
}

std::unique_ptr<TAppender> TInstantiator::InstantiateAppender(const TAppenderStructure& AAppenderStructure,
                                                              std::string_view AUser,
                                                              bool AInMultithreadedEnvironment,
                                                              bool AStealthMode) {
  const std::string& type = AAppenderStructure.GetAppenderType();
  // Each option counts only when its value is "true" in any letter case.
  bool async = SameText(AAppenderStructure.GetProperty("AsynchronousLogging"), "true");
  bool shared = SameText(AAppenderStructure.GetProperty("SharedOutputLogging"), "true");

  bool wrap = false;
  // SharedOutputLogging=true always wraps. A file appender wraps when asynchronous, or in a
  // multithreaded environment unless each thread has its own file. A database appender wraps only
  // when asynchronous.
  if (shared) {
    wrap = true;
  } else if (IsFileAppenderType(type)) {
    wrap = async || (AInMultithreadedEnvironment && !IsTrue(AAppenderStructure.GetProperty("AFilePerThread")));
  } else if (SameText(type, "TDBAppender")) {
    wrap = async;
  } else {
    // An unknown type is not wrapped, so CreateAppender below returns null for it.
    TLogLog::Error(Format("Unknown '%s'", {type}));
  }

  if (!wrap) return CreateAppender(AAppenderStructure, AUser, AStealthMode);

  TSharedThreadAppender* server = GetSharedAppender(AAppenderStructure, AUser, AStealthMode, async);
  if (!server) return nullptr;
  auto client = std::make_unique<TClientThreadAppender>(server);
  // The client is named "<appender name>_ClientThread". Every call for the same appender name gets
  // its own client around the one registered shared appender.
  client->SetName(Format("%s_ClientThread", {AAppenderStructure.GetName()}));
  return client;
}

std::unique_ptr<TLayout> TInstantiator::InstantiateLayout(const TAppenderStructure& AAppenderStructure) {
  // Layout names are compared ignoring case. An empty "Layout.Title" or "Layout.Pattern" is passed
  // on as it is.
  std::string type = AAppenderStructure.GetProperty("Layout.Type");
  if (type.empty()) {
    type = "TSimpleLayout";
    TLogLog::Warn("Layout not found in configuration file, using default TSimpleLayout");
  }
  TLogLog::Debug("InstantiateLayout: " + type);
  if (SameText(type, "TSimpleLayout")) return std::make_unique<TSimpleLayout>();
  if (SameText(type, "THTMLLayout")) {
    auto layout = std::make_unique<THTMLLayout>();
    std::string title = AAppenderStructure.GetProperty("Layout.Title");
    TLogLog::Debug("InstantiateLayout Title=" + title);
    layout->SetTitle(title);
    return layout;
  }
  if (SameText(type, "TXMLLayout")) return std::make_unique<TXMLLayout>();
  if (SameText(type, "TCSVLayout")) return std::make_unique<TCSVLayout>();
  if (SameText(type, "TPatternLayout"))
    return std::make_unique<TPatternLayout>(AAppenderStructure.GetProperty("Layout.Pattern"));
  // An unknown layout name gives null with no diagnostic here.
  return nullptr;
}
