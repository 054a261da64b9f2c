// Per-thread data of kelvardo: what every thread has its own instance of.
//
// A thread's instance comes into being at its first call of Thread(): its
// error status starts fresh, the cells ThreadRequest, ThreadResponse and
// ThreadVcrRequest are 0, the thread's own copies of the STATES and PEOPLE
// declarations (record buffers, keys, driver state) are bound to it, and its
// ThreadDictionary is constructed, which creates and initialises the thread's
// four handlers on every thread but the first (there the main code does it,
// once the error reporter and the INI store are ready).
//
// EndThread() runs the thread-end steps, in order: the ThreadDictionary goes
// (the handlers are killed and released), the error status is cleared, and
// the thread's file copies are released with DESTROY. It does nothing on a
// thread that never used its data. Every thread started through the window
// system runs it when its routine returns (InstallThreadEndHook); the first
// thread runs it itself at close-down.
#pragma once

#include <cstdint>
#include <memory>

#include "app/dictionary.h"
#include "filesvc/declarations/declarations.h"

namespace kv::app {

// Runs InitDictionary on construction (except on the first thread) and
// KillDictionary on destruction.
class ThreadDictionary {
 public:
  ThreadDictionary();
  ~ThreadDictionary();
  ThreadDictionary(const ThreadDictionary&) = delete;
  ThreadDictionary& operator=(const ThreadDictionary&) = delete;
};

struct ThreadData {
  ThreadData();
  ~ThreadData();
  ThreadData(const ThreadData&) = delete;
  ThreadData& operator=(const ThreadData&) = delete;

  uint8_t ThreadRequest = 0;
  uint8_t ThreadResponse = 0;
  int32_t ThreadVcrRequest = 0;
  // The thread's own instances of the data files.
  filesvc::FileDeclaration* States = nullptr;
  filesvc::FileDeclaration* People = nullptr;
  // The thread's handlers, created by InitDictionary.
  DictionaryCells handlers;
  // Last, so that it is constructed once everything above is in place.
  std::unique_ptr<ThreadDictionary> dictionary;
};

// The calling thread's data, set up on its first use.
ThreadData& Thread();

// The thread-end steps (see above).
void EndThread();

// Makes every thread started from now on run EndThread when it ends.
void InstallThreadEndHook();

// Whether the calling thread is the program's first thread.
bool IsFirstThread();

}  // namespace kv::app
