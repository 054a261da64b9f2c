// Simulated disks for the tests of transactions across files: several named
// files whose writes, set-ends and flushes are recorded in one order, so that
// a crash at any point of a commit across them can be rebuilt, and a control
// file opener that finds control files among them. Used by tests only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/store/block_device.h"
#include "engine/store/physical_file.h"
#include "engine/testing/simulated_disk.h"
#include "engine/tx/transaction_control_file.h"
#include "platform/os_error.h"

namespace kv::engine::testing {

class DiskGroup {
 public:
  // The disk of `name`, made (empty) when missing.
  std::shared_ptr<SimulatedDisk> Disk(const std::string& name) {
    auto it = disks_.find(name);
    if (it == disks_.end()) it = disks_.emplace(name, Member{SimulatedDisk::Create(), Index(name)}).first;
    return it->second.disk;
  }
  bool Has(const std::string& name) const { return disks_.count(name) != 0; }
  // Makes the disk of `name` hold `bytes` (durable).
  void Put(const std::string& name, std::vector<uint8_t> bytes) {
    disks_.erase(name);
    disks_.emplace(name, Member{SimulatedDisk::Create(std::move(bytes)), Index(name)});
  }

  // A handle whose journaled calls are recorded in the group's order.
  std::unique_ptr<BlockDevice> Handle(const std::string& name) {
    const std::shared_ptr<SimulatedDisk> disk = Disk(name);
    return std::make_unique<OrderedDevice>(disk->OpenHandle(), &order_, disks_.at(name).index);
  }

  // Opens a PhysicalFile on the disk of `name`.
  int Open(PhysicalFile& file, const std::string& name, uint32_t mode) {
    return file.OpenOn(Handle(name), name, mode, "");
  }

  // The opener for control files: a missing one is made only when the
  // mode creates.
  ControlFileOpener Opener() {
    return [this](PhysicalFile& file, const std::string& name, uint32_t mode) {
      if (!Has(name) && (mode & kOpenCreate) == 0) return static_cast<int>(platform::kOsFileNotFound);
      return Open(file, name, mode);
    };
  }

  // How many recorded calls there are, and for a prefix of them how many
  // belong to each file.
  size_t ops() const { return order_.size(); }
  std::map<std::string, size_t> Prefix(size_t global) const {
    std::map<std::string, size_t> counts;
    for (const std::string& name : names_) counts[name] = 0;
    for (size_t i = 0; i < global && i < order_.size(); ++i) ++counts[names_[order_[i]]];
    return counts;
  }
  const std::vector<std::string>& names() const { return names_; }
  std::shared_ptr<SimulatedDisk> Existing(const std::string& name) const { return disks_.at(name).disk; }

 private:
  size_t Index(const std::string& name) {
    for (size_t i = 0; i < names_.size(); ++i) {
      if (names_[i] == name) return i;
    }
    names_.push_back(name);
    return names_.size() - 1;
  }

  struct Member {
    std::shared_ptr<SimulatedDisk> disk;
    size_t index;
  };

  class OrderedDevice final : public BlockDevice {
   public:
    OrderedDevice(std::unique_ptr<BlockDevice> inner, std::vector<size_t>* order, size_t index)
        : inner_(std::move(inner)), order_(order), index_(index) {}
    bool Read(uint64_t offset, void* buffer, size_t len, size_t* bytes_read) override {
      return inner_->Read(offset, buffer, len, bytes_read);
    }
    bool Write(uint64_t offset, const void* buffer, size_t len) override {
      return Note(inner_->Write(offset, buffer, len));
    }
    bool Flush() override { return Note(inner_->Flush()); }
    bool SetEnd(uint64_t size) override { return Note(inner_->SetEnd(size)); }
    bool Size(uint64_t* size) override { return inner_->Size(size); }
    bool Lock(uint64_t offset, uint64_t length, platform::LockKind kind) override {
      return inner_->Lock(offset, length, kind);
    }
    bool Unlock(uint64_t offset, uint64_t length) override { return inner_->Unlock(offset, length); }

   private:
    bool Note(bool ok) {
      if (ok) order_->push_back(index_);
      return ok;
    }
    std::unique_ptr<BlockDevice> inner_;
    std::vector<size_t>* order_;
    size_t index_;
  };

  std::map<std::string, Member> disks_;
  std::vector<std::string> names_;
  std::vector<size_t> order_;
};

// Installs a control file opener for a scope; the one before comes back at
// its end.
class ScopedControlFileOpener {
 public:
  explicit ScopedControlFileOpener(ControlFileOpener opener) : previous_(ProcessControlFileOpener()) {
    SetControlFileOpener(std::move(opener));
  }
  ~ScopedControlFileOpener() { SetControlFileOpener(std::move(previous_)); }
  ScopedControlFileOpener(const ScopedControlFileOpener&) = delete;
  ScopedControlFileOpener& operator=(const ScopedControlFileOpener&) = delete;

 private:
  ControlFileOpener previous_;
};

}  // namespace kv::engine::testing
