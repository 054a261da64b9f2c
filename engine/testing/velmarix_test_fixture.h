// Helpers for the Velmarix driver's tests: the demo's STATES and PEOPLE
// declarations bound to the driver, in a scratch directory that is the
// current directory while a test runs, records filled from texts, reads in
// order, and the integrity check of every data file a test leaves behind.
// Included by *_test.cpp files only.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tx/transactional_file.h"
#include "engine/check/integrity_checker.h"
#include "engine/store/physical_file.h"
#include "engine/check/table_checker.h"
#include "engine/tx/transaction_set.h"
#include "engine/driver/velmarix_driver.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/declarations/owned_declaration.h"
#include "filesvc/declarations/system_declarations.h"
#include "filesvc/operations/open_mode_bits.h"
#include "platform/test_fixtures.h"
#include "platform/scratch_dir_test.h"

namespace kv::engine::test_support {

using filesvc::kReadOnlyDenyNone;
using filesvc::kReadWriteDenyNone;

// Copies `text` into a field of `size` bytes, blank-padded.
inline void SetText(std::span<uint8_t> record, size_t offset, size_t size, std::string_view text) {
  std::fill_n(record.begin() + offset, size, ' ');
  std::memcpy(record.data() + offset, text.data(), std::min(size, text.size()));
}

inline std::string GetText(std::span<const uint8_t> record, size_t offset, size_t size) {
  std::string text(record.begin() + offset, record.begin() + offset + size);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

class VelmarixTest : public platform::test_support::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    if (HasFatalFailure()) return;
    // The TCF option is the process's: every test starts without one.
    TransactionSet::Process().set_tcf("");
    states_ = filesvc::MakeStatesDeclaration(VelmarixDriverEntry);
    people_ = filesvc::MakePeopleDeclaration(VelmarixDriverEntry);
  }

  void TearDown() override {
    filesvc::Destroy(states_->file(), 0);
    filesvc::Destroy(people_->file(), 0);
    for (auto& d : extra_) filesvc::Destroy(d->file(), 0);
    ExpectEveryFileSound();
    ScratchDirTest::TearDown();
  }

