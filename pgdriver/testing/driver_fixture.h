// The fixture of the driver conformance suite: one test body, run once for
// each driver entry (the record-file engine and the PostgreSQL driver).
//
// Each run starts from nothing: a scratch folder as the current directory
// (where Velmarix files go) and a fresh schema on the test server (where
// POSTGRES tables go). Declarations are made from field lists bound to the
// driver under test. Included by tests only.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/driver/velmarix_driver.h"
#include "filesvc/declarations/owned_declaration.h"
#include "filesvc/declarations/system_declarations.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/values/record_descriptor.h"
#include "pgdriver/postgres_driver.h"
#include "pgdriver/testing/pg_test_support.h"
#include "platform/test_fixtures.h"
#include "platform/scratch_dir_test.h"

namespace kv::pgdriver::test_support {

inline constexpr int32_t kReadWriteDenyNone = 0x42;

struct DriverCase {
  const char* name;
  filesvc::DriverEntry entry;
  bool server;  // stores its files on the test server
};

inline const DriverCase kVelmarix{"Velmarix", engine::VelmarixDriverEntry, false};
inline const DriverCase kPostgres{"Postgres", PostgresDriverEntry, true};

// How GoogleTest shows a case: by its name, not its bytes.
inline void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.name; }

inline std::string CaseName(const ::testing::TestParamInfo<DriverCase>& info) {
  return info.param.name;
}

// One key of a made-up declaration: label, attributes, components.
struct KeySpec {
  std::string label;
  uint32_t attributes;
  std::vector<int32_t> components;
};

// One memo or blob of a made-up declaration.
struct MemoSpec {
  std::string label;
  uint32_t size;
  uint8_t attributes = 0;  // filesvc::kMemoBinary, kMemoBlob
};

class DriverTest : public platform::test_support::ScratchDirTest,
                   public ::testing::WithParamInterface<DriverCase> {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    if (HasFatalFailure()) return;
    if (GetParam().server) {
      const std::string error = schema_.Make();
      ASSERT_EQ(error, "");
    }
  }
  void TearDown() override {
    for (auto& d : made_) filesvc::Destroy(d->file(), 0);
    made_.clear();
    ScratchDirTest::TearDown();
  }

  filesvc::DriverEntry entry() const { return GetParam().entry; }

  // A declaration of `name` with these fields and keys, CREATE, bound to the
  // driver under test.
  filesvc::OwnedDeclaration& Declare(const std::string& name, uint32_t length,
                                     const std::vector<filesvc::FieldDeclaration>& fields,
                                     const std::vector<KeySpec>& keys, uint8_t attributes = filesvc::kFileCreate,
                                     const std::vector<MemoSpec>& memos = {}) {
    auto descriptor = filesvc::EncodeRecordDescriptor(length, fields);
    EXPECT_TRUE(descriptor.ok());
    descriptors_.push_back(std::make_unique<std::vector<uint8_t>>(descriptor.value()));
    texts_.push_back(std::make_unique<std::string>(name));
    filesvc::FileDeclaration file;
    file.driverEntry = entry();
    file.name = texts_.back()->c_str();
    file.nameLength = static_cast<int32_t>(name.size());
    file.attributes = attributes;
    file.recordLength = length;
    file.recordDescriptor = descriptors_.back()->data();
    std::vector<filesvc::KeyDeclaration> decls;
    for (const KeySpec& k : keys) {
      texts_.push_back(std::make_unique<std::string>(k.label));
      components_.push_back(std::make_unique<std::vector<int32_t>>(k.components));
      filesvc::KeyDeclaration key;
      key.label = texts_.back()->c_str();
      key.labelLength = static_cast<int32_t>(k.label.size());
      key.attributes = k.attributes;
      key.components = components_.back()->data();
      key.componentCount = static_cast<uint8_t>(k.components.size());
      decls.push_back(key);
    }
    std::vector<filesvc::MemoDeclaration> memo_decls;
    for (const MemoSpec& m : memos) {
      texts_.push_back(std::make_unique<std::string>(m.label));
      filesvc::MemoDeclaration memo;
      memo.label = texts_.back()->c_str();
      memo.labelLength = static_cast<int32_t>(m.label.size());
      memo.size = m.size;
      memo.attributes = m.attributes;
      memo_decls.push_back(memo);
    }
    made_.push_back(std::make_unique<filesvc::OwnedDeclaration>(file, decls, memo_decls));
    return *made_.back();
  }

  // The demo's declarations bound to the driver under test.
  filesvc::OwnedDeclaration& States() {
    made_.push_back(filesvc::MakeStatesDeclaration(entry()));
    return *made_.back();
  }
  filesvc::OwnedDeclaration& People() {
    made_.push_back(filesvc::MakePeopleDeclaration(entry()));
    return *made_.back();
  }
  // A THREAD copy for the calling thread; destroyed by the caller's thread
  // through Forget.
  std::unique_ptr<filesvc::OwnedDeclaration> CopyForThread(filesvc::OwnedDeclaration& d) {
    return filesvc::OwnedDeclaration::CopyForThread(d.file());
  }

  // As the file handler opens a file: a missing one is made, then opened.
  void OpenOrCreate(filesvc::FileDeclaration& file) {
    filesvc::Open(file, kReadWriteDenyNone);
    if (filesvc::ErrorCode() == filesvc::kFileNotFound) {
      filesvc::Create(file);
      ASSERT_EQ(filesvc::ErrorCode(), 0) << filesvc::ErrorText() << " " << filesvc::FileErrorText();
      filesvc::Open(file, kReadWriteDenyNone);
    }
    ASSERT_EQ(filesvc::ErrorCode(), 0) << filesvc::ErrorText() << " " << filesvc::FileErrorText();
  }

  TestSchema schema_;

 private:
  std::vector<std::unique_ptr<filesvc::OwnedDeclaration>> made_;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> descriptors_;
  std::vector<std::unique_ptr<std::string>> texts_;
  std::vector<std::unique_ptr<std::vector<int32_t>>> components_;
};

// Texts into and out of a record buffer, blank-padded.
inline void PutText(std::span<uint8_t> record, size_t offset, size_t size, std::string_view text) {
  std::fill_n(record.begin() + offset, size, ' ');
  std::memcpy(record.data() + offset, text.data(), std::min(size, text.size()));
}
inline std::string GetText(std::span<const uint8_t> record, size_t offset, size_t size) {
  std::string text(record.begin() + offset, record.begin() + offset + size);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace kv::pgdriver::test_support
