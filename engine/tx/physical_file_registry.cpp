#include "engine/tx/physical_file_registry.h"

#include <filesystem>
#include <system_error>

#include "engine/tx/outside_operation.h"
#include "engine/tx/transactional_file.h"

namespace kv::engine {

namespace {

// The calling thread's registry, behind a trivially destructible pointer so
// that it stays reachable while the thread's file copies are destroyed, which
// happens after the thread's C++ thread_local objects are gone.
thread_local PhysicalFileRegistry* t_registry = nullptr;

// Runs with the thread's thread_local objects, before its file copies are
// destroyed: every file of the registry is committed and closed now, and the
// registry itself goes with the last release of a copy (or at once when
// nothing uses it any more). No operation runs then, so a fault is a fatal
// runtime error (outside_operation.h), not an exception out of a destructor.
struct ThreadEnd {
  ~ThreadEnd() {
    if (t_registry == nullptr) return;
    bool none_left = false;
    RunOutsideOperation([&] { none_left = t_registry->CloseAll(); });
    if (none_left) {
      delete t_registry;
      t_registry = nullptr;
    }
  }
};

thread_local ThreadEnd t_end;

// The key of a file name: the file it names, as its absolute path with "."
// and ".." taken out, so that "./PEOPLE" and "PEOPLE" are one entry.
std::string KeyOf(const std::string& name) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(name, error);
  return error ? name : path.lexically_normal().string();
}

uint32_t Normalised(uint32_t mode) {
  mode &= 0xFF;
  return mode < 16 ? mode + kShareDenyNone : mode;
}

}  // namespace

uint32_t CombinedOpenMode(uint32_t a, uint32_t b) {
  a = Normalised(a);
  b = Normalised(b);
  const uint32_t access_a = a & kAccessMask;
  const uint32_t access_b = b & kAccessMask;
  const uint32_t access = access_a == access_b ? access_a : 2;
  const uint32_t share_a = a & kShareMask;
  const uint32_t share_b = b & kShareMask;
  uint32_t share = kShareDenyAll;
  if (share_a == share_b) {
    share = share_a;
  } else if (share_a == kShareDenyNone) {
    share = share_b;
  } else if (share_b == kShareDenyNone) {
    share = share_a;
  }
  return (a & ~(kAccessMask | kShareMask)) | access | share;
}

PhysicalFileRegistry::~PhysicalFileRegistry() {
  std::lock_guard<std::mutex> hold(mutex_);
  RunOutsideOperation([&] {
    for (auto& [name, entry] : files_) {
      entry.file->Commit();
      entry.file->Close();
    }
  });
  files_.clear();
}

PhysicalFileRegistry& PhysicalFileRegistry::Process() {
  static PhysicalFileRegistry* const registry = new PhysicalFileRegistry;
  return *registry;
}

PhysicalFileRegistry& PhysicalFileRegistry::Thread() {
  if (t_registry == nullptr) {
    (void)&t_end;  // made with the first registry of the thread
    t_registry = new PhysicalFileRegistry;
  }
  return *t_registry;
}

bool PhysicalFileRegistry::CloseAll() {
  std::lock_guard<std::mutex> hold(mutex_);
  ended_ = true;
  for (auto& [name, entry] : files_) {
    // A file already closed here has nothing left to commit.
    entry.file->Commit();
    entry.file->Close();
  }
  return files_.empty();
}

int ReleasePhysicalFile(PhysicalFile* file, bool thread_scope, bool discard) {
  PhysicalFileRegistry& registry = PhysicalFileRegistry::For(thread_scope);
  const int result = registry.Release(file, discard);
  if (thread_scope && registry.ended() && registry.size() == 0 && t_registry == &registry) {
    delete t_registry;
    t_registry = nullptr;
  }
  return result;
}

int PhysicalFileRegistry::Acquire(const std::string& name, uint32_t open_mode,
                                  std::string_view owner, PhysicalFile** out) {
  std::lock_guard<std::mutex> hold(mutex_);
  const std::string key = KeyOf(name);
  auto it = files_.find(key);
  if (it != files_.end()) {
    PhysicalFile& file = *it->second.file;
    const uint32_t combined = CombinedOpenMode(file.open_mode(), open_mode);
    if (combined != Normalised(file.open_mode())) {
      if (const int rc = file.Reopen(combined); rc != 0) return rc;
    }
    ++it->second.users;
    *out = &file;
    return 0;
  }
  auto file = std::make_unique<TransactionalFile>();
  if (const int rc = file->Open(name, open_mode, owner); rc != 0) return rc;
  Entry& entry = files_[key];
  entry.file = std::move(file);
  entry.users = 1;
  *out = entry.file.get();
  return 0;
}

int PhysicalFileRegistry::Release(PhysicalFile* file, bool discard) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (auto it = files_.begin(); it != files_.end(); ++it) {
    if (it->second.file.get() != file) continue;
    if (discard) file->Discard();
    int result = 0;
    if (--it->second.users == 0) {
      result = file->Commit();
      file->Close();
      files_.erase(it);
      return result;
    }
    // Back to read mode: the other users go on as between two operations.
    if (!file->in_transaction()) {
      result = file->Commit();
      if (result == 0 && !file->modified()) file->set_read_mode(true);
    }
    file->ReleaseOperationLock();
    return result;
  }
  return 0;
}

int PhysicalFileRegistry::Users(const std::string& name) const {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = files_.find(KeyOf(name));
  return it == files_.end() ? 0 : it->second.users;
}

size_t PhysicalFileRegistry::size() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return files_.size();
}

}  // namespace kv::engine
