// Character sets of the program and of the operating system.
//
// The program's character set is Windows-1252 ("ANSI"); the operating system's
// OEM character set is code page 437. This header provides:
//
//  - conversion between the two, one byte at a time or over a buffer. Both
//    directions are total functions on 0..255: a character without a
//    counterpart in the other set is replaced by its best fit there (the
//    letter without its accent, the nearest-looking ASCII character, or '?'
//    when nothing comes near), as the desktop system's conversion does. The
//    conversion is therefore lossy for such characters. Control characters
//    (0x00-0x1F, 0x7F) map to themselves, and no other character ever maps to
//    a control character, so a conversion never creates a line end or a
//    Ctrl-Z inside a text;
//  - conversion between Windows-1252 and UTF-8, the encoding in which texts
//    reach the graphical back end;
//  - the operating system's character rules for Windows-1252 (comparison of
//    one-character strings, upper-case test, lower-case form), emulated with
//    fixed tables so that they never depend on a locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv::platform {

// Windows-1252 character -> code page 437 character.
uint8_t AnsiToOemChar(uint8_t c);
// Code page 437 character -> Windows-1252 character.
uint8_t OemToAnsiChar(uint8_t c);

// Convert a buffer in place.
void AnsiToOem(uint8_t* bytes, size_t length);
void OemToAnsi(uint8_t* bytes, size_t length);

// Convert a text; the result has the same length.
std::string AnsiToOem(std::string_view text);
std::string OemToAnsi(std::string_view text);

// The Unicode character of a Windows-1252 byte. The five bytes that code
// page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1
// control characters of the same number (U+0081 ...), so the function is
// total and invertible.
char32_t Windows1252ToUnicode(uint8_t c);

// The Windows-1252 byte of a Unicode character, or -1 when the code page has
// no such character.
int UnicodeToWindows1252(char32_t code_point);

// Windows-1252 text -> UTF-8. Never fails.
std::string Windows1252ToUtf8(std::string_view text);

// UTF-8 text -> Windows-1252. A character that the code page lacks becomes
// '?', and so does each byte of a malformed sequence (a stray continuation
// byte, a truncated, overlong or surrogate sequence, a value above U+10FFFF).
std::string Utf8ToWindows1252(std::string_view text);

// The operating system's comparison of the one-character strings {a} and
// {b} in Windows-1252: negative, 0 or positive. The order is linguistic:
//   1. ignorable characters (the control characters 0x00-0x1F and 0x7F, the
//      undefined bytes 0x81 0x8D 0x8F 0x90 0x9D and the soft hyphen 0xAD)
//      all compare equal to each other and before everything else;
//   2. blanks, punctuation and symbols, in a fixed order (blank, no-break
//      space, dashes, punctuation, quotes, brackets, other signs,
//      mathematical signs, currency signs);
//   3. digits, each followed by its superscript and the fractions that start
//      with it (1 ¹ ¼ ½ 2 ² 3 ³ ¾ 4 ...);
//   4. letters in alphabetical order; each base letter is followed by its
//      accented forms, and for the same form lower case comes before upper
//      case (a A ª á Á à À â Â å Å ä Ä ã Ã æ Æ b B ...); ß follows s and
//      œ Œ follow the o forms, æ Æ the a forms; þ Þ come after z, then µ.
// Apart from the ignorable group, no two different characters compare equal.
int SystemCompareChars(uint8_t a, uint8_t b);

// Whether the operating system calls a Windows-1252 character an upper-case
// letter: A-Z, Š Œ Ž Ÿ and À-Þ except ×.
bool SystemIsUpper(uint8_t c);

// The operating system's lower-case form of a Windows-1252 character; a
// character that is not an upper-case letter is returned unchanged.
uint8_t SystemToLower(uint8_t c);

}  // namespace kv::platform
