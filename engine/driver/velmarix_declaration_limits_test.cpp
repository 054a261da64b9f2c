// The limit of the stored definition, through the driver: a record of more
// fields than the definition can count is refused when the instance is
// built, before anything is written, with a declaration error naming the
// limit (not 90 from the writer); one field fewer is created.
#include "engine/driver/velmarix_declaration_limits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/testing/stored_declaration_test_util.h"
#include "engine/testing/velmarix_test_fixture.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"

namespace kv::engine {
namespace {

using namespace filesvc;

// One BYTE and `overlaid` BYTEs over it.
TableDefinition ManyFields(size_t overlaid) {
  TableDefinition d;
  d.record_length = 1;
  DefinitionField byte;
  byte.type = TypeNumber(DataType::BYTE);
  byte.size = 1;
  byte.name = "B";
  d.fields.push_back(byte);
  byte.overlaid = 1;
  for (size_t i = 0; i < overlaid; ++i) {
    byte.name = "O" + std::to_string(i);
    d.fields.push_back(byte);
  }
  return d;
}

class DeclarationLimitsTest : public test_support::VelmarixTest {
 protected:
  int32_t CreateWith(const TableDefinition& d, const std::string& name) {
    std::string error;
    declared_ = test_support::StoredDeclaration::Make(d, Path(name), &error);
    EXPECT_NE(declared_, nullptr) << error;
    if (declared_ == nullptr) return -1;
    declared_->file().attributes |= kFileCreate;
    Create(declared_->file());
    return ErrorCode();
  }
  std::unique_ptr<test_support::StoredDeclaration> declared_;
};

TEST_F(DeclarationLimitsTest, MoreFieldsThanTheDefinitionCountsAreADeclarationError) {
  EXPECT_EQ(CreateWith(ManyFields(kMaxDefinitionFields), "TOOMANY.VMX"), kInvalidRecordDeclaration);
  EXPECT_EQ(FileErrorCode(), "FIELD : 65536 : FIELDS : D00006");
  EXPECT_EQ(FileErrorText(), "A record has more than 65535 fields");
  EXPECT_FALSE(std::filesystem::exists(Path("TOOMANY.VMX")));

  EXPECT_EQ(CreateWith(ManyFields(kMaxDefinitionFields - 1), "MOST.VMX"), 0) << ErrorText();
  EXPECT_TRUE(std::filesystem::exists(Path("MOST.VMX")));
}

}  // namespace
}  // namespace kv::engine
