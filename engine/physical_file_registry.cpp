/*
 * Maps each file name to one use-counted PhysicalFile, so that requests for one name share one
 * object. Acquire opens the file for its first user and counts later ones; each successful Acquire
 * needs one Release, and the last closes the file. The mutex is held through the open, so two
 * threads cannot open one name twice.
 */
#include "engine/physical_file_registry.h"

namespace kv::engine {

PhysicalFileRegistry& PhysicalFileRegistry::Process() {
  static PhysicalFileRegistry* const registry = new PhysicalFileRegistry;
  return *registry;
}

int PhysicalFileRegistry::Acquire(const std::string& name, uint32_t open_mode,
                                  std::string_view owner, PhysicalFile** out) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = files_.find(name);
  if (it != files_.end()) {
    const bool wants_write = (open_mode & kAccessMask) != 0;
    const bool has_write = (it->second.file->open_mode() & kAccessMask) != 0;
    // Refused before the count or *out is touched, so the caller has nothing to release.
    if (wants_write && !has_write) return kErrorAccessDenied;
    ++it->second.users;
    *out = it->second.file.get();
    return 0;
  }
  auto file = std::make_unique<PhysicalFile>();
  if (const int rc = file->Open(name, open_mode, owner); rc != 0) return rc;
  // The entry is made only after the open succeeded, so a failed name keeps 0 users.
  Entry& entry = files_[name];
  entry.file = std::move(file);
  entry.users = 1;
  *out = entry.file.get();
  return 0;
}

void PhysicalFileRegistry::Release(PhysicalFile* file, bool discard) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (auto it = files_.begin(); it != files_.end(); ++it) {
    if (it->second.file.get() != file) continue;
    if (discard) file->Discard();
    if (--it->second.users == 0) {
      file->Close();
      files_.erase(it);
    } else {
      file->ReleaseOperationLock();
    }
    return;
  }
}

int PhysicalFileRegistry::Users(const std::string& name) const {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = files_.find(name);
  return it == files_.end() ? 0 : it->second.users;
}

}  // namespace kv::engine
