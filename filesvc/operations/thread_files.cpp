/*
 * Keeps a list of file copies for each thread, keyed by the address of the template. ThreadFile
 * looks a template up and adds a copy on a miss, and ThreadKey goes through it to find the
 * matching key. The list is created on first use and registered with a pthread key, whose
 * destructor empties and frees it when the thread ends.
 */
#include "filesvc/operations/thread_files.h"

#include <pthread.h>

#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "filesvc/operations/file_callback_table.h"
#include "filesvc/operations/file_operation.h"

namespace kv::filesvc {

namespace {

// One thread's copies, in the order they were made.
struct ThreadCopies {
  std::vector<std::pair<const FileDeclaration*, std::unique_ptr<OwnedDeclaration>>> copies;
};

// Behind a trivially destructible pointer, released by a thread-specific-data
// destructor (see the header).
thread_local ThreadCopies* t_copies = nullptr;

// Issues DESTROY on every copy, newest first, and frees it. A copy made while
// this runs is destroyed as well.
void DestroyCopies(ThreadCopies& copies) {
  while (!copies.copies.empty()) {
    std::unique_ptr<OwnedDeclaration> copy = std::move(copies.copies.back().second);
    Destroy(copy->file(), 0);
    // Callbacks are registered by file address, so they have to go while the copy still exists.
    FileCallbackTable::Instance().ForgetFile(&copy->file());
    copies.copies.pop_back();
  }
}

void ReleaseAtThreadEnd(void* value) {
  auto* copies = static_cast<ThreadCopies*>(value);
  DestroyCopies(*copies);
  delete copies;
  // A later use in this thread must start a new list, not reach the freed one.
  t_copies = nullptr;
}

pthread_key_t CopiesKey() {
  static const pthread_key_t key = [] {
    pthread_key_t created;
    if (pthread_key_create(&created, &ReleaseAtThreadEnd) != 0) throw std::bad_alloc();
    return created;
  }();
  return key;
}

ThreadCopies& Copies() {
  if (t_copies == nullptr) {
    auto copies = std::make_unique<ThreadCopies>();
    // The pthread destructor runs only for a thread that has set a value. Ownership is given up
    // after this succeeds, so a failure frees the list.
    if (pthread_setspecific(CopiesKey(), copies.get()) != 0) throw std::bad_alloc();
    t_copies = copies.release();
  }
  return *t_copies;
}

bool IsThreadCopy(const ThreadCopies& copies, const FileDeclaration& file) {
  for (const auto& entry : copies.copies) {
    if (&entry.second->file() == &file) return true;
  }
  return false;
}

}  // namespace

FileDeclaration& ThreadFile(FileDeclaration& templ) {
  if ((templ.attributes & kFileThread) == 0) return templ;
  if (OwnedDeclaration* copy = FindThreadCopy(templ)) return copy->file();
  ThreadCopies& copies = Copies();
  // A copy passed in is its own answer; without this check it would be copied again.
  if (IsThreadCopy(copies, templ)) return templ;
  copies.copies.emplace_back(&templ, OwnedDeclaration::CopyForThread(templ));
  return copies.copies.back().second->file();
}

KeyDeclaration& ThreadKey(KeyDeclaration& templateKey) {
  FileDeclaration* templ = templateKey.file;
  if (templ == nullptr || (templ->attributes & kFileThread) == 0 || templ->keys == nullptr) {
    return templateKey;
  }
  for (size_t i = 0; i < templ->keyCount; ++i) {
    if (templ->keys[i] != &templateKey) continue;
    FileDeclaration& copy = ThreadFile(*templ);
    // The same index names the same key in both lists. A key that already belongs to a copy comes
    // back unchanged.
    if (&copy == templ || copy.keys == nullptr || copy.keys[i] == nullptr) return templateKey;
    return *copy.keys[i];
  }
  return templateKey;
}

OwnedDeclaration* FindThreadCopy(const FileDeclaration& templ) {
  if (t_copies == nullptr) return nullptr;
  for (auto& entry : t_copies->copies) {
    if (entry.first == &templ) return entry.second.get();
  }
  return nullptr;
}

void ReleaseThreadFiles() {
  if (t_copies != nullptr) DestroyCopies(*t_copies);
}

size_t ThreadFileCount() { return t_copies == nullptr ? 0 : t_copies->copies.size(); }

}  // namespace kv::filesvc
