/*
 * Keeps the process-wide character tables and turns strings into keys or comparison results
 * through them. Writers take the lock and hand a full block to Publish, which swaps one atomic
 * pointer; readers load that pointer through Current and work on the block it names. Each text
 * operation loads it once per call, so a whole text is handled under one set of tables. Keys and
 * comparisons share the digraph expansion of ExpandingReader, while ToKeyForm works on the tables
 * its caller passes instead of the current ones.
 */
#include "filesvc/environment/collation_tables.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/charset.h"

namespace kv::filesvc {

namespace {

constexpr CollationTables MakeInitialTables() {
  CollationTables t{};
  for (int c = 0; c < 256; ++c) {
    t.collation[c] = static_cast<uint8_t>(c);
    t.oemCollation[c] = static_cast<uint8_t>(c);
  }
  for (int c = 'A'; c <= 'Z'; ++c) {
    t.caseTable[c] = static_cast<uint8_t>(c - 'A' + 'a');
    t.caseTable[c - 'A' + 'a'] = static_cast<uint8_t>(c);
    t.classTable[c] = kClassUpper;
    t.classTable[c - 'A' + 'a'] = kClassLower;
  }
  for (int c = '0'; c <= '9'; ++c) t.classTable[c] = kClassDigit;
  return t;
}

constinit const CollationTables kInitialTables = MakeInitialTables();

// The current tables. A published copy is never changed or freed, so a
// reader may use the pointer it loaded for as long as it likes; every copy
// ever published stays in Copies(), which also lets an identical block be
// published again without growing the list.
constinit std::atomic<const CollationTables*> g_current{&kInitialTables};

std::mutex& TablesMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::vector<std::unique_ptr<const CollationTables>>& Copies() {
  static auto* copies = new std::vector<std::unique_ptr<const CollationTables>>;
  return *copies;
}

bool SameTables(const CollationTables& a, const CollationTables& b) {
  return std::memcmp(&a, &b, sizeof(CollationTables)) == 0;
}

// Requires TablesMutex().
void Publish(const CollationTables& tables) {
  const CollationTables* current = g_current.load(std::memory_order_relaxed);
  if (SameTables(*current, tables)) return;
  const CollationTables* chosen = nullptr;
  if (SameTables(kInitialTables, tables)) chosen = &kInitialTables;
  for (const auto& copy : Copies()) {
    if (chosen == nullptr && SameTables(*copy, tables)) chosen = copy.get();
  }
  if (chosen == nullptr) {
    // The list holds pointers, so growing it moves none of the blocks that readers may be using.
    Copies().push_back(std::make_unique<const CollationTables>(tables));
    chosen = Copies().back().get();
  }
  // Pairs with the acquire load in Current(): a reader that sees the new pointer also sees the
  // filled block behind it.
  g_current.store(chosen, std::memory_order_release);
}

const CollationTables& Current() {
  return *g_current.load(std::memory_order_acquire);
}

// The digraph entry for `c`, or nullptr.
const Digraph* FindDigraph(const std::array<Digraph, kMaxDigraphs>& digraphs,
                           uint8_t c) {
  for (const Digraph& d : digraphs) {
    if (d[0] == 0) return nullptr;
    if (d[0] == c) return &d;
  }
  return nullptr;
}

// Reads a text character by character with digraph characters expanded into
// their two replacement characters.
class ExpandingReader {
 public:
  // Keeps a pointer and a reference and copies nothing: the text and the digraph list must outlive
  // the reader, and the text must not change while it is being read.
  ExpandingReader(const uint8_t* text, size_t length,
                  const std::array<Digraph, kMaxDigraphs>& digraphs)
      : text_(text), length_(length), digraphs_(digraphs) {}

  // Stores the next character in *c; false when the text has ended.
  bool Next(uint8_t* c) {
    if (pending_ >= 0) {
      *c = static_cast<uint8_t>(pending_);
      pending_ = -1;
      return true;
    }
    if (pos_ >= length_) return false;
    const uint8_t source = text_[pos_++];
    const Digraph* d = FindDigraph(digraphs_, source);
    if (d == nullptr) {
      *c = source;
    } else {
      *c = (*d)[1];
      pending_ = (*d)[2];
    }
    return true;
  }

