/*
 * Records which procedure uses which file, as a stack of scopes per file, and has the file handler
 * save and restore its state around nested use. NoteUse opens or raises a scope, NoteOpen counts
 * further opens within it, and NoteClose counts them back before it ends the scope. These three go
 * through Find, which reorders STATUSQ, so a scope pointer must not be kept across another call
 * that can sort or grow the queue.
 */
#include "framework/usage_tracker.h"

#include <algorithm>

#include "framework/error_reporter.h"
#include "framework/file_handler.h"
#include "platform/thread_start.h"

namespace kv::framework {

UsageTracker& UsageTracker::ForThread() {
  thread_local UsageTracker tracker;
  return tracker;
}

void UsageTracker::AddFile(FileHandler& handler) {
  if (handler.ERRORS != nullptr) ERRS = handler.ERRORS;
  FileMapping entry{handler.FILE, &handler};
  auto at = std::upper_bound(FILEMAPPING.begin(), FILEMAPPING.end(), entry,
                             [](const FileMapping& a, const FileMapping& b) {
                               // std::less gives a total order even for pointers to unrelated
                               // objects, which a plain < does not promise. With upper_bound,
                               // entries for the same file stay in the order they were added.
                               return std::less<>()(a.FILELABEL, b.FILELABEL);
                             });
  FILEMAPPING.insert(at, entry);
}

void UsageTracker::RemoveFile(const FileHandler& handler) {
  std::erase_if(FILEMAPPING, [&](const FileMapping& m) { return m.FILEMANAGER == &handler; });
}

void UsageTracker::AddRelation(RelationHandler& handler, const filesvc::FileDeclaration* file) {
  RelationMapping entry{file, &handler};
  auto at = std::upper_bound(RELATIONMAPPING.begin(), RELATIONMAPPING.end(), entry,
                             [](const RelationMapping& a, const RelationMapping& b) {
                               return std::less<>()(a.FILELABEL, b.FILELABEL);
                             });
  RELATIONMAPPING.insert(at, entry);
}

void UsageTracker::RemoveRelation(const RelationHandler& handler) {
  std::erase_if(RELATIONMAPPING,
                [&](const RelationMapping& m) { return m.RELATIONMANAGER == &handler; });
}

std::string UsageTracker::CurrentProcedure(const FileHandler& handler) const {
  const ErrorReporter* reporter = handler.ERRORS != nullptr ? handler.ERRORS : ERRS;
  return reporter != nullptr ? reporter->CurrentProcedure() : std::string();
}

// Sorted by thread, file and level, the scopes of one file on one thread lie
// together, outermost first; the last of them is the innermost.
UsageScope* UsageTracker::Find(const FileHandler& handler) {
  // A file's first scope has level 1 and each nested one is a level higher, so the search starts
  // at level 1 and walks forward while thread and file still match. NoteClose removes the
  // innermost level first, which keeps level 1 present as long as a deeper one exists.
  std::stable_sort(STATUSQ.begin(), STATUSQ.end(), [](const UsageScope& a, const UsageScope& b) {
    if (a.THREAD != b.THREAD) return a.THREAD < b.THREAD;
    if (a.ID != b.ID) return std::less<>()(a.ID, b.ID);
    return a.SCOPELEVEL < b.SCOPELEVEL;
  });
  const int32_t thread = platform::CurrentThreadNumber();
  auto at = std::find_if(STATUSQ.begin(), STATUSQ.end(), [&](const UsageScope& s) {
    return s.THREAD == thread && s.ID == handler.FILE && s.SCOPELEVEL == 1;
  });
  if (at == STATUSQ.end()) return nullptr;
  while (at + 1 != STATUSQ.end() && (at + 1)->THREAD == thread && (at + 1)->ID == handler.FILE) {
    ++at;
  }
  return &*at;
}

const UsageScope* UsageTracker::InnermostScope(const FileHandler& handler) {
  return Find(handler);
}

void UsageTracker::NoteUse(FileHandler& handler, uint8_t use_type) {
  const std::string proc = CurrentProcedure(handler);
  UsageScope* scope = Find(handler);
  if (scope != nullptr && scope->PROC == proc) {
    // The scope keeps the highest use type seen, and NoteClose decides by it. A nested scope
    // opened with type 1 saves the state; if a use of type 3 follows, the close discards that
    // state instead of putting it back.
    scope->USTAT = std::max(scope->USTAT, use_type);
    return;
  }
  UsageScope added;
  added.THREAD = platform::CurrentThreadNumber();
  added.PROC = proc;
  added.ID = handler.FILE;
  added.USTAT = use_type;
  added.SCOPELEVEL = scope == nullptr ? 1 : static_cast<uint16_t>(scope->SCOPELEVEL + 1);
  // Noted before push_back, which may move the queue's storage and leave scope dangling.
  const bool nested = scope != nullptr;
  STATUSQ.push_back(added);
  if (nested && use_type < kUseVisible) {
    // The new scope is in place first: SaveState's own uses find it.
    const uint16_t hold = handler.SaveState();
    // Looked up afresh, because uses reported during SaveState can sort the queue and move the
    // scope.
    if (UsageScope* inner = Find(handler)) inner->HOLD = hold;
  }
}

void UsageTracker::NoteOpen(FileHandler& handler) {
  UsageScope* scope = Find(handler);
  if (scope != nullptr && scope->PROC == CurrentProcedure(handler)) ++scope->NESTEDOPEN;
}

void UsageTracker::NoteClose(FileHandler& handler) {
  UsageScope* scope = Find(handler);
  if (scope == nullptr || scope->PROC != CurrentProcedure(handler)) return;
  // Each counted open absorbs one close. After a use and one NoteOpen, the first close takes the
  // count from 1 to 0 and the second ends the scope.
  if (scope->NESTEDOPEN != 0) {
    --scope->NESTEDOPEN;
    return;
  }
  // The values are copied out because RestoreState may report uses of its own, after which the
  // scope pointer may no longer point at the same scope. The scope is then erased by thread, file
  // and level.
  uint16_t hold = scope->HOLD;
  const uint8_t restore = scope->USTAT < kUseVisible ? 1 : 0;
  const uint16_t level = scope->SCOPELEVEL;
  if (hold != 0) handler.RestoreState(hold, restore);
  const int32_t thread = platform::CurrentThreadNumber();
  std::erase_if(STATUSQ, [&](const UsageScope& s) {
    return s.THREAD == thread && s.ID == handler.FILE && s.SCOPELEVEL == level;
  });
}

}  // namespace kv::framework
