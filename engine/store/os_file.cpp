#include "engine/store/os_file.h"
#include "engine/store/faults.h"

#include <cstdint>
#include <cstring>

#include "engine/store/engine_fault.h"
#include "platform/clock.h"
#include "platform/os_error.h"

namespace kv::engine {

namespace {

constexpr size_t kIoGranule = 64;

constexpr uint32_t kReaderSlots = 1023;

// A write that stopped early without an operating-system error is reported
// as access denied, as the desktop system's callers always did.
constexpr uint32_t kShortWriteError = platform::kOsAccessDenied;

}  // namespace

OsFile::OsFile(std::unique_ptr<BlockDevice> device, std::string name)
    : device_(std::move(device)),
      name_(std::move(name)),
      reader_slot_(platform::TickCount() % kReaderSlots) {}

OsFile::~OsFile() { DrainGathered(); }

void OsFile::SetPassword(std::string_view password) {
  if (password.empty()) {
    cipher_.reset();
  } else {
    cipher_ = std::make_unique<PageCipher>(password);
  }
}

size_t OsFile::ReadBlock(uint64_t offset, void* buffer, size_t len) {
  if (len % kIoGranule != 0) Fault(kFaultReadLength);
  if (device_ == nullptr || len == 0) return 0;
  DrainGathered();
  // A position past the largest signed file offset cannot be sought to.
  if (offset > static_cast<uint64_t>(INT64_MAX) - len) Fault(kFaultSeekFailed);
  size_t got = 0;
  if (!device_->Read(offset, buffer, len, &got)) {
    Fault(platform::GetLastOsError() == platform::kOsSeek ? kFaultSeekFailed : kFaultReadFailed);
  }
  if (got > len) got = len;
  // Whole blocks are deciphered; the caller treats a short read as missing
  // data, so a trailing partial block is left as read.
  if (cipher_ != nullptr) cipher_->Decipher(static_cast<uint8_t*>(buffer), got - got % kIoGranule);
  return got;
}

void OsFile::WriteBlock(uint64_t offset, const void* buffer, size_t len) {
  if (len % kIoGranule != 0) Fault(kFaultWriteLength);
  if (device_ == nullptr || write_error_ != 0 || len == 0) return;
  const bool continues = !gathered_.empty() && offset == gathered_at_ + gathered_.size() &&
                         gathered_.size() + len <= kGatherLimit;
  if (!continues) {
    DrainGathered();
    if (write_error_ != 0) return;
    gathered_at_ = offset;
  }
  // The caller's buffer stays as it is: the outgoing bytes are a copy.
  const size_t at = gathered_.size();
  gathered_.resize(at + len);
  std::memcpy(gathered_.data() + at, buffer, len);
  if (cipher_ != nullptr) cipher_->Encipher(gathered_.data() + at, len);
}

void OsFile::WriteGathered() {
  if (!device_->Write(gathered_at_, gathered_.data(), gathered_.size())) {
    const uint32_t error = platform::GetLastOsError();
    write_error_ = error != 0 ? error : kShortWriteError;
  }
  gathered_.clear();
  // A long run's buffer is not kept for the file's lifetime.
  if (gathered_.capacity() > kGatherLimit / 4) gathered_.shrink_to_fit();
}

bool OsFile::Flush() {
  if (device_ == nullptr) return true;
  DrainGathered();
  return device_->Flush();
}

}  // namespace kv::engine
