/*
 * Turns error codes into texts by searching a sorted constant table, with message overrides taking
 * precedence. BuiltinErrorText looks at the table alone, TextForCode asks MessageOverrides first,
 * and MessageForCode adds the handling of code 0 and the fallback for codes that neither source
 * knows. The table must stay in ascending order without duplicates, which the build enforces.
 * Nothing is posted or stored here; the overrides are the only outside state that the result
 * depends on.
 */
#include "filesvc/errors/error_codes.h"

#include <algorithm>
#include <array>
#include <utility>

#include "filesvc/errors/message_overrides.h"

namespace kv::filesvc {

namespace {

// One row of the table. BuiltinErrorText also builds one with an empty text to serve as its search
// key.
struct CodeText {
  int32_t code;
  std::string_view text;
};

// The built-in table, in ascending code order (checked below) so that a lookup
// is a binary search. Codes missing from it have no built-in text.
//
// Of the other facilities' ranges (401-412, 520-545, 601-605, 1010-1015) only
// the texts below are defined; in this system's numbering each takes the next
// number of its range in turn. The rest of those ranges falls back to
// "Unknown Error Posted : nnn" like any other code without a text.
constexpr CodeText kBuiltinTexts[] = {
    // File and driver codes.
    {2, "File Not Found"},
    {3, "Path Not Found"},
    {4, "Too Many Open Files"},
    {5, "Access Denied"},
    {7, "Memory Corrupted"},
    {8, "Insufficient Memory"},
    {15, "Bad drive"},
    {30, "Entry Not Found"},
    {32, "File Is Already Locked"},
    {33, "Record Not Available"},
    {35, "Record Not Found"},
    {36, "Invalid Data File"},
    {37, "File Not Open"},
    {38, "Invalid Key File"},
    {40, "Creates Duplicate Key"},
    {43, "Record Is Already Held"},
    {45, "Invalid Filename"},
    {46, "Key File Must Be Rebuilt"},
    {47, "Invalid Record Declaration"},
    {48, "Unable To Log Transaction"},
    {52, "File Already Open"},
    {53, "Invalid Marvane File"},
    {54, "No Create Attribute"},
    {55, "File Must Be Shared"},
    {56, "LOGOUT Already Active"},
    {57, "Invalid Memo File"},
    {63, "Exclusive Access Required"},
    {64, "Sharing Violation"},
    {65, "Unable To ROLLBACK Transaction"},
    {73, "Memo File Missing"},
    {75, "Invalid Field Type Descriptor"},
    {76, "Invalid Index String"},
    {77, "Unable To Access Index"},
    {78, "Invalid Number Of Parameters"},
    {79, "Unsupported Data Type In File"},
    {80, "Unsupported File Driver Function"},
    {81, "Unknown Error Posted"},
    {88, "Invalid Key Length"},
    {89, "Record Changed By Another Station"},
    {90, "File System Error"},
    {91, "LOGOUT Not Active"},
    {92, "BUILD In Progress"},
    {93, "BUILD Cancelled"},
    {95, "Server Not Found"},
    {96, "Remote Object Not Found"},
    {97, "Stream Error"},
    // Operating-system codes: 300 plus the system's error number.
    {301, "Invalid Function"},
    {302, "File Not Found"},
    {303, "Path Not Found"},
    {304, "Too Many Open Files"},
    {305, "Access Denied"},
    {306, "Invalid Handle"},
    {307, "Memory Corrupted"},
    {308, "Insufficient Memory"},
    {309, "Invalid Memory Block"},
    {310, "Invalid Environment"},
    {311, "Invalid Format"},
    {312, "Invalid Access"},
    {313, "Invalid Data"},
    {315, "Invalid Drive"},
    {316, "Invalid Operation For Current Directory"},
    {317, "Not Same Device"},
    {318, "No More Files"},
    {319, "Write Protect"},
    {320, "Invalid Unit"},
    {321, "Device Not Ready"},
    {322, "Invalid Command"},
    {323, "Media Checksum Failed"},
    {324, "Invalid Length"},
    {325, "Seek Location Inaccessible"},
    {326, "Not DOS Disk"},
    {327, "Sector Not Found"},
    {328, "Out Of Paper"},
    {329, "Write Fault"},
    {330, "Read Fault"},
    {331, "General Failure"},
    {332, "Sharing Violation"},
    {333, "Lock Violation"},
    {334, "Wrong Disk"},
    {335, "FCB Unavailable"},
    {336, "Sharing Buffer Exceeded"},
    {337, "Code Page Mismatched"},
    {338, "Handle EOF"},
    {339, "Handle Disk Full"},
    {350, "Not Supported "},  // the trailing blank is part of the text
    {351, "REM Not List"},
    {352, "Duplicate Name Encountered"},
    {353, "Invalid Network Path"},
    {354, "Network Busy"},
    {355, "Device Does Not Exist"},
    {356, "Too Many Commands"},
    {357, "Adapter/Hardware Failure"},
    {358, "Invalid Network Response"},
    {359, "Unexpected Network Error"},
    {360, "Invalid REM Adapter"},
    {361, "Print Queue Full"},
    {362, "No Spool Space"},
    {363, "Print Cancelled"},
    {364, "Network Name Deleted"},
    {365, "Network Access Denied"},
    {366, "Invalid Device Type"},
    {367, "Invalid Network Name"},
    {368, "Too Many Names"},
    {369, "Too Many Sessions"},
    {370, "Sharing Paused"},
    {371, "Request Not Accepted"},
    {372, "Network Redirection Paused"},
    {380, "File Already Exists"},
    {381, "Duplicate FCB"},
    {382, "Cannot Make"},
    {383, "Fail Critical Error"},
    {384, "Out Of Structures"},
    {385, "Already Assigned"},
    {386, "Invalid Password"},
    {387, "Invalid Parameter"},
    {388, "Network Write Fault"},
    {390, "System Component Not Loaded"},
    {391, "Unknown Error"},
    // Program faults (401-412).
    {401, "Stack overflow"},
    {402, "Index out of range"},
    {403, "Pure Virtual Function Called"},
    // Internal errors (501-515).
    {501, "Internal error 01"},
    {502, "Internal error 02"},
    {503, "Internal error 03"},
    {504, "Internal error 04"},
    {505, "Internal error 05"},
    {506, "Internal error 06"},
    {507, "Internal error 07"},
    {508, "Internal error 08"},
    {509, "Internal error 09"},
    {510, "Internal error 10"},
    {511, "Internal error 11"},
    {512, "Internal error 12"},
    {513, "Internal error 13"},
    {514, "Internal error 14"},
    {515, "Internal error 15"},
    // Window and report faults (520-545).
    {520, "Unable to open WINDOW"},
    {521, "Window is already open"},
    {522, "ACCEPT loop requires a window"},
    // Dynamic data exchange faults (601-605).
    {601, "Invalid DDE channel"},
    // Expression evaluator faults (1010-1015).
    {1010, "Invalid expression for EVALUATE"},
    {1011, "BIND has not been called for"},
};

// Compares codes alone, so the empty text of the search key has no influence on where lower_bound
// stops.
constexpr bool ByCode(const CodeText& a, const CodeText& b) {
  return a.code < b.code;
}

// is_sorted fails when the comparison holds for an element and the one before it, in that order.
// With <= this includes equal codes, so a second row for 35 stops the build, while ByCode would
// let it pass. A row in the wrong place fails as well, since the binary search could miss codes
// around it.
static_assert(std::is_sorted(std::begin(kBuiltinTexts), std::end(kBuiltinTexts),
                             [](const CodeText& a, const CodeText& b) {
                               return a.code <= b.code;
                             }),
              "the built-in table must be in strictly ascending code order");

// The override for a code, else its built-in text, cut to the stored length.
std::optional<std::string> TextForCode(int32_t code) {
  // The override is asked for before the table, so a code without a built-in text can still get
  // one. Find returns its own optional string here, and cutting it changes this result alone.
  if (std::optional<std::string> text = MessageOverrides::Find(code)) {
    if (text->size() > kMaxErrorTextLength) text->resize(kMaxErrorTextLength);
    return text;
  }
  // Built-in texts need no cut, as they are all far shorter than kMaxErrorTextLength. The view is
  // copied into a string so that both sources give the caller the same type.
  if (std::optional<std::string_view> text = BuiltinErrorText(code)) {
    return std::string(*text);
  }
  // An empty optional, rather than an empty string, tells MessageForCode that neither source has a
  // text and that it must build the fallback.
  return std::nullopt;
}

}  // namespace

// The returned view points at a string literal of the table, so it stays valid for the whole run
// of the program. Overrides are not consulted.
std::optional<std::string_view> BuiltinErrorText(int32_t code) {
  const CodeText key{code, {}};
  const auto* it = std::lower_bound(std::begin(kBuiltinTexts),
                                    std::end(kBuiltinTexts), key, ByCode);
  // lower_bound gives the first row whose code is not below the one sought, which need not be a
  // match: 31 stops at the row for 32, and 1012 runs past the last row. The end test must come
  // first, because the end pointer may not be dereferenced.
  if (it == std::end(kBuiltinTexts) || it->code != code) return std::nullopt;
  return it->text;
}

std::string MessageForCode(int32_t code) {
  // Replacing 0 here, before the lookup, gives the plain text of 81. Without it, 0 would reach the
  // fallback and end in " : 0".
  if (code == kNoError) code = kUnknownErrorPosted;
  if (std::optional<std::string> text = TextForCode(code)) {
    // The string sits inside the optional, so it is moved out explicitly; returning *text would
    // copy it.
    return std::move(*text);
  }

  // Looking up 81 through TextForCode, not BuiltinErrorText, is what lets an override of 81 shape
  // the fallback. Code 81 itself has a built-in text and so does not get this far. As an example,
  // 777 without an override gives "Unknown Error Posted : 777".
  std::string message = TextForCode(kUnknownErrorPosted).value_or("");
  message += " : ";
  message += std::to_string(code);
  // With the built-in text the longest result is 34 characters: 20 of text, 3 of separator and 11
  // for the lowest code. The cut matters for a long override of 81, where it can remove part or
  // all of the number.
  if (message.size() > kMaxErrorTextLength) message.resize(kMaxErrorTextLength);
  return message;
}

}  // namespace kv::filesvc
