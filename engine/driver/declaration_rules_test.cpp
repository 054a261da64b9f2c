// What the Velmarix driver refuses in a declaration when the file's instance
// is built: field types it cannot store, and keys wider than a key entry can
// hold. Each refusal is 47 with the declaration error's code text and
// message, and leaves no file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/driver/velmarix_driver.h"
#include "engine/testing/velmarix_test_fixture.h"
#include "filesvc/declarations/owned_declaration.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/values/data_types.h"
#include "filesvc/values/record_descriptor.h"

namespace kv::engine {
namespace {

using namespace filesvc;

FieldDeclaration Field(DataType type, const char* label, int32_t length = 0) {
  FieldDeclaration field;
  field.type = TypeNumber(type);
  field.label = label;
  field.length = length;
  return field;
}

// Works on its own copy of the field. An adjustment of -8 after an eight-byte REAL moves the field
// back to the start of that REAL, so the record stays 8 bytes long.
FieldDeclaration Over(FieldDeclaration field, int32_t adjustment) {
  field.offset_adjustment = adjustment;
  return field;
}

class DeclarationRulesTest : public test_support::VelmarixTest {
 protected:
  // File RULES.VMX with these fields, CREATE, and one key on the fields
  // numbered in `key_fields` (none: no key).
  FileDeclaration& Declare(const std::vector<FieldDeclaration>& fields, uint32_t length,
                           std::vector<int32_t> key_fields = {}) {
    // The length is passed in by the caller and must agree with the fields, for example 4 + 3 = 7
    // for a LONG and a three-byte DECIMAL.
    DescriptorResult<std::vector<uint8_t>> encoded = EncodeRecordDescriptor(length, fields);
    EXPECT_TRUE(encoded.ok()) << encoded.error().Describe();
    descriptors_.push_back(std::make_unique<std::vector<uint8_t>>(encoded.value()));
    components_.push_back(std::make_unique<std::vector<int32_t>>(std::move(key_fields)));
    FileDeclaration file;
    file.driverEntry = VelmarixDriverEntry;
    file.name = "RULES";
    // Name and label lengths are counted by hand here and for the key below; change them along
    // with the texts.
    file.nameLength = 5;
    file.recordLength = length;
    file.recordDescriptor = descriptors_.back()->data();
    file.attributes = kFileCreate;
    std::vector<KeyDeclaration> keys;
    // Tests the stored vector, because key_fields has been moved from by now.
    if (!components_.back()->empty()) {
      KeyDeclaration key;
      key.label = "RUL:KEY";
      key.labelLength = 7;
      key.components = components_.back()->data();
      // The count is narrowed to uint8_t, so a key can have at most 255 fields here.
      key.componentCount = static_cast<uint8_t>(components_.back()->size());
      keys.push_back(key);
    }
    extra_.push_back(std::make_unique<OwnedDeclaration>(file, keys, std::vector<MemoDeclaration>{}));
    return extra_.back()->file();
  }

  // Create is expected to fail, and the error values are read before Destroy so that they are
  // still those of Create. The path test shows that the refusal came before a file was made.
  void ExpectRefused(FileDeclaration& file, const std::string& code, const std::string& message) {
    Create(file);
    EXPECT_EQ(ErrorCode(), kInvalidRecordDeclaration);
    EXPECT_EQ(FileErrorCode(), code);
    EXPECT_EQ(FileErrorText(), message);
    EXPECT_FALSE(std::filesystem::exists(Path("RULES.VMX")));
    Destroy(file, 0);
  }

  // Removes the file afterwards, since the next ExpectRefused in the same test requires that
  // RULES.VMX does not exist.
  void ExpectAccepted(FileDeclaration& file) {
    Create(file);
    EXPECT_EQ(ErrorCode(), 0) << ErrorText() << " " << FileErrorCode();
    Destroy(file, 0);
    std::filesystem::remove(Path("RULES.VMX"));
  }

