// CollationTables: the character tables that order string keys and define
// case, and the runtime's string comparisons built on them.
//
// The block is exactly 1152 bytes with no padding, in the order of its
// members; a data file stores it byte for byte (copy it in and out with
// memcpy). The process keeps one current copy. Whole-block reads and writes
// of it are serialised by one process-wide lock; the character and text
// operations below read the current copy without taking that lock, which is
// safe because a replacement publishes a new, immutable copy and never
// changes one that a reader may hold. The tables are meant to be set once, at
// start-up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>

namespace kv::filesvc {

// Bits of classTable.
enum CharClass : uint8_t {
  kClassUpper = 1,
  kClassLower = 2,
  kClassDigit = 4,
};

constexpr size_t kMaxDigraphs = 16;
constexpr size_t kCollationTablesSize = 1152;

// One digraph: a character that sorts as two. An entry whose character is 0
// ends the table.
using Digraph = std::array<uint8_t, 4>;  // character, first, second, 0

struct CollationTables {
  std::array<uint8_t, 256> collation;     // weight of each ANSI character
  std::array<uint8_t, 256> oemCollation;  // weight of each OEM character
  std::array<uint8_t, 256> caseTable;     // other-case counterpart, 0 if none
  std::array<uint8_t, 256> classTable;    // CharClass bits
  std::array<Digraph, kMaxDigraphs> digraphs;
  std::array<Digraph, kMaxDigraphs> oemDigraphs;
};

static_assert(sizeof(CollationTables) == kCollationTablesSize);
static_assert(std::is_standard_layout_v<CollationTables>);
static_assert(std::is_trivially_copyable_v<CollationTables>);

// The initial contents: identity collations, ASCII case pairs A-Z / a-z,
// classes for A-Z, a-z and 0-9, no digraphs.
CollationTables InitialCollationTables();

// Whether the table holds at least one digraph.
bool HasDigraphs(const std::array<Digraph, kMaxDigraphs>& digraphs);

// Copies the current process-wide tables out / replaces them.
void GetCollationTables(CollationTables* dest);
void SetCollationTables(const CollationTables& source);

// Runs `change` on a copy of the current tables while holding the tables'
// lock, then makes the changed copy current. Readers see the old or the new
// tables, never a mixture.
void UpdateCollationTables(const std::function<void(CollationTables&)>& change);

// Transforms a string key part in place so that keys compare bytewise in
// collation order. With `nocase`, upper-case letters become their lower-case
// counterparts first. Digraph characters expand to their two replacement
// characters (the result is cut to `length`). Without `oem` each character
// is then replaced by its collation weight; with `oem` the part is converted
// to the OEM character set and each byte replaced by its oemCollation weight.
void ToKeyForm(uint8_t* part, size_t length, const CollationTables& tables,
               bool nocase, bool oem);

// Compares two texts by the current collation: negative, 0 or positive by
// the weights at the first position where they differ (two different
// characters of equal weight do not decide). A shorter text is extended with
// blanks, so trailing blanks never matter. With digraphs, the texts are
// compared with digraph characters expanded from their first differing
// character on; texts that expand to the same weights are ordered by the
// weights of that first differing character.
int CompareText(const char* a, size_t length_a, const char* b, size_t length_b);

// Compares two null-terminated texts by the current collation with digraphs
// expanded, ignoring case (lower-case letters count as their upper-case
// counterparts).
int CompareTextNoCase(const char* a, const char* b);

// As CompareTextNoCase, but case matters.
int CompareTextExact(const char* a, const char* b);

// Convert a text in place by the current case table. A length of -1 means
// the text ends at its terminating zero.
void ToUpperText(char* text, ptrdiff_t length);
void ToLowerText(char* text, ptrdiff_t length);

// Single characters, by the current case and class tables. A letter is a
// character with a case counterpart; an alphanumeric character has any class
// bit. A character whose counterpart is 0 has none and is left unchanged.
uint8_t ToUpperChar(uint8_t c);
uint8_t ToLowerChar(uint8_t c);
bool IsUpperChar(uint8_t c);
bool IsAlphaChar(uint8_t c);
bool IsAlphaNumChar(uint8_t c);

}  // namespace kv::filesvc
