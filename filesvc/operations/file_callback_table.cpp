#include "filesvc/operations/file_callback_table.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "filesvc/operations/operation_codes.h"

namespace kv::filesvc {

namespace {

struct Element {
  FileDeclaration* file = nullptr;
  std::vector<FileCallback*> callbacks;  // registration order
};

void Announce(FileCallback& callback, FileDeclaration& file, bool removing, bool* accepted) {
  OperationParameters params;
  params.FILE = &file;
  char message[kCallbackMessageSize] = {};
  char code[kCallbackCodeSize] = {};
  const uint8_t* descriptor = OperationParametersDescriptor().data();
  if (removing) {
    *accepted = callback.BeforeOperation(kOpCallbackRegistration, kOperationParametersSize,
                                         params, message, kCallbackMessageSize, code,
                                         kCallbackCodeSize, descriptor);
  } else {
    callback.AfterOperation(kOpCallbackRegistration, kOperationParametersSize, params,
                            message, kCallbackMessageSize, code, kCallbackCodeSize, descriptor);
  }
}

}  // namespace

struct FileCallbackTable::Impl {
  std::mutex mutex;
  std::unordered_map<const FileDeclaration*, std::unique_ptr<Element>> elements;
  // Whether `elements` is empty, stored under the mutex after every change:
  // a lookup while no file has callbacks (the common case) needs no lock.
  std::atomic<bool> none{true};
  Element* cached = nullptr;  // the element found last

  Element* Lookup(const FileDeclaration* file) {
    if (cached != nullptr && cached->file == file) return cached;
    auto found = elements.find(file);
    if (found == elements.end()) return nullptr;
    cached = found->second.get();
    return cached;
  }
};

FileCallbackTable& FileCallbackTable::Instance() {
  static FileCallbackTable* table = new FileCallbackTable;  // lives for the whole process
  return *table;
}

FileCallbackTable::FileCallbackTable() : impl_(new Impl) {}

std::vector<FileCallback*> FileCallbackTable::Find(const FileDeclaration* file) {
  if (impl_->none.load(std::memory_order_acquire)) return {};
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->elements.empty()) return {};
  const Element* element = impl_->Lookup(file);
  return element != nullptr ? element->callbacks : std::vector<FileCallback*>();
}

bool FileCallbackTable::Contains(const FileDeclaration* file, const FileCallback* callback) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const Element* element = impl_->Lookup(file);
  return element != nullptr && std::find(element->callbacks.begin(), element->callbacks.end(),
                                         callback) != element->callbacks.end();
}

bool FileCallbackTable::Add(FileDeclaration* file, FileCallback* callback) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Element* element = impl_->Lookup(file);
  if (element == nullptr) {
    auto created = std::make_unique<Element>();
    created->file = file;
    element = created.get();
    impl_->elements.emplace(file, std::move(created));
    impl_->none.store(false, std::memory_order_release);
    impl_->cached = element;
  }
  std::vector<FileCallback*>& list = element->callbacks;
  if (std::find(list.begin(), list.end(), callback) != list.end()) return false;
  list.push_back(callback);
  return true;
}

bool FileCallbackTable::Remove(const FileDeclaration* file, const FileCallback* callback) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Element* element = impl_->Lookup(file);
  if (element == nullptr) return false;
  std::vector<FileCallback*>& list = element->callbacks;
  auto found = std::find(list.begin(), list.end(), callback);
  if (found == list.end()) return false;
  list.erase(found);
  if (list.empty()) {
    if (impl_->cached == element) impl_->cached = nullptr;
    impl_->elements.erase(file);
    impl_->none.store(impl_->elements.empty(), std::memory_order_release);
  }
  return true;
}

void FileCallbackTable::ForgetFile(const FileDeclaration* file) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->cached != nullptr && impl_->cached->file == file) impl_->cached = nullptr;
  impl_->elements.erase(file);
  impl_->none.store(impl_->elements.empty(), std::memory_order_release);
}

size_t FileCallbackTable::FileCount() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->elements.size();
}

void SetFileCallback(FileDeclaration& file, FileCallback* callback, bool remove) {
  if (callback == nullptr) return;
  FileCallbackTable& table = FileCallbackTable::Instance();
  if (!remove) {
    if (table.Add(&file, callback)) Announce(*callback, file, false, nullptr);
    return;
  }
  if (!table.Contains(&file, callback)) return;
  bool accepted = false;
  Announce(*callback, file, true, &accepted);
  if (accepted) table.Remove(&file, callback);
}

}  // namespace kv::filesvc