  // The declarations hold bare pointers into these vectors. Each vector sits behind its own
  // unique_ptr, so its address and contents stay put when a further Declare makes the outer vector
  // grow.
  std::vector<std::unique_ptr<std::vector<uint8_t>>> descriptors_;
  std::vector<std::unique_ptr<std::vector<int32_t>>> components_;
};

// The length is what the declaration states, 0 where the type alone fixes it; the size is the
// bytes the field takes in the record. BFLOAT4 has length 0 and size 4.
struct TypeCase {
  const char* name;
  DataType type;
  int32_t length;
  uint32_t size;
};

TEST_F(DeclarationRulesTest, OnlyTheTypesOfAVelmarixFieldAreAcceptedUnlessOverlaid) {
  const TypeCase refused[] = {
      {"PDECIMAL", DataType::PDECIMAL, 3, 3},
      {"BFLOAT4", DataType::BFLOAT4, 0, 4},
      {"BFLOAT8", DataType::BFLOAT8, 0, 8},
  };
  for (const TypeCase& c : refused) {
    SCOPED_TRACE(c.name);
    // The LONG comes first, so the refused type is field 2, the number the error code must name.
    ExpectRefused(Declare({Field(DataType::LONG, "RUL:ID"), Field(c.type, "RUL:X", c.length)},
                          4 + c.size),
                  "FIELD : 2 : TYPE : D00003", "Data type not supported");
    // The same field over another is only another view of its bytes.
    ExpectAccepted(Declare({Field(DataType::REAL, "RUL:ID"),
                            Over(Field(c.type, "RUL:X", c.length), -8)},
                           8));
  }
  const TypeCase accepted[] = {
      {"DECIMAL", DataType::DECIMAL, 3, 3}, {"SREAL", DataType::SREAL, 0, 4},
      {"REAL", DataType::REAL, 0, 8},       {"CSTRING", DataType::CSTRING, 5, 5},
      {"PSTRING", DataType::PSTRING, 5, 5},
  };
  for (const TypeCase& c : accepted) {
    SCOPED_TRACE(c.name);
    ExpectAccepted(
        Declare({Field(DataType::LONG, "RUL:ID"), Field(c.type, "RUL:X", c.length)}, 4 + c.size));
  }
}

TEST_F(DeclarationRulesTest, AKeyOfMoreThan7526BytesIsRefusedWhenTheInstanceIsBuilt) {
  // The two components make 7526 + 1 = 7527 bytes, one more than the limit, though neither exceeds
  // it alone.
  FileDeclaration& wide = Declare(
      {Field(DataType::STRING, "RUL:TEXT", 7526), Field(DataType::BYTE, "RUL:FLAG")}, 7527, {1, 2});
  // NAME builds the instance: the refusal comes before anything is opened.
  EXPECT_EQ(Name(wide), "");
  EXPECT_EQ(ErrorCode(), kInvalidRecordDeclaration);
  EXPECT_EQ(FileErrorCode(), "KEY : 1 : SIZE : D00101");
  EXPECT_EQ(FileErrorText(), "Key components are more than a total of 7526 bytes long");
  Destroy(wide, 0);
  // Declares the same record anew, so that Create meets the refusal on an instance of its own and
  // not one left from Name.
  ExpectRefused(Declare({Field(DataType::STRING, "RUL:TEXT", 7526), Field(DataType::BYTE, "RUL:FLAG")},
                        7527, {1, 2}),
                "KEY : 1 : SIZE : D00101",
                "Key components are more than a total of 7526 bytes long");
  // 7525 + 1 = 7526 bytes is exactly the limit and must still be accepted.
  ExpectAccepted(Declare({Field(DataType::STRING, "RUL:TEXT", 7525), Field(DataType::BYTE, "RUL:FLAG")},
                         7526, {1, 2}));
}

}  // namespace
}  // namespace kv::engine
