/*
 * Checks three lookups by data type number (the type's name, whether a file field may have it, and
 * its fixed size in bytes), first for every number from 0 to 30 and then for numbers outside that
 * range.
 */
#include "filesvc/values/data_types.h"

#include <gtest/gtest.h>

#include <string>

namespace kv::filesvc {
namespace {

// One row of the table. fixed_size is 0 both for file field types without a fixed size, such as
// STRING, and for types that are not file fields, so it has to be read together with file_field.
struct TypeCase {
  int32_t number;
  const char* name;
  bool file_field;
  uint32_t fixed_size;
};

TEST(DataTypesTest, NamesFileFieldsAndSizes) {
  const TypeCase cases[] = {
      {0, "END", false, 0},         {1, "BYTE", true, 1},        {2, "SHORT", true, 2},
      {3, "USHORT", true, 2},       {4, "DATE", true, 4},        {5, "TIME", true, 4},
      {6, "LONG", true, 4},         {7, "ULONG", true, 4},       {8, "SREAL", true, 4},
      {9, "REAL", true, 8},         {10, "DECIMAL", true, 0},    {11, "PDECIMAL", true, 0},
      {12, "DUM1", false, 0},       {13, "BFLOAT4", true, 4},    {14, "BFLOAT8", true, 8},
      {15, "ANY", false, 0},        {16, "TEMPUFO", false, 0},   {17, "(17)", false, 0},
      {18, "STRING", true, 0},      {19, "CSTRING", true, 0},    {20, "PSTRING", true, 0},
      {21, "MEMO", true, 0},        {22, "GROUP", true, 0},      {23, "CLASS", false, 0},
      {24, "ARRAY", false, 0},      {25, "FIELD", false, 0},     {26, "QUEUE", false, 0},
      {27, "BLOB", true, 0},        {28, "STACKSTR", false, 0},  {29, "PICTURE", false, 0},
      {30, "STDNUM", false, 0},
  };
  for (const TypeCase& c : cases) {
    // The number is streamed into the failure message, since the loop would otherwise not tell
    // which row failed.
    EXPECT_STREQ(DataTypeName(c.number), c.name) << c.number;
    EXPECT_EQ(IsFileFieldType(c.number), c.file_field) << c.number;
    EXPECT_EQ(FixedTypeSize(c.number), c.fixed_size) << c.number;
  }
}

TEST(DataTypesTest, AnyOtherNumberIsUnknown) {
  // 274 and 256 + 4 would alias STRING and DATE if the number were cut to a byte.
  for (const int32_t n : {31, 32, 99, 255, 256 + 4, 274, -1, INT32_MIN}) {
    EXPECT_STREQ(DataTypeName(n), "UNKNOWN") << n;
    EXPECT_FALSE(IsFileFieldType(n)) << n;
    EXPECT_EQ(FixedTypeSize(n), 0u) << n;
  }
}

}  // namespace
}  // namespace kv::filesvc
