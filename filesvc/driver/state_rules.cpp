/*
 * Decides from a file's state bits whether an operation may run, and works out the bits it leaves
 * behind. The rules are written as a sparse list of rows and spread at compile time over an array
 * indexed by operation code. CheckState reads the required and forbidden columns before a handler
 * runs; UpdateState applies the set and clear columns to its result. Nothing here keeps state
 * between calls, since the words belong to the caller. A new operation gets its rules from a new
 * row, and without one it has no required or forbidden bits.
 */
#include "filesvc/driver/state_rules.h"

#include <array>

#include "filesvc/errors/error_codes.h"
#include "filesvc/operations/operation_codes.h"

namespace kv::filesvc {

namespace {

// The six numbers of a row fill StateRule in the order of its fields, so a field inserted in the
// middle would shift the meaning of every row. ADD, for example, requires 0x41 (open and write
// access), sets 0x2 (current record) and clears 0x1400 (watched and held).
struct Row {
  int32_t code;
  StateRule rule;
};

// code: after, required, forbidden, set, clear, clear on failure
constexpr Row kRows[] = {
    {1, {0x11, 0x41, 0, 0x2, 0x1400, 0}},           // ADD
    {2, {0, 0x21, 0, 0, 0, 0}},                     // BOF
    {3, {0x1, 0xC0, 0x4, 0, 0, 0x2022}},            // BUILDfile
    {4, {0x11, 0x41, 0, 0, 0, 0}},                  // APPEND
    {5, {0x1, 0x1, 0x4, 0x100, 0, 0}},              // BUILDdyn
    {6, {0x1, 0xC0, 0x4, 0, 0, 0}},                 // BUILDkey
    {7, {0x3, 0x1, 0x4, 0, 0x101, 0}},              // CLOSE
    {8, {0x1, 0x5, 0, 0, 0x4, 0}},                  // COMMIT
    {9, {0x1, 0, 0x1, 0, 0, 0}},                    // COPY
    {10, {0x1, 0, 0x1, 0, 0, 0}},                   // CREATE
    {11, {0x1, 0x43, 0, 0, 0x2, 0}},                // DELETE
    {12, {0x1, 0x41, 0, 0, 0, 0}},                  // DUPLICATE
    {13, {0x1, 0xC1, 0x4, 0, 0, 0}},                // EMPTY
    {14, {0, 0x21, 0, 0, 0, 0}},                    // EOF
    {15, {0x11, 0x101, 0, 0x2, 0xA00, 0x2}},        // GETfilekey
    {16, {0x11, 0x1, 0, 0x2, 0xA00, 0x2}},          // GETfileptr
    {17, {0x11, 0x101, 0, 0x2, 0xA00, 0x2}},        // GETkeyptr
    {18, {0x1, 0x1, 0, 0x800, 0, 0}},               // HOLDfile
    {19, {0x1, 0x1, 0, 0x800, 0, 0}},               // HOLDfilesec
    {20, {0x1, 0x1, 0x10, 0x90, 0, 0}},             // LOCKfile
    {21, {0x1, 0x1, 0x10, 0x90, 0, 0}},             // LOCKfilesec
    {22, {0x1, 0x1, 0x4, 0x4, 0, 0}},               // LOGOUT
    {24, {0x15, 0x21, 0, 0x2, 0xA00, 0x2022}},      // NEXT
    {25, {0x1, 0, 0x1, 0x1, 0, 0}},                 // OPEN
    {26, {0x1, 0xC0, 0x4, 0, 0x22, 0x2022}},        // PACK
    {27, {0, 0x3, 0, 0, 0, 0}},                     // POINTERfile
    {28, {0, 0x103, 0, 0, 0, 0}},                   // POINTERkey
    {29, {0x1, 0x1, 0, 0, 0x8, 0}},                 // FLUSH
    {30, {0x11, 0x43, 0, 0, 0x1400, 0}},            // PUT
    {31, {0x15, 0x21, 0, 0x2, 0xA00, 0x2022}},      // PREVIOUS
    {32, {0, 0x1, 0, 0, 0, 0}},                     // RECORDSfile
    {33, {0, 0x101, 0, 0, 0, 0}},                   // RECORDSkey
    {34, {0x1, 0x1, 0x4, 0x100, 0, 0}},             // BUILDdynfilter
    {36, {0x1, 0x1, 0, 0, 0x1000, 0}},              // RELEASE
    {37, {0x1, 0, 0x1, 0, 0, 0}},                   // REMOVE
    {38, {0x1, 0, 0x1, 0, 0, 0}},                   // RENAME
    {40, {0x1, 0x5, 0, 0, 0x4, 0}},                 // ROLLBACK
    {41, {0x25, 0x1, 0, 0x2020, 0, 0x2020}},        // SETfile
    {42, {0x25, 0x101, 0, 0x2020, 0, 0x2020}},      // SETfilekey
    {43, {0x25, 0x1, 0, 0x2020, 0, 0x2020}},        // SETfileptr
    {44, {0x25, 0x101, 0, 0x2020, 0, 0x2020}},      // SETkey
    {45, {0x25, 0x101, 0, 0x2020, 0, 0x2020}},      // SETkeykey
    {46, {0x25, 0x101, 0, 0x2020, 0, 0x2020}},      // SETkeyptr
    {47, {0x25, 0x101, 0, 0x2020, 0, 0x2020}},      // SETkeykeyptr
    {48, {0x1, 0, 0x1, 0x1, 0, 0}},                 // SHARE
    {49, {0x15, 0x21, 0, 0, 0x2, 0x2022}},          // SKIP
    {50, {0x1, 0x11, 0x4, 0, 0x10, 0}},             // UNLOCK
    {51, {0x11, 0x1, 0, 0, 0x1400, 0}},             // ADDfilelen
    {52, {0x1, 0x1, 0, 0, 0, 0}},                   // BYTES
    {53, {0x11, 0x1, 0, 0x2, 0xA00, 0x2}},          // GETfileptrlen
    {54, {0x11, 0x41, 0, 0, 0x1400, 0x2}},          // PUTfileptr
    {55, {0x11, 0x41, 0, 0, 0x1400, 0x2}},          // PUTfileptrlen
    {56, {0x1, 0x1, 0x8, 0x8, 0, 0}},               // STREAM
    {57, {0x1, 0x101, 0, 0, 0, 0}},                 // DUPLICATEkey
    {58, {0x1, 0x1, 0, 0x200, 0, 0}},               // WATCH
    {59, {0x1, 0x41, 0, 0, 0x1400, 0}},             // APPENDlen
    {60, {0x1, 0, 0, 0, 0, 0}},                     // SEND
    {61, {0x1, 0x3, 0, 0, 0, 0}},                   // POSITIONfile
    {62, {0x1, 0x103, 0, 0, 0, 0}},                 // POSITIONkey
    {63, {0x25, 0x1, 0, 0x2020, 0, 0x2020}},        // RESETfile
    {64, {0x25, 0x101, 0, 0x2020, 0, 0x2020}},      // RESETkey
    {65, {0, 0x1, 0, 0, 0, 0}},                     // NOMEMO
    {66, {0x11, 0x1, 0, 0x2, 0xA00, 0}},            // REGETfile
    {67, {0x11, 0x101, 0, 0x2, 0xA00, 0}},          // REGETkey
    {68, {0x1, 0x1, 0, 0, 0, 0}},                   // NULL
    {69, {0x1, 0x1, 0, 0, 0, 0}},                   // SETNULL
    {70, {0x1, 0x1, 0, 0, 0, 0}},                   // SETNONULL
    {71, {0x1, 0, 0, 0, 0, 0}},                     // SET_PROPERTY
    {73, {0, 0x101, 0, 0, 0, 0}},                   // QUERY_KEY
    {75, {0x1, 0x1, 0, 0, 0, 0}},                   // BLOB_YIELD
    {76, {0x1, 0x1, 0, 0, 0, 0}},                   // BLOB_TAKE
    {77, {0, 0x3, 0, 0, 0, 0}},                     // BLOB_SIZE
    {78, {0x1, 0x1, 0, 0, 0, 0}},                   // BLOB_SET_PROP
    {79, {0x1, 0x1, 0, 0, 0, 0}},                   // BLOB_GET_PROP
    {80, {0x1, 0x1, 0, 0, 0, 0}},                   // BUFFER
    {81, {0x5, 0x1, 0, 0x20, 0, 0x20}},             // SETview
    {83, {0x5, 0x1, 0, 0x2020, 0, 0x2020}},         // RESETviewfile
    {84, {0x1, 0xC0, 0x4, 0, 0, 0x2022}},           // BUILDevent
    {85, {0x1, 0, 0, 0, 0, 0}},                     // SETPROPERTYkey
    {88, {0x1, 0, 0, 0, 0, 0}},                     // DO_PROPERTY
    {89, {0x1, 0, 0, 0, 0, 0}},                     // DOPROPERTYkey
    {90, {0x1, 0, 0, 0, 0, 0}},                     // DOPROPERTYblob
    {92, {0x1, 0x1, 0x100, 0x100, 0, 0}},           // INVIEW
    {93, {0x1, 0x1, 0, 0, 0x100, 0}},               // ENDVIEW
    {94, {0x1, 0, 0x1, 0, 0, 0}},                   // Internal94
    {95, {0, 0x1, 0, 0, 0, 0}},                     // COUNTRECORDS
    {96, {0x1, 0x3, 0, 0, 0, 0}},                   // GETNULLS
    {97, {0x1, 0x1, 0, 0, 0, 0}},                   // SETNULLS
    {108, {0x1, 0, 0, 0, 0, 0}},                    // (none)
};

using Table = std::array<StateRule, kLastOperationCode + 1>;

constexpr Table MakeTable() {
  Table table{};
  // Codes without a row keep the zero rule from the initialization above. Because kTable is
  // constexpr, a row whose code lies outside the array stops the build; of two rows with the same
  // code, the later one wins silently.
  for (const Row& row : kRows) table[static_cast<size_t>(row.code)] = row.rule;
  return table;
}

constexpr Table kTable = MakeTable();
constexpr StateRule kNoRule{};

// Asked only when no required bit is missing, and a yes does not end the check: CLOSE passes here
// during a build but still gives 56 in a transaction.
bool MayRunDuringBuild(int32_t code) {
  return code == kOpCLOSE || code == kOpNAME || code == kOpGET_PROPERTY ||
         code == kOpBUILDevent || code == kOpGETPROPERTYkey;
}

bool TakesPosition(int32_t code) {
  return code == kOpRESETfile || code == kOpRESETkey || code == kOpREGETfile ||
         code == kOpREGETkey;
}

// Only spaces count as blank. An empty text is blank too, because the search finds nothing in it.
bool IsBlank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// Which error a missing required bit gives (step 5 of the check, state_rules.h).
int32_t MissingResult(uint32_t missing, uint32_t state) {
  if (missing & kStateOpen) return kFileNotOpen;
  if (missing & kStateIndexBuilt) return kKeyFileMustBeRebuilt;
  // Reached when the operation does not itself require an open file. BUILDfile requires 0xC0,
  // which a closed file with state 0 lacks entirely, and still goes ahead.
  if ((state & kStateOpen) == 0) return kNoError;  // allowed on a closed file
  // The order decides which error wins when several bits are missing. PUT requires 0x43; on a file
  // opened read-only (0x1) it lacks 0x42 and gives 33 for the record, not 5 for the access.
  if (missing & (kStateCurrentRecord | kStateInSequence)) return kRecordNotAvailable;
  if (missing & kStateExclusive) return kExclusiveAccessRequired;
  if (missing & kStateWriteAccess) return kAccessDenied;
  // What is left is a missing transaction for COMMIT or ROLLBACK and a missing lock for UNLOCK:
  // there is nothing to end, so this is no error.
  return kOperationSkipped;
}

int32_t ForbiddenResult(uint32_t forbidden) {
  if (forbidden & kStateOpen) return kFileAlreadyOpen;
  if (forbidden & kStateInTransaction) return kLogoutAlreadyActive;
  return forbidden != 0 ? kOperationSkipped : kNoError;
}

// Turns an armed bit into the mark of the record just read, or clears the
// mark of the record before.
void MoveArmedMark(uint32_t& state, uint32_t armed, uint32_t mark) {
  // Must run before the clear column is applied, which removes the armed bit tested here. A NEXT
  // on 0x221 (WATCH armed) becomes 0x621 here and 0x423 after set and clear. The following NEXT
  // finds the mark but nothing armed, and ends at 0x23.
  if (state & armed) {
    state |= mark;
  } else if (state & mark) {
    state &= ~mark;
  }
}

}  // namespace

const StateRule& StateRuleTable::For(int32_t code) {
  if (code < 0 || code > kLastOperationCode) return kNoRule;
  return kTable[static_cast<size_t>(code)];
}

int32_t CheckState(int32_t code, const StateCheckInput& input) {
  const StateRule& rule = StateRuleTable::For(code);
  if (input.keyOfOtherInstance) return kInvalidKeyFile;
  const uint32_t s = input.state;
  // The index bit is left out because it is never tested in the file's own word. A keyed operation
  // whose key has no state word of its own therefore passes this requirement.
  uint32_t missing = rule.required & ~s & ~kStateIndexBuilt;
  // K is looked at only when the file's own bits suffice, so SETkey on a closed file with an
  // unbuilt index gives 37, not 46.
  if (missing == 0 && input.indexState != nullptr) {
    missing = kStateIndexBuilt & rule.required & ~*input.indexState;
  }
  if (missing != 0) {
    const int32_t result = MissingResult(missing, s);
    if (result != kNoError) return result;
  } else {
    if ((s & kStateBuilding) && !MayRunDuringBuild(code)) return kBuildInProgress;
    const int32_t result = ForbiddenResult(s & rule.forbidden);
    if (result != kNoError) return result;
  }
  // Comes last, so state errors win over a blank position. Callers must fill in the position for
  // these four codes, as the default empty one is refused.
  if (TakesPosition(code) && IsBlank(input.position)) return kRecordNotFound;
  return kNoError;
}

void UpdateState(int32_t code, int32_t result, uint32_t& state, uint32_t* indexState,
                 uint32_t& afterFlags) {
  // Leaves even afterFlags as it was. A code inside the range with an all-zero row does go on, and
  // has its flags cleared.
  if (code < 1 || code > kLastOperationCode) return;
  const StateRule& rule = StateRuleTable::For(code);
  afterFlags = 0;
  // A skipped operation comes this way too, since -1 is not kNoError. The rows that can be skipped
  // have an empty clear-on-failure column, so it loses just the WATCH bits.
  if (result != kNoError) {
    uint32_t cleared = rule.clearOnFailure;
    // Keeps the sequence so that a NEXT stopped by another user's hold can be tried again. The
    // mask 0x2022 becomes 0x2002, so the shadow bit still goes.
    if (result == kRecordAlreadyHeld) cleared &= ~kStateInSequence;
    state &= ~cleared;
    state &= ~(kStateWatchArmed | kStateWatched);
    return;
  }
  if (rule.clear & kStateWatchArmed) MoveArmedMark(state, kStateWatchArmed, kStateWatched);
  // Closing drops the whole word, not just the bits in the row, so no lock, sequence or armed bit
  // reaches the next OPEN.
  if ((rule.clear & kStateOpen) && (state & kStateOpen)) state = 0;
  if (rule.clear & kStateHoldArmed) MoveArmedMark(state, kStateHoldArmed, kStateHeld);
  // Read rows clear the armed bits 0xA00 but not the marks 0x1400, so a mark moved just above
  // survives this step. The index bit goes to K alone, below.
  state |= rule.set & ~kStateIndexBuilt;
  state &= ~(rule.clear & ~kStateIndexBuilt);
  if (indexState != nullptr) {
    *indexState |= rule.set & kStateIndexBuilt;
    *indexState &= ~(rule.clear & kStateIndexBuilt);
  }
  afterFlags = rule.after;
}

}  // namespace kv::filesvc
