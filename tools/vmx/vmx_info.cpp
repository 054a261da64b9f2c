// vmx info: what a file holds, from its header and one pass over its records.
//
// Output, one item a line:
//   changeCount: N
//   lastId: N
//   rootPage: N
//   pending area: none | START..END (unfinished commit, read through it)
//   end of data: N
//   size class C (B bytes): N pages          (classes that hold pages)
//   table NAME: number T, N records [(statistics M)]
//     key K NAME [ATTRIBUTES]: N entries [(statistics M)]
//     definition unreadable: REASON          (instead of the key lines)
// The figures are those of the state read: for an unfinished commit, of the
// header in its pending area; the pending area line names the range that the
// header at offset 0 holds.
#include "tools/vmx/vmx_info.h"

#include "engine/table/key_encoding.h"
#include "engine/store/record_catalogue.h"
#include "engine/table/table_scan.h"
#include "tools/vmx/vmx_file.h"
#include "tools/vmx/vmx_output.h"

namespace kv::vmx {
namespace {

void PrintHeader(const engine::FileHeader& header, const engine::FileHeader& disk,
                 std::ostream& out) {
  out << "changeCount: " << header.changeCount << '\n';
  out << "lastId: " << engine::IdValue(header.lastId) << '\n';
  out << "rootPage: " << header.rootPage << '\n';
  if (disk.pendingStart == disk.pendingEnd) {
    out << "pending area: none\n";
  } else {
    out << "pending area: " << disk.pendingStart << ".." << disk.pendingEnd
        << " (unfinished commit, read through it)\n";
  }
  out << "end of data: " << engine::EndOfData(header) << '\n';
}

void PrintPages(const engine::FileHeader& header, std::ostream& out) {
  for (int c = 1; c <= engine::kSizeClasses; ++c) {
    if (header.regionEnd[c] <= header.regionStart[c]) continue;
    const uint32_t units = header.regionEnd[c] - header.regionStart[c];
    out << "size class " << c << " (" << c * engine::kPageUnit << " bytes): " << units / c
        << " pages\n";
  }
}

// " (statistics M)" when the statistics record says otherwise, or is missing.
std::string StatisticsNote(const engine::TableRecords& t, uint8_t index, uint64_t counted) {
  const auto it = t.statistics.find(index);
  if (it == t.statistics.end()) return " (no statistics)";
  if (it->second.count == counted) return "";
  return " (statistics " + std::to_string(it->second.count) + ")";
}

std::string KeyName(const engine::DefinitionKey& key, size_t k) {
  if (key.external_name && !key.external_name->empty()) return *key.external_name;
  if (key.label && !key.label->empty()) return *key.label;
  return "key" + std::to_string(k);
}

std::string AttributeWords(uint8_t a) {
  std::string words;
  const std::pair<uint8_t, const char*> kWords[] = {
      {engine::kKeyAttrDup, "DUP"},         {engine::kKeyAttrOpt, "OPT"},
      {engine::kKeyAttrNocase, "NOCASE"},   {engine::kKeyAttrPrimary, "PRIMARY"},
      {engine::kKeyAttrIndex, "INDEX"},     {engine::kKeyAttrDynamic, "DYNAMIC"}};
  for (const auto& [bit, word] : kWords) {
    if ((a & bit) != 0) words += std::string(" ") + word;
  }
  return words;
}

uint64_t EntriesOf(const engine::TableRecords& t, uint8_t k) {
  const auto it = t.key_entries.find(k);
  return it == t.key_entries.end() ? 0 : it->second;
}

void PrintKeys(const engine::TableRecords& t, std::ostream& out) {
  const auto read = engine::ReadDefinition(t);
  if (!read.ok()) {
    out << "  definition unreadable: " << read.error().Describe() << '\n';
    return;
  }
  const auto& keys = read.value().definition.keys;
  for (size_t k = 0; k < keys.size(); ++k) {
    const uint8_t number = static_cast<uint8_t>(k);
    const uint64_t entries = EntriesOf(t, number);
    out << "  key " << k << ' ' << KeyName(keys[k], k) << AttributeWords(keys[k].attributes)
        << ": " << entries << " entries" << StatisticsNote(t, number, entries) << '\n';
  }
}

void PrintTables(const engine::TableScan& scan, std::ostream& out) {
  static const engine::TableRecords kNoRecords;
  for (const auto& [name, numbers] : scan.names) {
    for (uint32_t number : numbers) {
      const auto it = scan.tables.find(number);
      const engine::TableRecords& t = it == scan.tables.end() ? kNoRecords : it->second;
      out << "table " << name << ": number " << number << ", " << t.data_records << " records"
          << StatisticsNote(t, engine::kDataStatisticsIndex, t.data_records) << '\n';
      PrintKeys(t, out);
    }
  }
}

}  // namespace

int RunInfo(const std::string& path, std::ostream& out, std::ostream& err) {
  OpenedFile opened = OpenForLooking(path);
  if (!opened.file) return ReportError(opened.error, err);
  const std::optional<engine::FileHeader> disk = DiskHeader(*opened.file);
  // Read first: the page store reads an unfinished commit's header then.
  const engine::TableScan scan = engine::ScanTables(*opened.file);
  if (scan.fault != 0) return ReportError(FaultError(scan.fault), err);
  const engine::FileHeader& header = opened.file->header();
  PrintHeader(header, disk.value_or(header), out);
  PrintPages(header, out);
  PrintTables(scan, out);
  return kExitOk;
}

}  // namespace kv::vmx
