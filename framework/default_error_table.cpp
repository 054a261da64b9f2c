/*
 * Builds the default error table at compile time. The entries are written as readable rows,
 * PackedSize works out how many bytes they need, and Pack writes them into an array of exactly
 * that size, which DefaultErrorTable hands out as a view. Static assertions stop the build when
 * the number of rows differs from the published constant or a text is too long for its length
 * byte. PackedSize and Pack describe the same layout, so a change to one needs the same change in
 * the other and in the decoder.
 */
#include "framework/default_error_table.h"

#include <array>
#include <string_view>

#include "framework/error_table.h"

namespace kv::framework {

namespace {

// One row in source form. Pack writes the fields in this order: identifier, level, title, message.
struct DefaultEntry {
  // Takes two bytes in the packed table, low byte first.
  uint16_t id;
  uint8_t level;
  std::string_view title;
  // Names such as %File or %Message are part of the text and are packed as they stand, without
  // being replaced here.
  std::string_view message;
};

// Texts stand exactly as shown to the user; "|" is a line break in a box.
constexpr DefaultEntry kEntries[] = {
    {1, kLevelNotify, "Record Retrieval Error",
     "Error: (%ErrorText) attempting to access a record from the %File file.  Returning to previous window."},
    {2, kLevelNotify, "Access Denied",
     "Could not get write access to %File so trying read-only."},
    {3, kLevelUser, "Record Added",
     "This record has been added to the file. Do you want to add another record?"},
    {4, kLevelNotify, "Record Insert Error",
     "An error was experienced during the creation of a record.|File: %File|Error: %ErrorText."},
    {5, kLevelNotify, "Add New Record?",
     "Record match not found, do you wish to add a new one?"},
    {6, kLevelNotify, "File Access Error",
     "File %File could not be closed.  Error: %ErrorText."},
    {7, kLevelNotify, "Record Was Not Updated",
     "This record was changed by another station."},
    {8, kLevelNotify, "Record Was Not Updated",
     "This record was changed by another station. Those changes will now be displayed. Use the Ditto Button or Ctrl+H to recall your changes."},
    {9, kLevelNotify, "Record Retrieval Error",
     "This record was changed or deleted by another station.|Error: (%ErrorText) attempting to access a record from the %File file."},
    {10, kLevelUser, "Changes will be lost!",
     "Are you sure you want to cancel?"},
    {11, kLevelUser, "Confirm Delete",
     "Are you sure you want to delete the highlighted record?"},
    {12, kLevelFatal, "File Creation Error",
     "Error: (%ErrorText) creating %File."},
    {13, kLevelNotify, "Record was not deleted",
     "An error (%ErrorText) was experienced when deleting a record from the %File file."},
    {14, kLevelNotify, "Invalid Request",
     "This form cannot be used to delete a record"},
    {15, kLevelNotify, "Duplicate Key Error",
     "Adding this record creates a duplicate entry for the key: %Message"},
    {16, kLevelNotify, "Field contents error",
     "The value of %Field must be found in the %Message file."},
    {17, kLevelNotify, "Value Error",
     "The value of %Field must be in the list : %Message."},
    {18, kLevelNotify, "Range Error",
     "The value of %Field must be in range %Message."},
    {19, kLevelNotify, "Range Error",
     "The value of %Field must be lower than %Message."},
    {20, kLevelNotify, "Range Error",
     "The value of %Field must be higher than %Message."},
    {21, kLevelNotify, "File Load Error",
     "%File File Load Error.  Error: %ErrorText."},
    {22, kLevelFatal, "WMF Parser Error",
     "Get next record from file %File failed."},
    {23, kLevelNotify, "Invalid Request",
     "This form cannot be used to insert a record"},
    {24, kLevelNotify, "Transaction cancelled",
     "Error: (%ErrorText) attempting to frame the transaction on %File."},
    {25, kLevelNotify, "No Records",
     "There are no records available to process."},
    {26, kLevelFatal, "File Access Error",
     "File %File could not be opened.  Error: %ErrorText."},
    {27, kLevelNotify, "Procedure not defined",
     "The Procedure %Message has not been defined."},
    {28, kLevelNotify, "Record was not updated",
     "An error (%ErrorText) was experienced when making changes to the %File file."},
    {29, kLevelFatal, "Key was not built",
     "Error: (%ErrorText) repairing key for %File."},
    {30, kLevelNotify, "Invalid Key",
     "%File key file is invalid. Key must be rebuilt."},
    {31, kLevelNotify, "Record not read",
     "A record held by another station was encountered reading from the %File file."},
    {33, kLevelNotify, "Referential Integrity Delete Error",
     "This record is referenced from the file %File. This record cannot be deleted while these references exist."},
    {34, kLevelNotify, "Referential Integrity Update Error",
     "This record is referenced from the file %File. Linking field(s) have been restricted from change and have been reset to original values."},
    {35, kLevelUser, "Auto Increment Error",
     "Attempts to automatically number this record have failed.|File: %File|Key: %Key|Error: %ErrorText.|Try Again?"},
    {36, kLevelUser, "Record Delete Error",
     "An error was experienced deleting this record. Do you want to try to delete it again?"},
    {37, kLevelUser, "Record Update Error",
     "An error was experienced changing this record. Do you want to try to save again?"},
    {38, kLevelUser, "Save Record",
     "Do you want to save the changes to this record?"},
    {39, kLevelUser, "Beginning of File Error",
     "The beginning of the file %File was encountered. Do you want to start again from the end of the file?"},
    {40, kLevelUser, "End of File Error",
     "The end of the file %File was encountered. Do you want to start again from the beginning?"},
    {41, kLevelNotify, "Invalid Request",
     "This form cannot be used to update a record"},
    {42, kLevelProgram, "File Usage Error",
     "Attempt to use file (%File) before it was opened"},
    {43, kLevelNotify, "View Open Error",
     "Error: (%ErrorText) attempting to open the current VIEW. Filter and Range Limits ignored."},
    {44, kLevelNotify, "Unsupported QBE Column",
     "The saved QBE column, %Field is not supported. It will be dropped from the query."},
    {45, kLevelNotify, "SMTP Error",
     "The following SMTP Error occurred: %Message "},
    {46, kLevelNotify, "NNTP Error",
     "%Message "},
    {47, kLevelNotify, "Winsock Error",
     "%Message "},
    {48, kLevelFatal, "WMF Parser Error",
     "Adding record to queue failed. Parsing %File."},
    {49, kLevelFatal, "WMF Parser Error",
     "The File %File is not a valid WMF file."},
    {50, kLevelFatal, "WMF Parser Error",
     "Invalid %Field control found. Parsing %File."},
    {51, kLevelFatal, "WMF Parser Error",
     "Cannot find %Field id. Parsing %File."},
    {52, kLevelNotify, "Report Writer Error",
     "Poorly Formed Comment String \"%Message\" at Position %Field."},
    {53, kLevelNotify, "Report Writer Error",
     "Unknown Property %Message."},
};

// The identifiers run from 1 to 53 without 32, which gives 52 rows. Adding or removing a row means
// changing the constant in the header too.
static_assert(std::size(kEntries) == kDefaultErrorTableEntries);

// Adds up the length of the packed table, so that Pack can use it as an array size. It has to be
// constexpr for that reason.
constexpr size_t PackedSize() {
  // The two bytes of the entry count that opens the table.
  size_t size = 2;
  // The 5 covers two identifier bytes, one level byte and a length byte for each of the two texts.
  // Entry 25 has a title of 10 and a message of 42 characters and so takes 5 + 10 + 42 = 57 bytes.
  for (const DefaultEntry& e : kEntries) size += 5 + e.title.size() + e.message.size();
  return size;
}

// Checks the limit set by the one-byte length. A text of 256 characters would be stored with
// length 0, and a reader would then take its characters for the fields that follow.
constexpr bool TextsFit() {
  for (const DefaultEntry& e : kEntries) {
    if (e.title.size() > 255 || e.message.size() > 255) return false;
  }
  return true;
}
static_assert(TextsFit(), "a packed text holds at most 255 characters");

// Serialises the rows in array order: the count, then for each row the identifier, the level and
// the two length-prefixed texts. There is no padding or terminator, so a reader finds an entry
// only by walking over those before it.
constexpr std::array<uint8_t, PackedSize()> Pack() {
  // Starts out as zeros. If PackedSize returned too much, the surplus would stay as zero bytes at
  // the end without an error.
  std::array<uint8_t, PackedSize()> bytes{};
  size_t at = 0;
  // The only place that writes and advances the position. During constant evaluation a write past
  // the end is not allowed, so a PackedSize that is too small breaks the build.
  auto put = [&](uint8_t b) { bytes[at++] = b; };
  auto put_text = [&](std::string_view text) {
    // The cast loses nothing, because TextsFit has limited the size to 255.
    put(static_cast<uint8_t>(text.size()));
    for (char c : text) put(static_cast<uint8_t>(c));
  };
  // Low byte first, as for the identifiers: 52 entries are stored as 0x34, 0x00.
  put(static_cast<uint8_t>(std::size(kEntries) & 0xFF));
  put(static_cast<uint8_t>(std::size(kEntries) >> 8));
  for (const DefaultEntry& e : kEntries) {
    put(static_cast<uint8_t>(e.id & 0xFF));
    put(static_cast<uint8_t>(e.id >> 8));
    put(e.level);
    put_text(e.title);
    put_text(e.message);
  }
  return bytes;
}

// Being constexpr, the array is computed by the compiler and needs no initialisation at startup,
// so other static initialisers can already use the table.
constexpr std::array<uint8_t, PackedSize()> kPacked = Pack();

}  // namespace

// The array converts to a span that carries its length; nothing is copied, and each call refers to
// the same bytes.
std::span<const uint8_t> DefaultErrorTable() { return kPacked; }

}  // namespace kv::framework