  // Every .VMX file in the scratch directory passes the full check
  // (engine/check/table_checker.h).
  void ExpectEveryFileSound() {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      if (entry.path().extension() != ".VMX") continue;
      TransactionalFile file;
      ASSERT_EQ(file.Open(entry.path().string(), kShareDenyNone, ""), 0) << entry.path();
      // The full check: pages and tree, then the tables, keys and memos.
      const FileCheckReport report = CheckFile(file);
      std::string problems;
      for (const std::string& p : report.problems) problems += p + "\n";
      if (damaged_.count(entry.path().filename().string()) != 0) {
        EXPECT_FALSE(report.ok()) << entry.path() << ": the damage went unnoticed";
        continue;
      }
      EXPECT_TRUE(report.ok()) << entry.path() << "\n" << problems;
      if (report.ok()) KeepForVmx(entry.path());
    }
  }

  // With KV_KEEP_CHECKED_FILES naming a directory, a copy of every file that
  // passed goes there, named after the test, so that the real `vmx check`
  // can be run over them as well (tools/vmx/check_engine_files.cmake).
  static void KeepForVmx(const std::filesystem::path& path) {
    const char* keep = std::getenv("KV_KEEP_CHECKED_FILES");
    if (keep == nullptr || *keep == '\0') return;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name() + "." +
                       path.filename().string();
    std::replace(name.begin(), name.end(), '/', '_');
    std::error_code ignored;
    std::filesystem::copy_file(path, std::filesystem::path(keep) / name,
                               std::filesystem::copy_options::overwrite_existing, ignored);
  }

  // A test that damages file `name` (in the scratch directory) on purpose
  // says so; the full check must then find the damage.
  void ExpectDamaged(const std::string& name) { damaged_.insert(name); }

  // STATES and PEOPLE as the tables STATES and PEOPLE of one file demo.VMX.
  std::pair<filesvc::FileDeclaration&, filesvc::FileDeclaration&> TwoTables() {
    filesvc::FileDeclaration& s = Declared(false, "demo\\!states");
    return {s, Declared(true, "demo\\!people")};
  }

  // A further STATES (or PEOPLE) declaration, opening `name`; it starts
  // without the driver state the original may have gathered.
  filesvc::FileDeclaration& Declared(bool people_file, const std::string& name) {
    names_.push_back(name);
    filesvc::FileDeclaration f = people_file ? people() : states();
    f.name = names_.back().c_str();
    f.nameLength = static_cast<int32_t>(names_.back().size());
    f.driverInstance = nullptr;
    f.activity = nullptr;
    std::vector<filesvc::KeyDeclaration> keys;
    if (people_file) {
      keys = {nameKey(), idKey()};
    } else {
      keys = {stateKey()};
    }
    for (filesvc::KeyDeclaration& k : keys) k.driverKey = nullptr;
    extra_.push_back(std::make_unique<filesvc::OwnedDeclaration>(f, keys, std::vector<filesvc::MemoDeclaration>{}));
    return extra_.back()->file();
  }

  filesvc::FileDeclaration& states() { return states_->file(); }
  filesvc::FileDeclaration& people() { return people_->file(); }
  filesvc::KeyDeclaration& stateKey() { return *states_->key(filesvc::kStaStateKey); }
  filesvc::KeyDeclaration& nameKey() { return *people_->key(filesvc::kPeoNameKey); }
  filesvc::KeyDeclaration& idKey() { return *people_->key(filesvc::kPeoRecordIdKey); }

  void SetState(std::string_view code) {
    SetText(states_->record(), filesvc::kStaStateOffset, filesvc::kStaStateLength, code);
  }
  std::string State() {
    return GetText(states_->record(), filesvc::kStaStateOffset, filesvc::kStaStateLength);
  }

  void SetPerson(int32_t id, std::string_view surname, std::string_view given,
                 std::string_view state) {
    std::span<uint8_t> r = people_->record();
    std::memcpy(r.data() + filesvc::kPeoSysIdOffset, &id, sizeof id);
    SetText(r, filesvc::kPeoSurnameOffset, filesvc::kPeoSurnameLength, surname);
    SetText(r, filesvc::kPeoGivenNameOffset, filesvc::kPeoGivenNameLength, given);
    SetText(r, filesvc::kPeoStateOffset, filesvc::kPeoStateLength, state);
  }
  // "id surname given state" of the current PEOPLE buffer, tab-separated.
  std::string Person() {
    std::span<const uint8_t> r = people_->record();
    int32_t id = 0;
    std::memcpy(&id, r.data() + filesvc::kPeoSysIdOffset, sizeof id);
    return std::to_string(id) + "\t" +
           GetText(r, filesvc::kPeoSurnameOffset, filesvc::kPeoSurnameLength) + "\t" +
           GetText(r, filesvc::kPeoGivenNameOffset, filesvc::kPeoGivenNameLength) + "\t" +
           GetText(r, filesvc::kPeoStateOffset, filesvc::kPeoStateLength);
  }

  // Creates and opens a file; fails the test on an error.
  void CreateAndOpen(filesvc::FileDeclaration& file) {
    filesvc::Create(file);
    ASSERT_EQ(filesvc::ErrorCode(), 0) << filesvc::ErrorText();
    filesvc::Open(file, kReadWriteDenyNone);
    ASSERT_EQ(filesvc::ErrorCode(), 0) << filesvc::ErrorText();
  }

  // Reads with NEXT (or PREVIOUS) until 33, collecting `read()` of each record.
  template <typename Read>
  std::vector<std::string> ReadAll(filesvc::FileDeclaration& file, bool forward, Read read) {
    std::vector<std::string> out;
    for (;;) {
      if (forward) {
        filesvc::Next(file);
      } else {
        filesvc::Previous(file);
      }
      if (filesvc::ErrorCode() != 0) break;
      out.push_back(read());
    }
    EXPECT_EQ(filesvc::ErrorCode(), filesvc::kRecordNotAvailable) << filesvc::ErrorText();
    return out;
  }

  std::string Path(const std::string& name) const { return dir_.Join(name); }

  std::unique_ptr<filesvc::OwnedDeclaration> states_;
  std::unique_ptr<filesvc::OwnedDeclaration> people_;
  std::vector<std::unique_ptr<filesvc::OwnedDeclaration>> extra_;
  std::deque<std::string> names_;  // the names of Declared's declarations
  std::set<std::string> damaged_;  // file names the full check must find damaged
};

}  // namespace kv::engine::test_support
