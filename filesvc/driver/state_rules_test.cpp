/*
 * Tests the rule table, the state check and the state update as three lists of cases, each run by
 * one parameterized test body. The functions under test work on plain words and numbers, so no
 * driver or file is needed. Each case carries a sentence that is printed on failure and also
 * turned into the test's name, so the sentences within a list must differ. A new rule usually
 * needs a case in more than one list: the row itself, the states it refuses and the bits it
 * changes.
 */
#include "filesvc/driver/state_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "filesvc/errors/error_codes.h"
#include "filesvc/operations/operation_codes.h"
#include "platform/test_names.h"

namespace kv::filesvc {
namespace {

// --- The rule table ----------------------------------------------------------

struct RowCase {
  const char* why;
  int32_t code;
  // Written out again as literal numbers instead of being derived from the table, so a slip in
  // either copy shows up as a difference.
  StateRule rule;
};

class RuleTableTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(RuleTableTest, RowMatches) {
  const RowCase& c = GetParam();
  // Compares all six columns at once through StateRule's defaulted operator==.
  EXPECT_EQ(StateRuleTable::For(c.code), c.rule) << c.why;
}

// Picks rows that differ from their neighbours in one column, where a copying slip is easy.
// SETview sets 0x20 where the other SET rows set 0x2020, REGETkey has no clear-on-failure bits
// where GETfilekey has 0x2, and PACK clears 0x22 on success where BUILDfile clears nothing. The
// last cases cover two ways to an all-zero rule: a code inside the range without a row, and a code
// outside it, which must not reach the array.
INSTANTIATE_TEST_SUITE_P(
    Rows, RuleTableTest,
    ::testing::Values(
        RowCase{"an add needs write access and makes a current record", kOpADD,
                {0x11, 0x41, 0, 0x2, 0x1400, 0}},
        RowCase{"a build needs exclusive write use, never in a transaction", kOpBUILDfile,
                {0x1, 0xC0, 0x4, 0, 0, 0x2022}},
        RowCase{"closing clears the open bit and the index bit", kOpCLOSE,
                {0x3, 0x1, 0x4, 0, 0x101, 0}},
        RowCase{"a keyed read needs a built index", kOpGETfilekey,
                {0x11, 0x101, 0, 0x2, 0xA00, 0x2}},
        RowCase{"locking is forbidden while locked", kOpLOCKfilesec,
                {0x1, 0x1, 0x10, 0x90, 0, 0}},
        RowCase{"a sequential read moves WATCH and HOLD", kOpNEXT,
                {0x15, 0x21, 0, 0x2, 0xA00, 0x2022}},
        RowCase{"PACK clears the sequence on success too", kOpPACK,
                {0x1, 0xC0, 0x4, 0, 0x22, 0x2022}},
        RowCase{"SKIP forgets the current record", kOpSKIP, {0x15, 0x21, 0, 0, 0x2, 0x2022}},
        RowCase{"a keyed reset starts a sequence", kOpRESETkey,
                {0x25, 0x101, 0, 0x2020, 0, 0x2020}},
        RowCase{"REGETkey keeps the bits on failure", kOpREGETkey,
                {0x11, 0x101, 0, 0x2, 0xA00, 0}},
        RowCase{"PUTfileptr forgets the current record on failure", kOpPUTfileptr,
                {0x11, 0x41, 0, 0, 0x1400, 0x2}},
        RowCase{"SETview starts a sequence without the shadow bit", kOpSETview,
                {0x5, 0x1, 0, 0x20, 0, 0x20}},
        RowCase{"INVIEW marks the view", kOpINVIEW, {0x1, 0x1, 0x100, 0x100, 0, 0}},
        RowCase{"Internal94 needs a closed file", kOpInternal94, {0x1, 0, 0x1, 0, 0, 0}},
        RowCase{"code 108 only clears the error", kOpNothing, {0x1, 0, 0, 0, 0, 0}},
        RowCase{"NAME has an all-zero row", kOpNAME, {}},
        RowCase{"GETSTATE has an all-zero row", kOpGETSTATE, {}},
        RowCase{"DESTROY has an all-zero row", kOpDESTROY, {}},
        RowCase{"107 has an all-zero row", kOpBareInstance, {}},
        RowCase{"a code beyond the table has no rule", 109, {}},
        RowCase{"a negative code has no rule", -3, {}}),
    [](const auto& info) { return kv::platform::test_support::TestName(info.param.why); });

// --- The state check ---------------------------------------------------------

constexpr uint32_t kOpenRead = kStateOpen;
// Combined with a missing or present 0x40, this separates access errors from all others in the
// cases below.
constexpr uint32_t kOpenWrite = kStateOpen | kStateWriteAccess;

struct CheckCase {
  const char* why;
  int32_t code;
  uint32_t state;
  int32_t expected;
  // Absent and 0 mean different things: absent stands for a key without a state word of its own,
  // so no index test takes place, while 0 is such a word with the index not built.
  std::optional<uint32_t> indexState = std::nullopt;
  bool foreignKey = false;
  // Not blank by default, so a RESET or REGET case meets error 35 only when it passes a blank text
  // itself.
  const char* position = "00000001";
};

class StateCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(StateCheckTest, Result) {
  const CheckCase& c = GetParam();
  StateCheckInput input;
  input.state = c.state;
  // StateCheckInput takes a pointer, so the value needs a variable that lives until the call. The
  // 0 used for an absent value is never read, because the pointer then stays null.
  uint32_t k = c.indexState.value_or(0);
  if (c.indexState) input.indexState = &k;
  input.keyOfOtherInstance = c.foreignKey;
  input.position = c.position;
  EXPECT_EQ(CheckState(c.code, input), c.expected) << c.why;
}

// Several cases break two rules at once to fix the order of the tests. NEXT on 0x4001 lacks the
// sequence bit during a build and must give 33, not 92. RESETfile with state 0 and an empty
// position must give 37, not 35. BUILDfile shows the order for one operation: 0x41 lacks 0x80 and
// gives 63, 0x81 lacks 0x40 and gives 5, and 0xC5 lacks nothing, so its transaction bit gives 56.
// With state 0 it passes, as a closed file needs neither bit.
INSTANTIATE_TEST_SUITE_P(
    Rules, StateCheckTest,
    ::testing::Values(
        CheckCase{"NEXT right after OPEN has no sequence", kOpNEXT, kOpenRead, kRecordNotAvailable},
        CheckCase{"NEXT in a sequence passes", kOpNEXT, kOpenRead | kStateInSequence, 0},
        CheckCase{"NEXT on a closed file", kOpNEXT, 0, kFileNotOpen},
        CheckCase{"ADD read-only", kOpADD, kOpenRead, kAccessDenied},
        CheckCase{"PUT read-only without a current record: 33 before 5", kOpPUT, kOpenRead,
                  kRecordNotAvailable},
        CheckCase{"DELETE without a current record", kOpDELETE, kOpenWrite, kRecordNotAvailable},
        CheckCase{"BUILDfile on a closed file passes", kOpBUILDfile, 0, 0},
        CheckCase{"BUILDfile open without exclusive use", kOpBUILDfile, kOpenWrite,
                  kExclusiveAccessRequired},
        CheckCase{"BUILDfile open exclusive read-only", kOpBUILDfile,
                  kOpenRead | kStateExclusive, kAccessDenied},
        CheckCase{"BUILDfile in a transaction", kOpBUILDfile,
                  kOpenWrite | kStateExclusive | kStateInTransaction, kLogoutAlreadyActive},
        CheckCase{"CLOSE of a closed file", kOpCLOSE, 0, kFileNotOpen},
        CheckCase{"CLOSE in a transaction", kOpCLOSE, kOpenRead | kStateInTransaction,
                  kLogoutAlreadyActive},
        CheckCase{"OPEN of an open file", kOpOPEN, kOpenRead, kFileAlreadyOpen},
        CheckCase{"CREATE of an open file", kOpCREATE, kOpenRead, kFileAlreadyOpen},
        CheckCase{"LOCKfile while locked is skipped", kOpLOCKfile, kOpenRead | kStateLocked, kOperationSkipped},
        CheckCase{"STREAM while streaming is skipped", kOpSTREAM, kOpenRead | kStateStreaming, kOperationSkipped},
        CheckCase{"UNLOCK of a file not locked is skipped", kOpUNLOCK, kOpenRead, kOperationSkipped},
        CheckCase{"COMMIT outside a transaction is skipped", kOpCOMMIT, kOpenRead, kOperationSkipped},
        CheckCase{"ROLLBACK outside a transaction on a closed file", kOpROLLBACK, 0, kFileNotOpen},
        CheckCase{"RESETkey with a blank position", kOpRESETkey, kOpenRead, kRecordNotFound,
                  std::nullopt, false, "   "},
        CheckCase{"REGETfile with an empty position", kOpREGETfile, kOpenRead, kRecordNotFound,
                  std::nullopt, false, ""},
        CheckCase{"a blank position on a closed file: 37 comes first", kOpRESETfile, 0,
                  kFileNotOpen, std::nullopt, false, ""},
        CheckCase{"a key of another instance", kOpSETkey, kOpenRead, kInvalidKeyFile,
                  std::nullopt, true},
        CheckCase{"an unbuilt index without components", kOpSETkey, kOpenRead,
                  kKeyFileMustBeRebuilt, 0u},
        CheckCase{"a built index without components", kOpSETkey, kOpenRead, 0, kStateIndexBuilt},
        CheckCase{"the file's own 0x0100 is not tested", kOpSETkey, kOpenRead, 0},
        CheckCase{"any operation during a build", kOpNEXT,
                  kOpenRead | kStateInSequence | kStateBuilding, kBuildInProgress},
        CheckCase{"NAME during a build", kOpNAME, kOpenRead | kStateBuilding, 0},
        CheckCase{"GETPROPERTYkey during a build", kOpGETPROPERTYkey, kOpenRead | kStateBuilding, 0},
        CheckCase{"a missing bit beats the build", kOpNEXT, kOpenRead | kStateBuilding,
                  kRecordNotAvailable},
        CheckCase{"the state operations need no open file", kOpGETSTATE, 0, 0},
        CheckCase{"an unknown code passes", 150, 0, 0}),
    [](const auto& info) { return kv::platform::test_support::TestName(info.param.why); });

// --- The state update --------------------------------------------------------

struct UpdateCase {
  const char* why;
  int32_t code;
  // What the handler returned, or kOperationSkipped when the check kept it from running; both
  // reach the update.
  int32_t result;
  uint32_t before;
  uint32_t after;
  uint32_t flags;
  std::optional<uint32_t> indexBefore = std::nullopt;
  // Set together with indexBefore. Without that one, UpdateState gets a null pointer and k would
  // stay 0 whatever the rule says.
  std::optional<uint32_t> indexAfter = std::nullopt;
};

class StateUpdateTest : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(StateUpdateTest, Result) {
  const UpdateCase& c = GetParam();
  uint32_t state = c.before;
  uint32_t k = c.indexBefore.value_or(0);
  // A value no row produces, so flags left untouched can be told from flags cleared to 0. The case
  // with code 120 expects to find it again.
  uint32_t flags = 0xDEAD;
  UpdateState(c.code, c.result, state, c.indexBefore ? &k : nullptr, flags);
  EXPECT_EQ(state, c.after) << c.why;
  EXPECT_EQ(flags, c.flags) << c.why;
  if (c.indexAfter) {
    EXPECT_EQ(k, *c.indexAfter) << c.why;
  }
}

// 0x2020, the pair that SETfile sets and a failed SETfile clears. Most cases use both bits, so one
// that separates them stands out.
constexpr uint32_t kSeq = kStateInSequence | kStateSequenceShadow;

// The starting words hold more bits than the operation should change, so a mask that is too wide
// also fails. A NEXT that fails with 43 starts at 0x2823; its mask 0x2022 without 0x20 leaves
// 0x821, with the sequence and the armed HOLD intact. A skipped LOCKfile goes from 0x611 to 0x11,
// losing the WATCH bits but not the lock. PUT goes from 0x1443 to 0x43. In the BUILDdyn case the
// file's word stays the same and K alone changes, while CLOSE clears both.
INSTANTIATE_TEST_SUITE_P(
    Transitions, StateUpdateTest,
    ::testing::Values(
        UpdateCase{"OPEN sets the open bit", kOpOPEN, 0, 0, kStateOpen, 0x1},
        UpdateCase{"SETfile starts a sequence", kOpSETfile, 0, kOpenRead, kOpenRead | kSeq, 0x25},
        UpdateCase{"a failed SETfile ends it", kOpSETfile, kRecordNotFound, kOpenRead | kSeq,
                   kOpenRead, 0},
        UpdateCase{"an armed WATCH marks the record read", kOpNEXT, 0,
                   kOpenRead | kSeq | kStateWatchArmed,
                   kOpenRead | kSeq | kStateCurrentRecord | kStateWatched, 0x15},
        UpdateCase{"the read after that clears the mark", kOpNEXT, 0,
                   kOpenRead | kSeq | kStateCurrentRecord | kStateWatched,
                   kOpenRead | kSeq | kStateCurrentRecord, 0x15},
        UpdateCase{"an armed HOLD marks the record held", kOpGETfileptr, 0,
                   kOpenRead | kStateHoldArmed, kOpenRead | kStateCurrentRecord | kStateHeld, 0x11},
        UpdateCase{"the read after that releases the mark", kOpGETfileptr, 0,
                   kOpenRead | kStateCurrentRecord | kStateHeld, kOpenRead | kStateCurrentRecord,
                   0x11},
        UpdateCase{"PUT clears watched and held", kOpPUT, 0,
                   kOpenWrite | kStateCurrentRecord | kStateWatched | kStateHeld,
                   kOpenWrite | kStateCurrentRecord, 0x11},
        UpdateCase{"RELEASE clears held only", kOpRELEASE, 0,
                   kOpenRead | kStateCurrentRecord | kStateHeld | kStateWatched,
                   kOpenRead | kStateCurrentRecord | kStateWatched, 0x1},
        UpdateCase{"a failed NEXT ends sequence and current record", kOpNEXT, kRecordNotAvailable,
                   kOpenRead | kSeq | kStateCurrentRecord | kStateWatchArmed, kOpenRead, 0},
        UpdateCase{"a NEXT failing with 43 keeps the sequence", kOpNEXT, kRecordAlreadyHeld,
                   kOpenRead | kSeq | kStateCurrentRecord | kStateHoldArmed,
                   kOpenRead | kStateInSequence | kStateHoldArmed, 0},
        UpdateCase{"a skipped operation still drops the WATCH bits", kOpLOCKfile, kOperationSkipped,
                   kOpenRead | kStateLocked | kStateWatchArmed | kStateWatched,
                   kOpenRead | kStateLocked, 0},
        UpdateCase{"CLOSE forgets everything", kOpCLOSE, 0,
                   kOpenWrite | kStateLocked | kStateExclusive | kSeq | kStateSteppedBuild, 0, 0x3},
        UpdateCase{"LOCKfile locks and gives exclusive use", kOpLOCKfile, 0, kOpenRead,
                   kOpenRead | kStateLocked | kStateExclusive, 0x1},
        UpdateCase{"UNLOCK leaves exclusive use", kOpUNLOCK, 0,
                   kOpenRead | kStateLocked | kStateExclusive, kOpenRead | kStateExclusive, 0x1},
        UpdateCase{"BUILDdyn builds an index without components", kOpBUILDdyn, 0, kOpenRead,
                   kOpenRead, 0x1, 0u, kStateIndexBuilt},
        UpdateCase{"CLOSE unbuilds it", kOpCLOSE, 0, kOpenRead, 0, 0x3, kStateIndexBuilt, 0u},
        UpdateCase{"a code beyond the table changes nothing", 120, 0, kOpenRead | kSeq,
                   kOpenRead | kSeq, 0xDEAD}),
    [](const auto& info) { return kv::platform::test_support::TestName(info.param.why); });

}  // namespace
}  // namespace kv::filesvc