 private:
  const uint8_t* text_;
  size_t length_;
  const std::array<Digraph, kMaxDigraphs>& digraphs_;
  size_t pos_ = 0;
  // The second replacement character still to be delivered. -1 means none, which needs an int
  // because any byte value, 0 included, can be a replacement.
  int pending_ = -1;
};

const uint8_t* Bytes(const char* text) {
  return reinterpret_cast<const uint8_t*>(text);
}

// Both the class bit and a nonzero counterpart are required, so a character marked as a letter but
// lacking a counterpart comes back unchanged instead of turning into 0.
uint8_t UpperOf(const CollationTables& t, uint8_t c) {
  return (t.classTable[c] & kClassLower) && t.caseTable[c] != 0 ? t.caseTable[c] : c;
}

uint8_t LowerOf(const CollationTables& t, uint8_t c) {
  return (t.classTable[c] & kClassUpper) && t.caseTable[c] != 0 ? t.caseTable[c] : c;
}

int WeightDifference(const CollationTables& t, uint8_t a, uint8_t b) {
  return static_cast<int>(t.collation[a]) - static_cast<int>(t.collation[b]);
}

// Compares the remainders of two blank-padded texts with digraphs expanded;
// 0 when they expand to the same weights.
int CompareExpanded(const CollationTables& t, const uint8_t* a, size_t length_a,
                    const uint8_t* b, size_t length_b) {
  ExpandingReader ra(a, length_a, t.digraphs);
  ExpandingReader rb(b, length_b, t.digraphs);
  for (;;) {
    uint8_t ca = ' ';
    uint8_t cb = ' ';
    const bool more_a = ra.Next(&ca);
    const bool more_b = rb.Next(&cb);
    if (!more_a && !more_b) return 0;
    const int d = WeightDifference(t, more_a ? ca : ' ', more_b ? cb : ' ');
    if (d != 0) return d;
  }
}

// CompareTextNoCase and CompareTextExact.
int CompareTerminated(const char* a, const char* b, bool fold_case) {
  const CollationTables& t = Current();
  ExpandingReader ra(Bytes(a), std::strlen(a), t.digraphs);
  ExpandingReader rb(Bytes(b), std::strlen(b), t.digraphs);
  for (;;) {
    uint8_t ca = 0;
    uint8_t cb = 0;
    const bool more_a = ra.Next(&ca);
    const bool more_b = rb.Next(&cb);
    if (!more_a && !more_b) return 0;
    // Case is folded after the expansion, so the replacement characters are folded too: a ß that
    // expands to s s then matches S S.
    if (fold_case) {
      ca = UpperOf(t, ca);
      cb = UpperOf(t, cb);
    }
    // A text that ends first goes on with character 0, weighed through the table like any other.
    // With the initial tables "ab" against "ab " gives 0 - 32 = -32.
    const int d = WeightDifference(t, more_a ? ca : 0, more_b ? cb : 0);
    if (d != 0) return d;
  }
}

size_t TextLength(const char* text, ptrdiff_t length) {
  return length < 0 ? std::strlen(text) : static_cast<size_t>(length);
}

}  // namespace

CollationTables InitialCollationTables() { return kInitialTables; }

bool HasDigraphs(const std::array<Digraph, kMaxDigraphs>& digraphs) {
  return digraphs[0][0] != 0;
}

void GetCollationTables(CollationTables* dest) {
  std::lock_guard<std::mutex> lock(TablesMutex());
  *dest = Current();
}

void SetCollationTables(const CollationTables& source) {
  std::lock_guard<std::mutex> lock(TablesMutex());
  Publish(source);
}

// The callback runs with the lock held and the mutex is not recursive, so it must not call
// GetCollationTables, SetCollationTables or this function. The character functions take no lock
// and still see the old tables. If the callback throws, nothing is published.
void UpdateCollationTables(const std::function<void(CollationTables&)>& change) {
  std::lock_guard<std::mutex> lock(TablesMutex());
  CollationTables copy = Current();
  change(copy);
  Publish(copy);
}

void ToKeyForm(uint8_t* part, size_t length, const CollationTables& tables,
               bool nocase, bool oem) {
  if (!oem && !HasDigraphs(tables.digraphs)) {
    // The usual form in one pass, each character folded and then weighed;
    // the folding selects rather than branches, as texts mix cases.
    for (size_t i = 0; i < length; ++i) {
      const uint8_t c = part[i];
      const uint8_t other = tables.caseTable[c];
      const bool fold = nocase & ((tables.classTable[c] & kClassUpper) != 0) & (other != 0);
      part[i] = tables.collation[fold ? other : c];
    }
    return;
  }
  // Folding has to precede the expansion: a digraph listed for the lower-case letter alone then
  // applies to the upper-case one as well.
  if (nocase) {
    for (size_t i = 0; i < length; ++i) part[i] = LowerOf(tables, part[i]);
  }
  if (HasDigraphs(tables.digraphs)) {
    // The expansion can write two characters for one read, so reading from the part itself would
    // meet bytes already overwritten. The reader cannot run dry, since each source character
    // yields at least one result.
    const std::vector<uint8_t> source(part, part + length);
    ExpandingReader reader(source.data(), source.size(), tables.digraphs);
    for (size_t i = 0; i < length; ++i) reader.Next(&part[i]);
  }
  // The digraphs were expanded as ANSI characters above, so oemDigraphs plays no part. The
  // conversion must come before the weighing, because oemCollation is indexed by OEM characters.
  if (oem) {
    platform::AnsiToOem(part, length);
    for (size_t i = 0; i < length; ++i) part[i] = tables.oemCollation[part[i]];
  } else {
    for (size_t i = 0; i < length; ++i) part[i] = tables.collation[part[i]];
  }
}

int CompareText(const char* a, size_t length_a, const char* b, size_t length_b) {
  const CollationTables& t = Current();
  const size_t n = std::max(length_a, length_b);
  const auto at = [](const char* s, size_t length, size_t i) {
    return i < length ? static_cast<uint8_t>(s[i]) : uint8_t{' '};
  };
  size_t i = 0;
  while (i < n && at(a, length_a, i) == at(b, length_b, i)) ++i;
  if (i == n) return 0;
  if (!HasDigraphs(t.digraphs)) {
    // Two different characters may share a weight; the texts then order by
    // the next position whose weights differ, as their keys do.
    for (; i < n; ++i) {
      const int d = WeightDifference(t, at(a, length_a, i), at(b, length_b, i));
      if (d != 0) return d;
    }
    return 0;
  }
  const int w = WeightDifference(t, at(a, length_a, i), at(b, length_b, i));
  // Past its own end a text has nothing left to expand, and the pointer passed below then stands
  // at that end. For "Maß" against "Mass", with ß expanding to s s, i is 2 and both rests expand
  // to s s, so d is 0 and w decides; with identity weights it is 223 - 115 = 108.
  const size_t rest_a = i < length_a ? length_a - i : 0;
  const size_t rest_b = i < length_b ? length_b - i : 0;
  const int d = CompareExpanded(t, Bytes(a) + (length_a - rest_a), rest_a,
                                Bytes(b) + (length_b - rest_b), rest_b);
  return d != 0 ? d : w;
}

int CompareTextNoCase(const char* a, const char* b) {
  return CompareTerminated(a, b, true);
}

int CompareTextExact(const char* a, const char* b) {
  return CompareTerminated(a, b, false);
}

void ToUpperText(char* text, ptrdiff_t length) {
  const CollationTables& t = Current();
  const size_t n = TextLength(text, length);
  for (size_t i = 0; i < n; ++i) {
    text[i] = static_cast<char>(UpperOf(t, static_cast<uint8_t>(text[i])));
  }
}

void ToLowerText(char* text, ptrdiff_t length) {
  const CollationTables& t = Current();
  const size_t n = TextLength(text, length);
  for (size_t i = 0; i < n; ++i) {
    text[i] = static_cast<char>(LowerOf(t, static_cast<uint8_t>(text[i])));
  }
}

uint8_t ToUpperChar(uint8_t c) { return UpperOf(Current(), c); }

uint8_t ToLowerChar(uint8_t c) { return LowerOf(Current(), c); }

bool IsUpperChar(uint8_t c) { return (Current().classTable[c] & kClassUpper) != 0; }

// Asks the case table, not the classes: a character with the upper-case bit but a counterpart of 0
// passes IsUpperChar and fails here.
bool IsAlphaChar(uint8_t c) { return Current().caseTable[c] != 0; }

bool IsAlphaNumChar(uint8_t c) {
  return (Current().classTable[c] & (kClassUpper | kClassLower | kClassDigit)) != 0;
}

}  // namespace kv::filesvc
