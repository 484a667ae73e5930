// The shared thread appender and its worker thread.
#include "logging/output/TSharedThreadAppenderUnit.h"

#include "logging/core/TLogLogUnit.h"

#ifdef _WIN32
#include <objbase.h>
#else
#include <pthread.h>
#endif

// ---------------------------------------------------------------------------------------
// TActualAppenderThread

TActualAppenderThread::TActualAppenderThread(TAppender* AActualAppender)
    : FActualAppender(AActualAppender) {
  Assert(AActualAppender != nullptr, "AActualAppender non assegnato");
  FEventList = std::make_unique<TLoggingEventThreadsafeList>();
}

TActualAppenderThread::~TActualAppenderThread() {
  Terminate();
  WaitFor();
  FEventList->Clear();
}

void TActualAppenderThread::Start() {
  if (FThread.joinable()) return;
  FThread = std::thread([this] { Execute(); });
}

void TActualAppenderThread::RequestLogging(const TLoggingEvent* AEvent) {
  Assert(AEvent != nullptr, "AEvent non assegnato");
  // The queue's lock and the wake-up lock are taken one after the other, never together.
  FEventList->Add(std::make_unique<TLoggingEvent>(*AEvent));
  {
    std::lock_guard<std::mutex> lock(FWakeLock);
    ++FRequests;
  }
  FWake.notify_one();
}

void TActualAppenderThread::Terminate() {
  {
    std::lock_guard<std::mutex> lock(FWakeLock);
    FTerminated = true;
  }
  FWake.notify_one();
}

void TActualAppenderThread::WaitFor() {
  if (FThread.joinable()) FThread.join();
}

void TActualAppenderThread::Drain() {
  while (std::unique_ptr<TLoggingEvent> event = FEventList->ExtractFirst()) {
    try {
      FActualAppender->Append(*event);
      FFailing = false;
    } catch (const std::exception& e) {
      // The event is lost, the worker goes on; one report per streak of failing events.
      if (!FFailing)
        TLogLog::Error("TActualAppenderThread#Execute: Error writing an event: " +
                       ExceptionClassName(e) + ": " + ExceptionMessage(e));
      FFailing = true;
    } catch (...) {
      if (!FFailing) TLogLog::Error("TActualAppenderThread#Execute: Error writing an event");
      FFailing = true;
    }
  }
}

void TActualAppenderThread::Execute() {
#ifdef _WIN32
  // A real appender that works through COM (a database reached through ADO) needs an
  // apartment on this thread.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
#else
  pthread_setname_np(pthread_self(), "TActualAppender");  // 15 characters at most
#endif
  std::uint64_t seen = 0;
  for (;;) {
    Drain();
    std::unique_lock<std::mutex> lock(FWakeLock);
    FWake.wait(lock, [&] { return FTerminated || FRequests != seen; });
    if (FRequests == seen && FTerminated) break;
    seen = FRequests;
  }
  // Everything queued before the stop request has been announced and so written above; a
  // late request racing with the stop is written here rather than dropped.
  Drain();
#ifdef _WIN32
  if (SUCCEEDED(com)) CoUninitialize();
#endif
}

// ---------------------------------------------------------------------------------------
// TSharedThreadAppender

TSharedThreadAppender::TSharedThreadAppender() : TAppender("TSharedThreadAppender") {
  throw EAssertionFailed("Questo costruttore non deve essere chiamato");
}

TSharedThreadAppender::TSharedThreadAppender(std::unique_ptr<TAppender> AActualAppender,
                                             bool AAsynchronousLogging)
    : TAppender("TSharedThreadAppender") {
  Assert(AActualAppender != nullptr, "AActualAppender non assegnato");
  FActualAppender = std::move(AActualAppender);
  FAsynchronousLogging = AAsynchronousLogging;
  if (FAsynchronousLogging) {
    FLoggingThread = std::make_unique<TActualAppenderThread>(FActualAppender.get());
    FLoggingThread->Start();
  }
}

TSharedThreadAppender::~TSharedThreadAppender() {
  // The worker writes what is queued and ends before the real appender, and with it the
  // footer, goes away.
  FLoggingThread.reset();
  FActualAppender.reset();
}

void TSharedThreadAppender::Append(const TLoggingEvent& AEvent) {
  if (FAsynchronousLogging) {
    FLoggingThread->RequestLogging(&AEvent);
    return;
  }
  std::lock_guard<std::mutex> lock(FSyncLock);
  FActualAppender->Append(AEvent);
}

bool TSharedThreadAppender::RequiresLayout() const { return FActualAppender->RequiresLayout(); }

TAppenderDestinationInfo TSharedThreadAppender::GetDestinationInfo() {
  return FActualAppender->GetDestinationInfo();
}
