// ReadMeter: a BlockDevice over a file opened for looking that counts the
// bytes read through it, so that a command reading a whole file (vmx check)
// can show how far it is. Everything else passes straight through.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/store/block_device.h"

namespace kv::vmx {

class ReadMeter : public engine::BlockDevice {
 public:
  explicit ReadMeter(std::unique_ptr<engine::BlockDevice> device) : device_(std::move(device)) {}

  // Told the bytes read so far after every read.
  using Observer = std::function<void(uint64_t bytes_read)>;

  // The observer, shared with whoever sets it after the file is open.
  std::shared_ptr<Observer> observer() const { return observer_; }

  bool Read(uint64_t offset, void* buffer, size_t len, size_t* bytes_read) override {
    const bool ok = device_->Read(offset, buffer, len, bytes_read);
    if (ok) read_ += *bytes_read;
    if (*observer_) (*observer_)(read_);
    return ok;
  }
  bool Write(uint64_t offset, const void* buffer, size_t len) override {
    return device_->Write(offset, buffer, len);
  }
  bool Flush() override { return device_->Flush(); }
  bool SetEnd(uint64_t size) override { return device_->SetEnd(size); }
  bool Size(uint64_t* size) override { return device_->Size(size); }
  bool Lock(uint64_t offset, uint64_t length, platform::LockKind kind) override {
    return device_->Lock(offset, length, kind);
  }
  bool Unlock(uint64_t offset, uint64_t length) override { return device_->Unlock(offset, length); }

 private:
  std::unique_ptr<engine::BlockDevice> device_;
  uint64_t read_ = 0;
  std::shared_ptr<Observer> observer_ = std::make_shared<Observer>();
};

}  // namespace kv::vmx
