/*
 * Decides which opener serves a file and counts how often that opener is held and how often it has
 * opened the file. AcquireFileOpener and SharedFileOpener::Release both work under OpenersLock, so
 * a listed opener cannot be freed while another thread is finding it. Open and Close use the
 * opener's own CSECT instead, so a slow physical open does not hold up the list.
 */
#include "framework/file_opener.h"

#include <map>

#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/driver/framework_properties.h"

namespace kv::framework {

namespace {

// The process-wide list of shared openers and the critical section that
// guards choosing, creating and removing openers.
std::mutex& OpenersLock() {
  static std::mutex lock;
  return lock;
}

std::map<const filesvc::FileDeclaration*, SharedFileOpener*>& SharedOpeners() {
  static auto* list = new std::map<const filesvc::FileDeclaration*, SharedFileOpener*>();
  return *list;
}

// OPEN, with "File Already Open" taken as success.
int32_t OpenFile(filesvc::FileDeclaration& file, int32_t mode) {
  filesvc::Open(file, mode);
  const int32_t code = filesvc::ErrorCode();
  return code == filesvc::kFileAlreadyOpen ? 0 : code;
}

bool HasThreadInstances(filesvc::FileDeclaration& file) {
  const std::string value =
      filesvc::GetProperty(file, std::to_string(filesvc::kPropThread));
  return !value.empty() && value != "0";
}

}  // namespace

void FileOpener::AddReference() { ++USAGE; }

void FileOpener::Release() {
  // USAGE counts extra references: two holders give 1, the first Release lowers it to 0 and the
  // second deletes.
  if (USAGE == 0) {
    delete this;
  } else {
    --USAGE;
  }
}

int32_t ThreadFileOpener::Open(int32_t mode) { return OpenFile(*MYFILE, mode); }

int32_t ThreadFileOpener::Close() {
  filesvc::Close(*MYFILE);
  return filesvc::ErrorCode();
}

int32_t SharedFileOpener::Open(int32_t mode) {
  std::lock_guard<std::mutex> lock(CSECT);
  if (FILEUSAGECOUNT == 0) {
    // A failed open returns before the count rises, so the next Open tries physically again. Later
    // opens ignore their mode.
    if (const int32_t code = OpenFile(*MYFILE, mode)) return code;
  }
  ++FILEUSAGECOUNT;
  return 0;
}

int32_t SharedFileOpener::Close() {
  std::lock_guard<std::mutex> lock(CSECT);
  if (FILEUSAGECOUNT == 0) return 0;
  if (FILEUSAGECOUNT == 1) {
    filesvc::Close(*MYFILE);
    // On failure the count stays 1, so a further Close repeats the physical close.
    if (const int32_t code = filesvc::ErrorCode()) return code;
  }
  --FILEUSAGECOUNT;
  return 0;
}

void SharedFileOpener::Release() {
  std::lock_guard<std::mutex> lock(OpenersLock());
  // The entry must go first, because the base call may delete this object and MYFILE with it.
  if (USAGE == 0) SharedOpeners().erase(MYFILE);
  FileOpener::Release();
}

int32_t SharedFileOpener::UsageCount() const {
  std::lock_guard<std::mutex> lock(CSECT);
  return FILEUSAGECOUNT;
}

FileOpener* AcquireFileOpener(filesvc::FileDeclaration& file) {
  const bool per_thread = HasThreadInstances(file);
  std::lock_guard<std::mutex> lock(OpenersLock());
  if (per_thread) return new ThreadFileOpener(file);
  auto& list = SharedOpeners();
  auto found = list.find(&file);
  if (found != list.end()) {
    found->second->AddReference();
    return found->second;
  }
  auto* opener = new SharedFileOpener(file);
  list.emplace(&file, opener);
  return opener;
}

size_t SharedOpenerCount() {
  std::lock_guard<std::mutex> lock(OpenersLock());
  return SharedOpeners().size();
}

}  // namespace kv::framework
