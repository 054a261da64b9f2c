// Helpers for the text-line driver's tests: the error log's declaration bound
// to the driver, in a scratch directory that is the current directory for the
// test, and short ways to fill the record and read the file back. Included by
// *_test.cpp files only.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filesvc/declarations/declarations.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/declarations/owned_declaration.h"
#include "filesvc/values/record_descriptor.h"
#include "filesvc/declarations/system_declarations.h"
#include "filesvc/operations/open_mode_bits.h"
#include "platform/test_fixtures.h"
#include "platform/scratch_dir_test.h"
#include "textdriver/ascii_driver.h"

namespace kv::textdriver::test_support {

using platform::test_support::ReadWholeFile;
using platform::test_support::WriteWholeFile;

// Open modes used by the tests.
using filesvc::kReadOnlyDenyNone;
using filesvc::kReadWriteDenyAll;
using filesvc::kReadWriteDenyNone;
using filesvc::kReadWriteDenyWrite;
using filesvc::kWriteOnlyDenyNone;

// Fills a record buffer with `text` followed by blanks.
inline void FillRecord(std::span<uint8_t> record, std::string_view text) {
  std::fill(record.begin(), record.end(), ' ');
  std::memcpy(record.data(), text.data(), std::min(text.size(), record.size()));
}

// A copy of the error log's declaration with its attributes, name or driver
// string changed. The texts must outlive the declaration.
inline std::unique_ptr<filesvc::OwnedDeclaration> LogVariant(uint8_t attributes,
                                                            const char* name,
                                                            const char* driver_string) {
  auto base = filesvc::MakeErrorLogDeclaration(AsciiDriverEntry);
  filesvc::FileDeclaration file = base->file();
  file.attributes = attributes;
  file.name = name;
  file.nameLength = static_cast<int32_t>(std::strlen(name));
  file.driverString = driver_string;
  file.driverStringLength = static_cast<int32_t>(std::strlen(driver_string));
  return std::make_unique<filesvc::OwnedDeclaration>(file, std::vector<filesvc::KeyDeclaration>{},
                                                     std::vector<filesvc::MemoDeclaration>{});
}

// Each test runs in a scratch directory of its own, which is the current
// directory while it runs, with the real error-log declaration.
class LogTest : public platform::test_support::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    if (HasFatalFailure()) return;
    decl_ = filesvc::MakeErrorLogDeclaration(AsciiDriverEntry);
  }

  void TearDown() override {
    for (auto& d : owned_) filesvc::Destroy(d->file(), 0);
    if (decl_ != nullptr) filesvc::Destroy(decl_->file(), 0);
    ScratchDirTest::TearDown();
  }

  filesvc::FileDeclaration& log() { return decl_->file(); }
  std::string LogPath() const { return dir_.Join(filesvc::kErrorLogFileName); }
  std::string LogContents() const { return ReadWholeFile(LogPath()); }
  void SetText(std::string_view text) { FillRecord(decl_->record(), text); }

  // Registers a declaration made by the test so that TearDown destroys its
  // instance.
  filesvc::OwnedDeclaration& Keep(std::unique_ptr<filesvc::OwnedDeclaration> d) {
    owned_.push_back(std::move(d));
    return *owned_.back();
  }

  // A declaration of the log's name bound to the driver, with a record of
  // `record_size` bytes described by `fields`, and the given keys and memos.
  filesvc::OwnedDeclaration& MakeFile(const std::vector<filesvc::FieldDeclaration>& fields,
                                      uint32_t record_size,
                                      std::vector<filesvc::KeyDeclaration> keys = {},
                                      std::vector<filesvc::MemoDeclaration> memos = {}) {
    auto encoded = filesvc::EncodeRecordDescriptor(record_size, fields);
    EXPECT_TRUE(encoded.ok());
    descriptors_.push_back(encoded.ok() ? encoded.value() : std::vector<uint8_t>{});
    filesvc::FileDeclaration file = decl_->file();
    file.recordLength = record_size;
    file.recordDescriptor = descriptors_.back().data();
    return Keep(std::make_unique<filesvc::OwnedDeclaration>(file, std::move(keys),
                                                            std::move(memos)));
  }

  // Creates the log with `contents`, outside the driver.
  void WriteLog(const std::string& contents) { ASSERT_TRUE(WriteWholeFile(LogPath(), contents)); }

  // Opens the log, adds one line and closes it, as the error reporter does;
  // returns the first error met (0 when none).
  int32_t AppendAsReporter(filesvc::FileDeclaration& file, std::string_view text,
                           std::span<uint8_t> record) {
    filesvc::Open(file, kReadWriteDenyNone);
    if (filesvc::ErrorCode() != 0) return filesvc::ErrorCode();
    FillRecord(record, text);
    filesvc::Add(file);
    const int32_t added = filesvc::ErrorCode();
    filesvc::Close(file);
    return added != 0 ? added : filesvc::ErrorCode();
  }

  std::unique_ptr<filesvc::OwnedDeclaration> decl_;
  std::list<std::vector<uint8_t>> descriptors_;
  std::vector<std::unique_ptr<filesvc::OwnedDeclaration>> owned_;
};

}  // namespace kv::textdriver::test_support
