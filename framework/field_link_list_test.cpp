/*
 * Exercises both link lists on small fields whose bytes the tests own. Each test builds fields,
 * links them by reference, runs the copies or comparisons and reads the results back through the
 * fields, so changes made to a field after `AddPair` are seen by the list.
 */
#include "framework/field_link_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kv::framework {
namespace {

// A field over bytes the test owns.
struct TestField {
  // `ref` points into `bytes`, so a copied TestField would still refer to the original's storage.
  // Empty text leaves the field in its blank state.
  explicit TestField(uint8_t type, uint32_t size, const char* text = "")
      : bytes(size, 0) {
    ref.data = bytes.data();
    ref.type = type;
    ref.size = size;
    ref.Clear(filesvc::ClearValue::kBlank);
    if (*text != '\0') ref.SetText(text);
  }
  std::vector<uint8_t> bytes;
  FieldRef ref;
};

constexpr uint8_t kString = 18;
constexpr uint8_t kLong = 6;
constexpr uint8_t kCString = 19;

TEST(FieldLinkListTest, AnEmptyListAnswersOneAndChangesNothing) {
  BufferedFieldLinks links;
  EXPECT_EQ(links.SidesEqual(), 1);
  EXPECT_EQ(links.LeftMatchesBuffer(1), 1);
  EXPECT_EQ(links.RightMatchesBuffer(0), 1);
  links.LeftIntoRight();
  links.ClearRightSide();
  links.BufferIntoLeft();
  EXPECT_EQ(links.PairCount(), 0u);
}

TEST(FieldLinkListTest, CopiesAndClearsGoPairByPair) {
  TestField left1(kString, 4, "AB"), right1(kString, 4, "XY");
  TestField left2(kLong, 4), right2(kLong, 4);
  left2.ref.SetNumber(17);
  right2.ref.SetNumber(3);
  FieldLinkList links;
  links.AddPair(left1.ref, right1.ref);
  links.AddPair(left2.ref, right2.ref);
  EXPECT_EQ(links.SidesEqual(), 0);
  links.LeftIntoRight();
  EXPECT_EQ(right1.ref.Text(), "AB");
  EXPECT_EQ(right2.ref.Number(), 17);
  EXPECT_EQ(links.SidesEqual(), 1);
  links.ClearRightSide();
  // Compares raw bytes because `Text()` strips trailing blanks and could not show that the field
  // was filled with four of them.
  EXPECT_EQ(std::string(right1.bytes.begin(), right1.bytes.end()), "    ");
  EXPECT_EQ(right2.ref.Number(), 0);
  right1.ref.SetText("QQ");
  links.RightIntoLeft();
  EXPECT_EQ(left1.ref.Text(), "QQ");
  EXPECT_EQ(left2.ref.Number(), 0);
}

TEST(FieldLinkListTest, TheBufferRemembersTheLeftValuesUntilTheyAreNeededAgain) {
  TestField left(kString, 2, "EU"), right(kString, 2, "");
  BufferedFieldLinks links;
  links.AddPair(left.ref, right.ref);
  links.LeftIntoBuffer();
  left.ref.SetText("EX");
  // The left field now holds "EX" while the buffer still holds "EU".
  EXPECT_EQ(links.LeftMatchesBuffer(1), 0);
  links.BufferIntoRight();
  EXPECT_EQ(right.ref.Text(), "EU");
  EXPECT_EQ(links.RightMatchesBuffer(1), 1);
  links.BufferIntoLeft();
  EXPECT_EQ(left.ref.Text(), "EU");
  links.Kill();
  EXPECT_EQ(links.PairCount(), 0u);
  // With the queue gone there is no pair left to differ, so the answer is 1.
  EXPECT_EQ(links.LeftMatchesBuffer(1), 1);
}

TEST(FieldLinkListTest, ALowerCaseLeftMatchesAnUpperCaseBufferOnlyWithoutRegardToCase) {
  TestField left(kString, 4, "AK"), right(kString, 4);
  BufferedFieldLinks links;
  links.AddPair(left.ref, right.ref);
  links.LeftIntoBuffer();
  left.ref.SetText("ak");
  // Both sides become "AK" in upper case here; the exact check below compares "ak" with "AK".
  EXPECT_EQ(links.LeftMatchesBuffer(0), 1);
  EXPECT_EQ(links.LeftMatchesBuffer(1), 0);
}

// Fields of different types meet through numbers or their text forms, and
// a text never runs past its field.
TEST(FieldLinkListTest, ValuesOfDifferentTypesMeetByNumberOrText) {
  struct Case {
    uint8_t left_type;
    uint32_t left_size;
    const char* left_text;
    uint8_t right_type;
    uint32_t right_size;
    const char* right_after;
  };
  // Long to string writes the digits; string to long parses them. "ABCDEF" fills three bytes of
  // the plain string, while the four-byte kCString field keeps three characters and a closing
  // zero. For -5 both sides are numeric, so the value is clamped to 0 instead of passing through
  // text.
  const Case cases[] = {
      {kLong, 4, "42", kString, 5, "42"},
      {kString, 3, "7", kLong, 4, "7"},
      {kString, 6, "ABCDEF", kString, 3, "ABC"},
      {kString, 6, "ABCDEF", kCString, 4, "ABC"},
      {kLong, 4, "-5", 1, 1, "0"},  // a BYTE holds no negative number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left_text);
    TestField left(c.left_type, c.left_size, c.left_text), right(c.right_type, c.right_size);
    FieldLinkList links;
    links.AddPair(left.ref, right.ref);
    links.LeftIntoRight();
    EXPECT_EQ(right.ref.Text(), c.right_after);
  }
}

}  // namespace
}  // namespace kv::framework
