// The engine's fault numbers: every internal consistency failure the engine
// raises (EngineFault, engine_fault.h), each with what it means.
//
// A fault reaches the user as error 90 ("File System Error") with the number
// as the file error code, so the number is what a support request quotes. The
// numbers of the page I/O, page image, record tree, page store and
// transaction checks are those the file format documents; the engine's own
// further checks (tables, keys, memos, copies, builds) have numbers of their
// own. docs/velmarix-format.md ("Fault numbers") lists both. No number names
// two conditions; every raise site and every test names the constant.
#pragma once

namespace kv::engine {

// Page I/O (os_file.cpp).
inline constexpr int kFaultReadLength = 2272;   // a read length that is not a multiple of 64
inline constexpr int kFaultReadFailed = 2277;   // the read itself failed
inline constexpr int kFaultWriteLength = 2286;  // a write length that is not a multiple of 64
inline constexpr int kFaultSeekFailed = 2341;   // the read position cannot be reached

// Page images (page_image.cpp).
inline constexpr int kFaultLiteralOverrun = 522;    // a literal count or its bytes overrun
inline constexpr int kFaultRepeatOverrun = 530;     // a repeat count overruns the output
inline constexpr int kFaultWrongSizeClass = 1477;   // a page's size does not match its region
inline constexpr int kFaultRecordsMismatch = 1602;  // the records do not end at the full length
inline constexpr int kFaultOverEstimate = 1659;     // the records exceed the size estimate
inline constexpr int kFaultImageTooLarge = 1678;    // an image larger than the largest page

// The record tree and its pages (record_tree.cpp, in_page_tree.cpp,
// tree_record.cpp).
inline constexpr int kFaultCursorInsertReadMode = 231;  // a cursor insert in read mode
inline constexpr int kFaultCursorInsertHeader = 232;    // a cursor insert whose header check failed
inline constexpr int kFaultCursorHeader = 256;          // a cursor whose header check failed
inline constexpr int kFaultCursorDeleteReadMode = 337;  // a cursor delete in read mode
inline constexpr int kFaultDuplicateKey = 706;          // a record whose key is already in the page
inline constexpr int kFaultNotInPage = 780;             // a record that is not in its page
inline constexpr int kFaultRecordTooLong = 824;         // a record longer than the tree accepts
inline constexpr int kFaultInsertReadMode = 1194;       // an insert in read mode
inline constexpr int kFaultDeleteReadMode = 1203;       // a delete in read mode
inline constexpr int kFaultSplitTooSmall = 1364;        // a split of a page with one record

// The page store (physical_file.cpp, region_allocator.cpp, commit.cpp).
inline constexpr int kFaultRootHeader = 1013;       // the root page's header check failed
inline constexpr int kFaultTruncateHeader = 1143;   // the header check before cutting the file failed
inline constexpr int kFaultIdReadMode = 1163;       // a new record identifier asked in read mode
inline constexpr int kFaultIdHeader = 1164;         // the header check for a new identifier failed
inline constexpr int kFaultIdExhausted = 1173;      // no record identifier is left
inline constexpr int kFaultNoRegion = 1735;         // a page number that lies in no region
inline constexpr int kFaultRegions = 1781;          // the regions cannot make the room asked
inline constexpr int kFaultEmptyMovedPage = 1891;   // a page to move holds no record
inline constexpr int kFaultNoParent = 1894;         // a moved page's parent entry was not found
inline constexpr int kFaultShortPageRead = 2172;    // fewer bytes of a page arrived than asked

// Transactions across files (transaction_set.cpp).
inline constexpr int kFaultTooManyControlFiles = 2183;  // more than 100 distinct control files
// (engine's own) every transaction number a commit across files tried was
// already listed in a control file.
inline constexpr int kFaultNoTransactionNumber = 2184;

// Key builds (item_heap.cpp, sorter.cpp, filter_expression.cpp).
// A Push beyond the item heap's limit, or a Pop of an empty heap.
inline constexpr int kFaultHeapMisuse = 1901;
// An item of the wrong size, limits a run header cannot express, or a call
// out of order (Put after Finish, Get before it).
inline constexpr int kFaultSorterMisuse = 1902;
// A filter program that does not leave one result, an operand naming no
// field or one that cannot be compared, or a record shorter than the fields
// the filter reads.
inline constexpr int kFaultFilterMisuse = 1911;

// The record tree's own structure checks (record_tree.cpp).
inline constexpr int kFaultTreeLevels = 3001;  // a child page that is not one level below its parent
// A search that answers a record not above (FindFirstAbove) or not below
// (FindLastBelow) the key it was given: keys out of order in a damaged file.
// Every walk over records steps by such searches, so refusing the answer
// makes every walk progress by its key and end.
inline constexpr int kFaultKeyOrder = 3161;
// The file an open PhysicalFile reads and writes is no longer the one its
// name names: replaced by a rename, or removed, while it was open. Changes
// written now would go into a file nobody can open again.
inline constexpr int kFaultFileReplaced = 3162;

// Tables (table.h).
inline constexpr int kFaultDataRecordLength = 3011;  // a data record of the wrong length
inline constexpr int kFaultStatisticsLength = 3012;  // a statistics record of the wrong length
inline constexpr int kFaultNotWritable = 3013;       // a write through a read-only file

// Tables in one file (table_store.h).
inline constexpr int kFaultDefinitionUnreadable = 3021;  // a definition stream that cannot be read
inline constexpr int kFaultDefinitionTooLarge = 3022;    // a definition that no stream can express
inline constexpr int kFaultCollationLength = 3023;       // a collation record of the wrong length
inline constexpr int kFaultNameRecordLength = 3024;      // a table name record of the wrong length

// Keys (key_set.h, operation_table.cpp, operation_build.cpp).
inline constexpr int kFaultKeyEntryLength = 3031;              // a key entry of the wrong length
inline constexpr int kFaultKeysUnusable = 3041;                // an open table whose keys cannot be built
inline constexpr int kFaultKeysUnusableAfterCollation = 3042;  // keys that a new collation left unusable

// Memos and blobs (memo_store.h).
inline constexpr int kFaultMemoSegments = 3051;  // stored segments that make no memo
inline constexpr int kFaultMemoTooLarge = 3052;  // contents that no segments can hold

// Copies of tables (table_copy.h).
inline constexpr int kFaultCopyUnknownRecord = 3061;     // a source record that cannot be renumbered
inline constexpr int kFaultCopyNumbersExhausted = 3062;  // copied numbers would reach the reserved ones

}  // namespace kv::engine
