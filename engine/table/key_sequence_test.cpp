// Sequences through the driver: where SET and RESET start, how NEXT and
// PREVIOUS move, and what happens at the ends.
#include "engine/table/key_sequence.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/testing/velmarix_test_fixture.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/operations/operation_codes.h"

namespace kv::engine {
namespace {

using namespace filesvc;
using test_support::VelmarixTest;

int32_t Boundary(FileDeclaration& file, int32_t opcode) {
  OperationArguments args;
  return FileOperation(opcode, file, args);
}

class KeySequenceTest : public VelmarixTest {
 protected:
  void SetUp() override {
    VelmarixTest::SetUp();
    CreateAndOpen(states());
    for (const char* code : {"TX", "AK", "NY"}) {
      SetState(code);
      Add(states());
      ASSERT_EQ(ErrorCode(), 0);
      records_.push_back(PointerOf());
    }
  }
  int32_t PointerOf() {
    OperationArguments args;
    return FileOperation(kOpPOINTERfile, states(), args);
  }
  std::string NextState(bool forward = true) {
    if (forward) {
      Next(states());
    } else {
      Previous(states());
    }
    return ErrorCode() == 0 ? State() : "<" + std::to_string(ErrorCode()) + ">";
  }
  std::vector<int32_t> records_;  // of TX, AK, NY
};

TEST_F(KeySequenceTest, SetFilePointerAboveEveryRecordReadsTheLast) {
  SetFilePointer(states(), records_.back() + 100);
  EXPECT_EQ(NextState(), "NY");
  SetFilePointer(states(), records_[1]);
  EXPECT_EQ(NextState(), "AK");
  EXPECT_EQ(NextState(), "NY");
}

TEST_F(KeySequenceTest, NextPastTheEndLeavesThePositionAndEofSaysSo) {
  SetKey(stateKey());
  EXPECT_EQ(Boundary(states(), kOpEOF), 0);
  EXPECT_EQ(NextState(), "AK");
  EXPECT_EQ(NextState(), "NY");
  EXPECT_EQ(NextState(), "TX");
  EXPECT_EQ(Boundary(states(), kOpEOF), 1);
  EXPECT_EQ(NextState(), "<33>");
  EXPECT_EQ(Boundary(states(), kOpEOF), 1);
  SetKey(stateKey());
  EXPECT_EQ(NextState(false), "TX");
}

TEST_F(KeySequenceTest, SetKeyKeyStartsAtTheValueOrTheNextOne) {
  SetState("ny");
  SetKeyKey(stateKey());
  EXPECT_EQ(NextState(), "NY");
  SetState("B");
  SetKeyKey(stateKey());
  EXPECT_EQ(NextState(), "NY");
  SetState("B");
  SetKeyKey(stateKey());
  EXPECT_EQ(NextState(false), "AK");
}

TEST_F(KeySequenceTest, SetKeyPointerStartsAtTheRecordThenFollowsTheKey) {
  SetKeyPointer(stateKey(), records_[2]);  // NY
  EXPECT_EQ(NextState(), "NY");
  EXPECT_EQ(NextState(), "TX");
}

TEST_F(KeySequenceTest, ResetKeyReturnsToAPosition) {
  SetState("NY");
  GetFileKey(states(), stateKey());
  const std::string position = PositionKey(stateKey());
  ASSERT_EQ(position.size(), 4u + 2u);
  ResetKey(stateKey(), position);
  EXPECT_EQ(NextState(), "NY");
  EXPECT_EQ(NextState(), "TX");
  ResetFile(states(), PositionFile(states()));
  EXPECT_EQ(NextState(false), "TX");
}

TEST_F(KeySequenceTest, SkipMovesWithoutReadingAndStopsAtTheEnd) {
  SetKey(stateKey());
  Skip(states(), 1);
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(NextState(), "NY");
  SetKey(stateKey());
  Skip(states(), 5);
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(NextState(false), "NY");  // the position is on the last entry
}

TEST_F(KeySequenceTest, ThreadsAddingToTheirOwnCopiesAllGetThrough) {
  Close(states());
  constexpr int kThreads = 4;
  constexpr int kEach = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      auto copy = OwnedDeclaration::CopyForThread(*MakeStatesDeclaration(VelmarixDriverEntry)
                                                       ->key(0)
                                                       ->file);
      Open(copy->file(), test_support::kReadWriteDenyNone);
      EXPECT_EQ(ErrorCode(), 0);
      for (int i = 0; i < kEach; ++i) {
        // "0A" ... "3T": codes that no other thread and no state in the file uses.
        const char code[2] = {static_cast<char>('0' + t), static_cast<char>('A' + i)};
        std::memcpy(copy->file().recordBuffer, code, 2);
        Add(copy->file());
        EXPECT_EQ(ErrorCode(), 0);
      }
      Close(copy->file());
      Destroy(copy->file(), 0);
    });
  }
  for (std::thread& t : threads) t.join();
  Open(states(), test_support::kReadWriteDenyNone);
  EXPECT_EQ(Records(states()), 3 + kThreads * kEach);
  EXPECT_EQ(RecordsKey(stateKey()), 3 + kThreads * kEach);
}

}  // namespace
}  // namespace kv::engine
