/*
 * Checks the texts that declaration faults produce. A table of faults goes through
 * SetDeclarationError and is compared with what the error state then holds, while separate tests
 * call the message function with overrides set and check the number helpers. Overrides live in
 * static state shared by the tests, so those who set them must clear them again.
 */
#include "filesvc/declarations/declaration_check.h"

#include <gtest/gtest.h>

#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/errors/message_overrides.h"
#include "platform/test_names.h"

namespace kv::filesvc {
namespace {

// One row of the table: `why` labels failures and also supplies the test's name, so it has to
// differ between rows.
struct FaultCase {
  const char* why;
  DeclarationFault fault;
  const char* code;
  const char* message;
};

class DeclarationErrorTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  void TearDown() override { MessageOverrides::Clear(); }
};

// The defaults describe the common row: an empty name, which selects the default name of the kind
// and code, and a declaration error rather than a system one.
DeclarationFault Fault(DeclarationKind kind, int32_t code, int32_t number, const char* name = "",
                       bool declaration = true) {
  DeclarationFault fault;
  fault.kind = kind;
  fault.code = code;
  fault.number = number;
  fault.name = name;
  fault.declaration = declaration;
  return fault;
}

TEST_P(DeclarationErrorTest, PostsTheCodeTextAndMessage) {
  const FaultCase& c = GetParam();
  // Clearing first makes the final check meaningful: a zero ErrorCode then shows that posting the
  // texts left the error code alone.
  ClearError();
  EXPECT_EQ(SetDeclarationError(c.fault), kInvalidRecordDeclaration);
  EXPECT_EQ(FileErrorCode(), c.code) << c.why;
  EXPECT_EQ(FileErrorText(), c.message) << c.why;
  EXPECT_EQ(ErrorCode(), 0) << "the dispatcher posts 47, not the check";
}

// Numbers in the rows are the ones printed, already past the Fault-number helpers: 2003 is key 1,
// component 2 (1000 + 2 + 1001). The printed code is one higher than the given one, so key code 4
// shows as D00005, and being above the key's largest, 3, it gets "Unknown Error".
INSTANTIATE_TEST_SUITE_P(
    Faults, DeclarationErrorTest,
    ::testing::Values(
        FaultCase{"a key without label", Fault(DeclarationKind::kKey, 1, 1),
                  "KEY : 1 : LABEL : D00002", "No Name or Label Specified"},
        FaultCase{"a field type", Fault(DeclarationKind::kField, 2, 3),
                  "FIELD : 3 : TYPE : D00003", "Data type not supported"},
        FaultCase{"field dimensions", Fault(DeclarationKind::kField, 3, 1),
                  "FIELD : 1 : DIM : D00004",
                  "Number of dimensions is greater than that supported by the file driver"},
        FaultCase{"a field too large, named by the driver", Fault(DeclarationKind::kField, 5, 2, "DIM"),
                  "FIELD : 2 : DIM : D00006", "Component does not match physical file structure"},
        FaultCase{"a memo without blobs", Fault(DeclarationKind::kMemo, 4, 2),
                  "MEMO/BLOB : 2 : TYPE : D00005", "Driver does not support BLOBs"},
        FaultCase{"a binary memo", Fault(DeclarationKind::kMemo, 6, 1),
                  "MEMO/BLOB : 1 : BINARY : D00007", "Driver does not support BINARY memos or blobs"},
        FaultCase{"mixed components", Fault(DeclarationKind::kComponent, 2, 2003),
                  "COMPONENT : 2003 : ASCENDING : D00003",
                  "Driver does not support mixed Ascending and Descending Key Components"},
        FaultCase{"a mismatch with the stored file", Fault(DeclarationKind::kFile, 0, 0),
                  "FILE : 0 : UNKNOWN : D00001", "Component does not match physical file structure"},
        FaultCase{"system code 0", Fault(DeclarationKind::kSystem, 0, 0, "", false),
                  "SYSTEM : 0 : UNKNOWN : S00001", "Internal Error:  Property cannot be set"},
        FaultCase{"a code above the kind's largest", Fault(DeclarationKind::kKey, 4, 1),
                  "KEY : 1 : UNKNOWN : D00005", "Unknown Error"},
        FaultCase{"an unknown kind", Fault(DeclarationKind::kUnknown, 1, 0),
                  "UNKNOWN : 0 : UNKNOWN : D00002", "Unknown Error"}),
    [](const auto& info) { return kv::platform::test_support::TestName(info.param.why); });

TEST(DeclarationMessageTest, OverridesReplaceBuiltInTextsButNotGivenMessages) {
  // 240002 is 200000 + 4 x 10000 + 1 + 1, a declaration error for key code 1; 120003 is 100000 + 2
  // x 10000 + 2 + 1, a system error for field code 2.
  MessageOverrides::Set(240002, "Schluessel ohne Namen");
  MessageOverrides::Set(120003, "system field type");
  EXPECT_EQ(DeclarationErrorMessage(Fault(DeclarationKind::kKey, 1, 1)), "Schluessel ohne Namen");
  EXPECT_EQ(DeclarationErrorMessage(Fault(DeclarationKind::kField, 2, 1, "", false)),
            "system field type");
  // The same field code as a declaration error looks up 220003, which has no override, so the
  // built-in text must come back.
  EXPECT_EQ(DeclarationErrorMessage(Fault(DeclarationKind::kField, 2, 1)),
            "Data type not supported");
  DeclarationFault given = Fault(DeclarationKind::kKey, 1, 1);
  // The override for 240002 is still set at this point, so the result shows that a given message
  // takes precedence over it.
  given.message = "given";
  EXPECT_EQ(DeclarationErrorMessage(given), "given");
  // This test does not use the fixture whose TearDown clears the overrides, so it clears them
  // itself.
  MessageOverrides::Clear();
}

TEST(DeclarationNumberTest, ComponentNumbersCombineKeyAndComponent) {
  EXPECT_EQ(ComponentFaultNumber(0, 0), 1001);
  // Key 2, component 1 gives 2 x 1000 + 1 + 1001 = 3002: the thousands hold the key number plus
  // one, the rest the component plus one.
  EXPECT_EQ(ComponentFaultNumber(2, 1), 3002);
  EXPECT_EQ(FieldFaultNumber(0), 1);
  EXPECT_EQ(KeyFaultNumber(4), 5);
}

}  // namespace
}  // namespace kv::filesvc
