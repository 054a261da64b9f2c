// State rules: the state word of a file's driver instance, the rule table that
// says in which states each operation may run, and the check and update that
// every driver applies around its handlers.
//
// The state word is a set of bits (kState*). Before a handler runs,
// CheckState compares the word with the operation's row of StateRuleTable and
// answers 0 (go on), kOperationSkipped (nothing to do: the operation is
// skipped silently) or the error the caller meets:
//   1. a key whose driverKey belongs to another instance gives 38;
//   2. missing: the required bits the word lacks (the index-built bit taken
//      from K when the key has its own state word);
//   3. with nothing missing, a build in progress gives 92 except for the few
//      operations that may run during one;
//   4. with nothing missing, forbidden bits: open gives 52, in a
//      transaction 56, any other skips the operation;
//   5. with bits missing: open gives 37, index built 46, a closed file
//      passes (0), current record or sequence 33, exclusive 63, write
//      access 5, any other skips the operation;
//   6. RESET and REGET with an empty or blank position give 35. After the handler, UpdateState applies the
// row's set and clear columns on success, or its clear-on-failure column on
// failure, and turns an armed WATCH or HOLD into the watched or held mark of
// exactly the next record read. The after-operation flags (kAfter*) tell the
// dispatcher what to remember once an operation has succeeded.
//
// An INDEX declared without components has a state word of its own (K); of
// the bits, only kStateIndexBuilt is ever tested or changed in it.
#pragma once

#include <cstdint>
#include <string_view>

namespace kv::filesvc {

// State word bits.
inline constexpr uint32_t kStateOpen = 0x0001;
inline constexpr uint32_t kStateCurrentRecord = 0x0002;  // read, re-read or added
inline constexpr uint32_t kStateInTransaction = 0x0004;  // LOGOUT done
inline constexpr uint32_t kStateStreaming = 0x0008;      // STREAM done
inline constexpr uint32_t kStateLocked = 0x0010;         // LOCKfile by this user
inline constexpr uint32_t kStateInSequence = 0x0020;     // a SET or RESET variant ran
inline constexpr uint32_t kStateWriteAccess = 0x0040;
inline constexpr uint32_t kStateExclusive = 0x0080;      // deny all/deny write, or locked
inline constexpr uint32_t kStateIndexBuilt = 0x0100;     // K only: BUILDdyn done
inline constexpr uint32_t kStateWatchArmed = 0x0200;
inline constexpr uint32_t kStateWatched = 0x0400;
inline constexpr uint32_t kStateHoldArmed = 0x0800;
inline constexpr uint32_t kStateHeld = 0x1000;
inline constexpr uint32_t kStateSequenceShadow = 0x2000;  // moves with 0x0020, never tested
inline constexpr uint32_t kStateBuilding = 0x4000;
inline constexpr uint32_t kStateSteppedBuild = 0x8000;  // next build runs from the event loop

// After-operation flags.
inline constexpr uint32_t kAfterClearError = 0x01;
inline constexpr uint32_t kAfterForgetRecordOperation = 0x02;
inline constexpr uint32_t kAfterRememberSequence = 0x04;
inline constexpr uint32_t kAfterRememberRecordOperation = 0x10;
inline constexpr uint32_t kAfterDropReposition = 0x20;

// One row of the rule table.
struct StateRule {
  uint32_t after = 0;           // after-operation flags on success
  uint32_t required = 0;        // bits that must be set
  uint32_t forbidden = 0;       // bits that must be clear
  uint32_t set = 0;             // bits set on success
  uint32_t clear = 0;           // bits cleared on success
  uint32_t clearOnFailure = 0;  // bits cleared on failure

  bool operator==(const StateRule&) const = default;
};

// The rules of codes 1 to 108, shared by every driver. Rows not listed in the
// table, and every code outside 1..108, are all zero.
class StateRuleTable {
 public:
  static const StateRule& For(int32_t code);
};

// What the state check looks at besides the code.
struct StateCheckInput {
  uint32_t state = 0;                  // S, the instance's state word
  const uint32_t* indexState = nullptr;  // K, for an INDEX without components
  bool keyOfOtherInstance = false;     // the key's driverKey is not this instance's
  std::string_view position;           // the position argument of a RESET or REGET
};

// The state check's answer for an operation that is skipped silently: no
// handler runs, no error is posted, and the operation reports success. It
// travels with the operation's result through the dispatch and the state
// update, so it is a value no error code takes.
inline constexpr int32_t kOperationSkipped = -1;

// The state check: 0 (kNoError) to go on, kOperationSkipped, or the error.
// The caller clears the after-operation flags before the handler runs.
int32_t CheckState(int32_t code, const StateCheckInput& input);

// The state update after the handler's result: S (and K when given) and the
// after-operation flags, which stay clear unless the operation succeeded.
// Codes outside 1..108 change nothing, the flags included.
void UpdateState(int32_t code, int32_t result, uint32_t& state, uint32_t* indexState,
                 uint32_t& afterFlags);

}  // namespace kv::filesvc
