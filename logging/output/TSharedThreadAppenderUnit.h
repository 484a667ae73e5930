// The shared thread appender: one real appender (file, rolling file, database) written on
// behalf of the loggers of several threads, each of which holds a client appender that
// forwards here.
//
// Synchronous mode: the real appender is called on the logging thread; a mutex keeps calls
// from several threads from overlapping inside it.
// Asynchronous mode: the caller only queues a copy of the event; one worker thread
// (TActualAppenderThread) writes the queued events in queue order. The worker takes
// everything queued at once and hands the run to the real appender in one batch (a file
// appender writes it with one system call per 64 KiB). After a run it naps for a fraction
// of a millisecond and looks again; when the queue is still empty it sleeps on a condition
// variable, and only a caller that finds it asleep pays for waking it. It never spins. It
// survives an event that fails to be written (reported once to the diagnostics per failing
// streak), and at shutdown writes everything queued before it was told to stop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "logging/core/TLoggingEventUnit.h"
#include "logging/output/TAppenderUnit.h"

class TActualAppenderThread {
 public:
  // A worker for AActualAppender (not owned; null raises EAssertionFailed
  // "AActualAppender non assegnato"), created suspended with an empty queue.
  explicit TActualAppenderThread(TAppender* AActualAppender);
  // Stops the worker (Terminate), waits for it to end, then destroys what is still queued.
  ~TActualAppenderThread();
  TActualAppenderThread(const TActualAppenderThread&) = delete;
  TActualAppenderThread& operator=(const TActualAppenderThread&) = delete;

  // Starts the worker (once).
  void Start();
  // Queues a copy of AEvent (thread and time of the original kept); the caller keeps its
  // event. A null event raises EAssertionFailed "AEvent non assegnato".
  void RequestLogging(const TLoggingEvent* AEvent);
  // Tells the worker to stop once the queue is empty, and returns at once.
  void Terminate();
  // Waits until the worker has ended (returns at once when it never started).
  void WaitFor();
  // The number of events waiting in the queue.
  int QueueCount() const { return FEventList->Count(); }

 private:
  // The worker loop.
  void Execute();
  // Writes every queued event, each through the real appender.
  void Drain();

  std::unique_ptr<TLoggingEventThreadsafeList> FEventList;
  TAppender* FActualAppender;
  std::thread FThread;
  // Wake-up signalling, separate from the queue's own lock (never held together). The
  // worker announces FSleeping before it checks the queue a last time; a caller that queued
  // an event and then finds FSleeping set counts a request and wakes it.
  std::mutex FWakeLock;
  std::condition_variable FWake;
  std::uint64_t FRequests = 0;  // guarded by FWakeLock
  std::atomic<bool> FSleeping{false};
  std::atomic<bool> FTerminated{false};  // set under FWakeLock
  bool FFailing = false;        // worker thread only
};

class TSharedThreadAppender : public TAppender {
 public:
  // Refused: raises EAssertionFailed "Questo costruttore non deve essere chiamato".
  TSharedThreadAppender();
  // Owns AActualAppender (null raises EAssertionFailed "AActualAppender non assegnato"). In
  // asynchronous mode starts the worker.
  TSharedThreadAppender(std::unique_ptr<TAppender> AActualAppender, bool AAsynchronousLogging);
  // Asynchronous mode: writes every event queued so far and stops the worker. Then destroys
  // the real appender (which writes its footer).
  ~TSharedThreadAppender() override;

  // Queues the event (asynchronous) or writes it through the real appender now, serialised
  // with other threads (synchronous).
  void Append(const TLoggingEvent& AEvent) override;
  bool RequiresLayout() const override;
  TAppenderDestinationInfo GetDestinationInfo() override;

  TAppender* GetActualAppender() const { return FActualAppender.get(); }
  bool GetAsynchronousLogging() const { return FAsynchronousLogging; }

 private:
  std::unique_ptr<TAppender> FActualAppender;
  bool FAsynchronousLogging = false;
  std::unique_ptr<TActualAppenderThread> FLoggingThread;
  std::mutex FSyncLock;  // synchronous mode: one caller at a time inside the real appender
};
