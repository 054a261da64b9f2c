// OPEN and CREATE of tables by name through the driver: table names in any
// case, separators inside directory names, CREATE replacing only its own
// table, and a declaration without a record, which reads the table as its
// stored definition describes it and writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/testing/raw_file_test_util.h"
#include "engine/driver/velmarix_instance.h"
#include "engine/testing/velmarix_test_fixture.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/declarations/owned_declaration.h"

namespace kv::engine {
namespace {

using namespace filesvc;
using test_support::kReadWriteDenyNone;
using test_support::RawFile;

// Reads in binary mode so that comparing two results compares the files byte for byte. A file that
// can't be opened gives an empty string.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class TableOpenTest : public test_support::VelmarixTest {
 protected:
  // Puts a two-character code at the start of the record buffer and adds the record. The ASSERT
  // leaves only this helper when it fails; the calling test carries on.
  void AddCode(FileDeclaration& file, const char* code) {
    test_support::SetText({file.recordBuffer, file.recordLength}, 0, 2, code);
    Add(file);
    ASSERT_EQ(ErrorCode(), 0) << code << ": " << ErrorText();
  }
};

TEST_F(TableOpenTest, TableNamesOpenInAnyCase) {
  FileDeclaration& created = Declared(false, "demo\\!Orders");
  CreateAndOpen(created);
  AddCode(created, "AK");
  Close(created);
  // Looks for the table in the raw file, apart from the driver's own name handling, to show that
  // the stored name is in upper case.
  EXPECT_TRUE(RawFile(Path("demo.VMX")).Table("ORDERS").has_value());
  // "Orders" and "oRDERs" both become ORDERS when the name is split, so this opens the table
  // created above and finds its one record.
  FileDeclaration& other_case = Declared(false, "demo\\!oRDERs");
  Open(other_case, kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(Name(other_case), Path("demo.VMX") + "\\!ORDERS");
  EXPECT_EQ(Records(other_case), 1);
}

TEST_F(TableOpenTest, ASeparatorInsideADirectoryNameDoesNotSplit) {
  // The directory must exist before the create: the separator in "a\!b" is skipped only because
  // the text up to the next slash names a directory on disk.
  ASSERT_TRUE(std::filesystem::create_directory(Path("a\\!b")));
  FileDeclaration& file = Declared(false, "a\\!b/inner\\!codes");
  CreateAndOpen(file);
  EXPECT_EQ(Name(file), Path("a\\!b/inner.VMX") + "\\!CODES");
  Close(file);
  EXPECT_TRUE(RawFile(Path("a\\!b/inner.VMX")).Table("CODES").has_value());
  std::filesystem::remove_all(Path("a\\!b"));  // the fixture checks the top directory only
}

TEST_F(TableOpenTest, CreateReplacesOnlyItsOwnTable) {
  FileDeclaration& a = Declared(false, "demo\\!a");
  FileDeclaration& b = Declared(false, "demo\\!b");
  CreateAndOpen(a);
  AddCode(a, "AK");
  Close(a);
  CreateAndOpen(b);
  AddCode(b, "TX");
  Close(b);
  // Taken once both tables hold a record and are closed, as the state to compare with after A is
  // created again.
  const RawFile before(Path("demo.VMX"));
  const uint32_t old_a = *before.Table("A");
  Create(a);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  const RawFile after(Path("demo.VMX"));
  // The second CREATE gives A a new table number. Nothing may be left under the old number, the
  // new one starts without data records, and B keeps as many records as before.
  EXPECT_NE(*after.Table("A"), old_a);
  EXPECT_TRUE(after.RecordsOf(old_a).empty());
  EXPECT_TRUE(after.DataNumbers(*after.Table("A")).empty());
  EXPECT_EQ(after.RecordsOf(*after.Table("B")).size(), before.RecordsOf(*before.Table("B")).size());
  // Reads B through the driver as well, so its record is shown to be reachable and not just
  // present in the raw file.
  Open(b, kReadWriteDenyNone);
  EXPECT_EQ(Records(b), 1);
}

TEST_F(TableOpenTest, OpenWithoutADeclaredRecordReadsAndChangesNothing) {
  CreateAndOpen(states());
  SetState("AK");
  Add(states());
  Close(states());
  const std::string before = Contents(Path("STATES.VMX"));
  // Copies the declaration of STATES and strips its record: length 0, no descriptor, and no keys
  // or memos in the OwnedDeclaration below. The instance and activity pointers are cleared so that
  // the copy doesn't share those of states().
  FileDeclaration bare = states();
  bare.driverInstance = nullptr;
  bare.activity = nullptr;
  bare.recordLength = 0;
  bare.recordDescriptor = nullptr;
  extra_.push_back(std::make_unique<OwnedDeclaration>(bare, std::vector<KeyDeclaration>{},
                                                      std::vector<MemoDeclaration>{}));
  // The test works on the declaration held in extra_, not on the local bare, which only serves as
  // a template.
  FileDeclaration& file = extra_.back()->file();
  Open(file, kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(Records(file), 1);
  SetFile(file);
  Next(file);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  // The declaration has no record length of its own, so the record is read from the instance's
  // buffer, whose length must match that of the declaration the table was created with.
  auto* instance = static_cast<VelmarixInstance*>(file.driverInstance);
  ASSERT_EQ(instance->recordLength, states().recordLength);
  EXPECT_EQ(test_support::GetText({instance->recordBuffer, instance->recordLength},
                                  kStaStateOffset, kStaStateLength),
            "AK");
  // The add is refused although the file was opened for reading and writing, because the
  // declaration has no record.
  Add(file);
  EXPECT_EQ(ErrorCode(), kAccessDenied);
  Close(file);
  // Equal bytes show that the open, the read and the refused add all left the file untouched.
  EXPECT_EQ(Contents(Path("STATES.VMX")), before);
  // A missing table is still reported as such.
  FileDeclaration missing = bare;
  // The length goes with the name and must be changed with it: "nothing" has 7 characters.
  missing.name = "nothing";
  missing.nameLength = 7;
  extra_.push_back(std::make_unique<OwnedDeclaration>(missing, std::vector<KeyDeclaration>{},
                                                      std::vector<MemoDeclaration>{}));
  Open(extra_.back()->file(), kReadWriteDenyNone);
  EXPECT_EQ(ErrorCode(), kFileNotFound);
}

}  // namespace
}  // namespace kv::engine
