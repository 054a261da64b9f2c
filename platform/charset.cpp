#include "platform/charset.h"

#include <array>
#include <initializer_list>

namespace kv::platform {

namespace {

// ---------------------------------------------------------------------------
// The two code pages as Unicode. Bytes below 0x80 are ASCII in both.

// Windows-1252 0x80-0x9F; 0xA0-0xFF equal U+00A0-U+00FF. The undefined bytes
// stand for the C1 control of the same number.
constexpr char16_t kAnsiC1[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

// Code page 437 0x80-0xFF.
constexpr char16_t kOemHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

constexpr char32_t AnsiUnicode(int c) {
  if (c >= 0x80 && c < 0xA0) return kAnsiC1[c - 0x80];
  return static_cast<char32_t>(c);
}

constexpr char32_t OemUnicode(int c) {
  return c < 0x80 ? static_cast<char32_t>(c) : kOemHigh[c - 0x80];
}

// ---------------------------------------------------------------------------
// Best-fit replacements for the characters that have no counterpart in the
// other code page: the letter without its accent, else the nearest-looking
// character, else '?'.

struct Fit {
  uint8_t from;
  uint8_t to;
};

// Windows-1252 -> code page 437.
constexpr Fit kAnsiToOemFit[] = {
    {0x80, 'E'},  {0x81, '?'},  {0x82, ','},  {0x84, '"'},  {0x85, '.'},
    {0x86, '+'},  {0x87, '+'},  {0x88, '^'},  {0x89, '%'},  {0x8A, 'S'},
    {0x8B, '<'},  {0x8C, 'O'},  {0x8D, '?'},  {0x8E, 'Z'},  {0x8F, '?'},
    {0x90, '?'},  {0x91, '\''}, {0x92, '\''}, {0x93, '"'},  {0x94, '"'},
    {0x95, 0xF9}, {0x96, '-'},  {0x97, '-'},  {0x98, '~'},  {0x99, 'T'},
    {0x9A, 's'},  {0x9B, '>'},  {0x9C, 'o'},  {0x9D, '?'},  {0x9E, 'z'},
    {0x9F, 'Y'},  {0xA4, '?'},  {0xA6, '|'},  {0xA7, '?'},  {0xA8, '"'},
    {0xA9, 'c'},  {0xAD, '-'},  {0xAE, 'R'},  {0xAF, '-'},  {0xB3, '3'},
    {0xB4, '\''}, {0xB6, '?'},  {0xB8, ','},  {0xB9, '1'},  {0xBE, '?'},
    {0xC0, 'A'},  {0xC1, 'A'},  {0xC2, 'A'},  {0xC3, 'A'},  {0xC8, 'E'},
    {0xCA, 'E'},  {0xCB, 'E'},  {0xCC, 'I'},  {0xCD, 'I'},  {0xCE, 'I'},
    {0xCF, 'I'},  {0xD0, 'D'},  {0xD2, 'O'},  {0xD3, 'O'},  {0xD4, 'O'},
    {0xD5, 'O'},  {0xD7, 'x'},  {0xD8, 'O'},  {0xD9, 'U'},  {0xDA, 'U'},
    {0xDB, 'U'},  {0xDD, 'Y'},  {0xDE, '?'},  {0xE3, 'a'},  {0xF0, 'd'},
    {0xF5, 'o'},  {0xF8, 'o'},  {0xFD, 'y'},  {0xFE, '?'},
};

// Code page 437 -> Windows-1252. Box drawing becomes '|', '-', '=' or '+',
// Greek letters their Latin look-alikes, shades and blocks '?'.
constexpr Fit kOemToAnsiFit[] = {
    {0x9E, 'P'},  {0xA9, 0xAC}, {0xB0, '?'},  {0xB1, '?'},  {0xB2, '?'},
    {0xB3, '|'},  {0xB4, '+'},  {0xB5, '+'},  {0xB6, '+'},  {0xB7, '+'},
    {0xB8, '+'},  {0xB9, '+'},  {0xBA, '|'},  {0xBB, '+'},  {0xBC, '+'},
    {0xBD, '+'},  {0xBE, '+'},  {0xBF, '+'},  {0xC0, '+'},  {0xC1, '+'},
    {0xC2, '+'},  {0xC3, '+'},  {0xC4, '-'},  {0xC5, '+'},  {0xC6, '+'},
    {0xC7, '+'},  {0xC8, '+'},  {0xC9, '+'},  {0xCA, '+'},  {0xCB, '+'},
    {0xCC, '+'},  {0xCD, '='},  {0xCE, '+'},  {0xCF, '+'},  {0xD0, '+'},
    {0xD1, '+'},  {0xD2, '+'},  {0xD3, '+'},  {0xD4, '+'},  {0xD5, '+'},
    {0xD6, '+'},  {0xD7, '+'},  {0xD8, '+'},  {0xD9, '+'},  {0xDA, '+'},
    {0xDB, '?'},  {0xDC, '?'},  {0xDD, '?'},  {0xDE, '?'},  {0xDF, '?'},
    {0xE0, 'a'},  {0xE2, 'G'},  {0xE3, 'p'},  {0xE4, 'S'},  {0xE5, 's'},
    {0xE7, 't'},  {0xE8, 'F'},  {0xE9, 'T'},  {0xEA, 'O'},  {0xEB, 'd'},
    {0xEC, '8'},  {0xED, 'f'},  {0xEE, 'e'},  {0xEF, 'n'},  {0xF0, '='},
    {0xF2, '>'},  {0xF3, '<'},  {0xF4, '?'},  {0xF5, '?'},  {0xF7, '~'},
    {0xF9, 0xB7}, {0xFB, 'v'},  {0xFC, 'n'},  {0xFE, '?'},
};

constexpr bool IsControl(int c) { return c < 0x20 || c == 0x7F; }

// A conversion table built from the two Unicode tables and a best-fit list.
// `valid` is false when a character has neither an exact counterpart nor a
// best fit, when a best fit is listed for a character that has an exact
// counterpart, or when a printable character would become a control
// character; the static_asserts below keep the tables honest.
struct Conversion {
  std::array<uint8_t, 256> map{};
  bool valid = true;
};

template <size_t N>
constexpr Conversion BuildConversion(char32_t (*from)(int), char32_t (*to)(int),
                                     const Fit (&fits)[N]) {
  Conversion result;
  for (int c = 0; c < 256; ++c) {
    int exact = -1;
    for (int d = 0; d < 256 && exact < 0; ++d) {
      if (to(d) == from(c)) exact = d;
    }
    int fit = -1;
    for (const Fit& f : fits) {
      if (f.from == c) fit = f.to;
    }
    if ((exact >= 0) == (fit >= 0)) result.valid = false;
    const int mapped = exact >= 0 ? exact : fit;
    if (mapped < 0 || IsControl(mapped) != IsControl(c)) result.valid = false;
    result.map[c] = static_cast<uint8_t>(mapped < 0 ? '?' : mapped);
  }
  return result;
}

constexpr Conversion kAnsiToOem = BuildConversion(AnsiUnicode, OemUnicode, kAnsiToOemFit);
constexpr Conversion kOemToAnsi = BuildConversion(OemUnicode, AnsiUnicode, kOemToAnsiFit);
static_assert(kAnsiToOem.valid, "Windows-1252 -> 437 table incomplete or inconsistent");
static_assert(kOemToAnsi.valid, "437 -> Windows-1252 table incomplete or inconsistent");

// ---------------------------------------------------------------------------
// The emulated operating system's order of one-character strings.

// The ignorable characters: they compare equal to each other.
constexpr bool IsIgnorable(int c) {
  return IsControl(c) || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 ||
         c == 0x9D || c == 0xAD;
}

// Every character that is not ignorable, in ascending order.
constexpr uint8_t kSystemOrder[] = {
    // blanks, dashes, punctuation
    ' ', 0xA0, '_', '-', 0x96, 0x97, ',', ';', ':', '!', 0xA1, '?', 0xBF,
    '.', 0x85, 0xB7,
    // quotes
    '\'', 0x91, 0x92, 0x82, 0x8B, 0x9B, '"', 0x93, 0x94, 0x84, 0xAB, 0xBB,
    // brackets and other signs
    '(', ')', '[', ']', '{', '}', '@', '*', '/', '\\', '&', '#', '%', 0x89,
    '`', 0xB4, 0x88, '^', 0xAF, 0xA8, 0x98, 0xB8, 0x86, 0x87, 0x95, 0xA7,
    0xB6, 0xA9, 0xAE, 0x99,
    // mathematical signs
    '+', 0xB1, '<', '=', '>', 0xAC, 0xD7, 0xF7, '|', 0xA6, '~',
    // currency signs and degree
    0xA4, 0xA2, '$', 0xA3, 0xA5, 0x80, 0xB0,
    // digits
    '0', '1', 0xB9, 0xBC, 0xBD, '2', 0xB2, '3', 0xB3, 0xBE, '4', '5', '6',
    '7', '8', '9',
    // letters
    'a', 'A', 0xAA, 0xE1, 0xC1, 0xE0, 0xC0, 0xE2, 0xC2, 0xE5, 0xC5, 0xE4,
    0xC4, 0xE3, 0xC3, 0xE6, 0xC6,
    'b', 'B',
    'c', 'C', 0xE7, 0xC7,
    'd', 'D', 0xF0, 0xD0,
    'e', 'E', 0xE9, 0xC9, 0xE8, 0xC8, 0xEA, 0xCA, 0xEB, 0xCB,
    'f', 'F', 0x83,
    'g', 'G', 'h', 'H',
    'i', 'I', 0xED, 0xCD, 0xEC, 0xCC, 0xEE, 0xCE, 0xEF, 0xCF,
    'j', 'J', 'k', 'K', 'l', 'L', 'm', 'M',
    'n', 'N', 0xF1, 0xD1,
    'o', 'O', 0xBA, 0xF3, 0xD3, 0xF2, 0xD2, 0xF4, 0xD4, 0xF6, 0xD6, 0xF5,
    0xD5, 0xF8, 0xD8, 0x9C, 0x8C,
    'p', 'P', 'q', 'Q', 'r', 'R',
    's', 'S', 0x9A, 0x8A, 0xDF,
    't', 'T',
    'u', 'U', 0xFA, 0xDA, 0xF9, 0xD9, 0xFB, 0xDB, 0xFC, 0xDC,
    'v', 'V', 'w', 'W', 'x', 'X',
    'y', 'Y', 0xFD, 0xDD, 0xFF, 0x9F,
    'z', 'Z', 0x9E, 0x8E,
    0xFE, 0xDE, 0xB5,
};

// Rank of each character: 0 for the ignorable ones, otherwise 1 + its place
// in kSystemOrder. `valid` says that the order lists every character that is
// not ignorable exactly once.
struct SystemRanks {
  std::array<uint16_t, 256> rank{};
  bool valid = true;
};

constexpr SystemRanks BuildSystemRanks() {
  SystemRanks result;
  std::array<int, 256> seen{};
  uint16_t next = 1;
  for (uint8_t c : kSystemOrder) {
    if (IsIgnorable(c) || seen[c]++ != 0) result.valid = false;
    result.rank[c] = next++;
  }
  for (int c = 0; c < 256; ++c) {
    if (!IsIgnorable(c) && seen[c] != 1) result.valid = false;
  }
  return result;
}

constexpr SystemRanks kSystemRanks = BuildSystemRanks();
static_assert(kSystemRanks.valid, "system order must list each character once");

// ---------------------------------------------------------------------------
// UTF-8.

void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one UTF-8 character at text[*pos] and advances *pos. Returns -1
// for a malformed sequence, after advancing by one byte.
long DecodeUtf8(std::string_view text, size_t* pos) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(*pos);
  ++*pos;
  if (lead < 0x80) return lead;
  int extra;
  long cp;
  long minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, cp = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, cp = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return -1;
  }
  if (text.size() - *pos < static_cast<size_t>(extra)) return -1;
  for (int i = 0; i < extra; ++i) {
    const uint8_t next = byte(*pos + i);
    if ((next & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (next & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  *pos += extra;
  return cp;
}

}  // namespace

uint8_t AnsiToOemChar(uint8_t c) { return kAnsiToOem.map[c]; }

uint8_t OemToAnsiChar(uint8_t c) { return kOemToAnsi.map[c]; }

void AnsiToOem(uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) bytes[i] = kAnsiToOem.map[bytes[i]];
}

void OemToAnsi(uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) bytes[i] = kOemToAnsi.map[bytes[i]];
}

std::string AnsiToOem(std::string_view text) {
  std::string out(text);
  AnsiToOem(reinterpret_cast<uint8_t*>(out.data()), out.size());
  return out;
}

std::string OemToAnsi(std::string_view text) {
  std::string out(text);
  OemToAnsi(reinterpret_cast<uint8_t*>(out.data()), out.size());
  return out;
}

char32_t Windows1252ToUnicode(uint8_t c) { return AnsiUnicode(c); }

int UnicodeToWindows1252(char32_t code_point) {
  if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) {
    return static_cast<int>(code_point);
  }
  for (int i = 0; i < 32; ++i) {
    if (kAnsiC1[i] == code_point) return 0x80 + i;
  }
  return -1;
}

std::string Windows1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) AppendUtf8(AnsiUnicode(static_cast<uint8_t>(c)), &out);
  return out;
}

std::string Utf8ToWindows1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const long cp = DecodeUtf8(text, &pos);
    const int byte = cp < 0 ? -1 : UnicodeToWindows1252(static_cast<char32_t>(cp));
    out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
  }
  return out;
}

int SystemCompareChars(uint8_t a, uint8_t b) {
  return static_cast<int>(kSystemRanks.rank[a]) - static_cast<int>(kSystemRanks.rank[b]);
}

bool SystemIsUpper(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9F) return true;
  return c >= 0xC0 && c <= 0xDE && c != 0xD7;
}

uint8_t SystemToLower(uint8_t c) {
  if (!SystemIsUpper(c)) return c;
  if (c == 0x9F) return 0xFF;            // Ÿ -> ÿ
  if (c >= 0x8A && c <= 0x8E) return c + 0x10;  // Š Œ Ž -> š œ ž
  return c + 0x20;                       // A-Z, À-Þ
}

}  // namespace kv::platform
