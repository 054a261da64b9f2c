/*
 * Keeps each thread's data behind one thread_local pointer, filled at first use and emptied in
 * stages. Thread() sets the pointer before it makes the dictionary, and EndThread() drops the
 * dictionary while the pointer is still set, so Thread() called from either step finds the same
 * instance.
 */
#include "app/thread_data.h"

#include "app/program_objects.h"
#include "filesvc/operations/thread_files.h"
#include "framework/error_status.h"
#include "platform/thread_start.h"

namespace kv::app {

namespace {

thread_local std::unique_ptr<ThreadData> t_data;

}  // namespace

ThreadDictionary::ThreadDictionary() {
  if (!IsFirstThread()) InitDictionary();
}

ThreadDictionary::~ThreadDictionary() { KillDictionary(); }

ThreadData::ThreadData() {
  framework::ThreadErrorStatus() = framework::ErrorStatus{};
  States = &filesvc::ThreadFile(StatesTemplate().file());
  People = &filesvc::ThreadFile(PeopleTemplate().file());
}

ThreadData::~ThreadData() = default;

ThreadData& Thread() {
  if (!t_data) {
    t_data = std::make_unique<ThreadData>();
    // The dictionary's handlers reach the thread's data, which is in place now.
    t_data->dictionary = std::make_unique<ThreadDictionary>();
  }
  return *t_data;
}

void EndThread() {
  if (!t_data) return;
  // unique_ptr::reset empties the pointer before it deletes. Left to t_data.reset(),
  // KillDictionary would run with t_data null, and a call of Thread() there would build a second
  // instance.
  t_data->dictionary.reset();
  framework::ThreadErrorStatus() = framework::ErrorStatus{};
  filesvc::ReleaseThreadFiles();
  t_data.reset();
}

void InstallThreadEndHook() { platform::AddThreadHooks({}, &EndThread); }

bool IsFirstThread() { return platform::CurrentThreadNumber() == 1; }

}  // namespace kv::app
