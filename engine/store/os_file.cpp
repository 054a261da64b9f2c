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
  const void* outgoing = buffer;
  if (cipher_ != nullptr) {
    // The caller's buffer stays as it is: the enciphered copy is built in a
    // buffer kept for the next write.
    cipher_buffer_.resize(len);
    std::memcpy(cipher_buffer_.data(), buffer, len);
    cipher_->Encipher(cipher_buffer_.data(), len);
    outgoing = cipher_buffer_.data();
  }
  if (!device_->Write(offset, outgoing, len)) {
    const uint32_t error = platform::GetLastOsError();
    write_error_ = error != 0 ? error : kShortWriteError;
  }
}

bool OsFile::Flush() {
  if (device_ == nullptr) return true;
  return device_->Flush();
}

}  // namespace kv::engine
