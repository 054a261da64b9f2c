// The environment file: a small text file next to the program, named like the
// program file with the extension ".ENV", that sets the collation and case
// tables, message overrides and a few settings of the window runtime.
//
// InitCollation reads it once per process into the process-wide
// CollationTables (under the tables' lock) and MessageOverrides; later calls
// do nothing. A missing file changes nothing. Keys are matched without regard
// to case; an unknown key or a malformed value is ignored and leaves
// everything as it was; nothing is ever reported.
//
// Keys and their effect:
//   MRVCHARSET        "OEM": later values are in the OEM character set and are
//                     converted (MRVCOLSEQ excepted); anything else switches back.
//   MRVCOLSEQ         "WINDOWS", a collation sequence, or empty (identity).
//   MRVCASE           "WINDOWS", an upper-case and a lower-case list, or empty
//                     (initial case and class tables). Only the characters
//                     128-255 are ever paired; lists that are missing or of
//                     different lengths take the system's case rules.
//   MRVDIGRAPH        groups of three characters: up to 16 digraphs.
//   MRVMSGnnn         message override for code nnn.
//   MRVBUTTON         message-box button captions, overrides 32512, 32513, ...
//   MRVMONTH, MRVMON, MRVAMPM, MRVLFN, MRVSYSTEMCHARSET, MRVLAYOUT
//                     kept in EnvironmentSettings for the window runtime.
// An empty MRVMSG value or MRVBUTTON caption sets no override. Keyword
// values ("OEM", "WINDOWS", "on", "RTL") are matched without regard to case.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filesvc/environment/collation_tables.h"

namespace kv::filesvc {

// Message-override number of the first message-box button caption.
constexpr int kFirstButtonOverride = 32512;

// The settings that only the window runtime and its date and time pictures
// use. A member that the file did not set is empty.
struct EnvironmentSettings {
  std::vector<std::string> monthNames;          // MRVMONTH: <= 12, each <= 12 chars
  std::vector<std::string> monthAbbreviations;  // MRVMON: <= 12, each <= 3 chars
  std::optional<std::string> amText;            // MRVAMPM: <= 2 chars
  std::optional<std::string> pmText;            // MRVAMPM: <= 2 chars
  std::optional<bool> longFileNames;            // MRVLFN: "on"
  std::optional<std::string> systemCharset;     // MRVSYSTEMCHARSET
  std::optional<bool> rightToLeft;              // MRVLAYOUT: "RTL"
};

// Reads the environment file next to the program into the process-wide
// tables, message overrides and settings; only the first call does anything.
void InitCollation();

// The settings read by InitCollation (all empty before, or without a file).
EnvironmentSettings GetEnvironmentSettings();

// The environment file's path: the program's path with its extension
// replaced by ".ENV". Nothing when the program's path is unknown.
std::optional<std::string> EnvironmentFilePath();

// Applies an environment file's text to `tables` and `settings`; message
// overrides go to MessageOverrides. The OEM collation is first set equal to
// the collation, as at the start of every reading.
void ApplyEnvironmentText(std::string_view text, CollationTables& tables,
                          EnvironmentSettings& settings);

// The same for the file at `path`. Returns false, changing nothing, when the
// file cannot be opened.
bool ApplyEnvironmentFile(const std::string& path, CollationTables& tables,
                          EnvironmentSettings& settings);

// The sequence that MRVCOLSEQ=WINDOWS stands for: character 0, then 1 to 254
// in the system's order of one-character strings (characters that compare
// equal keep their code order). 255 characters.
std::string SystemCollationSequence();

// Applies a collation sequence to one weight table: duplicates are dropped,
// keeping the first. 222 characters without duplicates rebuild the table
// whole (the first 95 get the weights 32-126, the next 127 get 128-254);
// otherwise the codes of the characters in the sequence, in ascending order,
// are handed out to them in the sequence's order. Every other character
// weighs its own code.
void ApplyCollationSequence(std::string_view sequence, std::array<uint8_t, 256>& table);

}  // namespace kv::filesvc
