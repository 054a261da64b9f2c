/*
 * Prints the figures of one run as aligned text or as JSON. Both forms walk the rows in order and
 * take their columns from StoreNames(), whose first entry is the engine; that is why the ratio
 * loops start at 1. A figure that does not exist becomes a dash in the text, while the JSON leaves
 * its key out.
 */
#include "bench/bench_report.h"

#include <cstdio>
#include <iomanip>

#include <nlohmann/json.hpp>

namespace kv::bench {

namespace {

// Has to equal the workload name of the additions row letter for letter; otherwise FindRow returns
// null and PrintText drops the "engine reaches" part without a word.
constexpr const char* kAdditionsRow = "durable single additions";

// An error hides a value recorded for the same store. A dash means that the store has neither.
// Values are rounded to whole numbers: 1234.6 prints as 1235.
std::string Figure(const ReportRow& row, const std::string& store) {
  if (row.errors.count(store) != 0) return "error";
  const auto it = row.values.find(store);
  if (it == row.values.end()) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", it->second);
  return text;
}

std::string RatioText(const std::optional<double>& r) {
  if (!r) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", *r);
  return text;
}

const ReportRow* FindRow(const std::vector<ReportRow>& rows, const std::string& name) {
  for (const ReportRow& r : rows)
    if (r.workload == name) return &r;
  return nullptr;
}

}  // namespace

// An engine figure of 3000 against 1500 gives 2. There is no ratio when either store has no value
// or the other's is zero or below, which also keeps the division from a zero divisor.
std::optional<double> ReportRow::Ratio(const std::string& other) const {
  const auto e = values.find("engine");
  const auto o = values.find(other);
  if (e == values.end() || o == values.end() || o->second <= 0) return std::nullopt;
  return e->second / o->second;
}

// Only recorded errors count: a row without values passes, and so does a report without rows.
bool BenchReport::AllOk() const {
  for (const ReportRow& r : rows)
    if (!r.errors.empty()) return false;
  return true;
}

void BenchReport::PrintText(std::ostream& out) const {
  out << "kv_bench: " << sizes.records << " records, " << sizes.additions << " durable additions, "
      << sizes.committed_updates << " committed updates, " << sizes.updates << " updates, " << sizes.deletes << " deletes, in " << dir << "\n";
  out << "page cache budget of every store " << cache_bytes / 1024 << " KiB\n";
  out << "ratios are engine / other: above 1 the engine is faster (size and memory: below 1 it is smaller)\n\n";
  out << std::left << std::setw(34) << "workload" << std::setw(6) << "unit" << std::right;
  for (const std::string& s : StoreNames()) out << std::setw(12) << s;
  // setw holds for the next item only, hence its repetition. The "e/" is joined to the name first
  // so that the width covers both.
  for (size_t i = 1; i < StoreNames().size(); ++i) out << std::setw(14) << ("e/" + StoreNames()[i]);
  out << "\n";
  for (const ReportRow& row : rows) {
    out << std::left << std::setw(34) << row.workload << std::setw(6) << row.unit << std::right;
    for (const std::string& s : StoreNames()) out << std::setw(12) << Figure(row, s);
    for (size_t i = 1; i < StoreNames().size(); ++i) out << std::setw(14) << RatioText(row.Ratio(StoreNames()[i]));
    out << "\n";
  }
  out << "\nengine page cache per workload (budget " << cache_bytes / 1024 << " KiB):\n";
  out << std::left << std::setw(34) << "workload" << std::right << std::setw(14) << "hits" << std::setw(14)
      << "misses" << std::setw(10) << "hit %" << std::setw(14) << "memory KiB" << "\n";
  for (const ReportRow& row : rows) {
    // Rows without engine cache counts have no line in this table.
    if (!row.engine_cache) continue;
    const CacheCounts& c = *row.engine_cache;
    const uint64_t total = c.hits + c.misses;
    char percent[16];
    // 90 hits and 10 misses give 90.0. A workload that never touched the cache prints 0.0 instead
    // of dividing by zero.
    std::snprintf(percent, sizeof percent, "%.1f", total > 0 ? 100.0 * static_cast<double>(c.hits) / static_cast<double>(total) : 0.0);
    out << std::left << std::setw(34) << row.workload << std::right << std::setw(14) << c.hits << std::setw(14)
        << c.misses << std::setw(10) << percent << std::setw(14) << static_cast<long>(row.engine_peak_kib) << "\n";
  }
  // With a flush of 0.002 s this prints 2.000 ms and a limit of 1 / (4 * 0.002) = 125 ops/s.
  out << "\nfdatasync latency " << std::fixed << std::setprecision(3) << flush_seconds * 1000
      << " ms; engine's physical limit for durable single additions " << std::setprecision(0)
      << PhysicalLimit() << " ops/s";
  // The share appears only with an additions row, an engine value in it and a known limit: 100
  // ops/s against a limit of 125 prints as 0.80.
  if (const ReportRow* add = FindRow(rows, kAdditionsRow); add != nullptr && PhysicalLimit() > 0) {
    const auto e = add->values.find("engine");
    if (e != add->values.end())
      out << " (engine reaches " << std::setprecision(2) << e->second / PhysicalLimit() << " of it)";
  }
  out << "\n";
  for (const ReportRow& row : rows)
    for (const auto& [store, error] : row.errors) out << "error: " << row.workload << " on " << store << ": " << error << "\n";
  // std::fixed stays on a stream until it is cleared, so it is taken off before the caller writes
  // on.
  out.unsetf(std::ios::floatfield);
}

void BenchReport::PrintJson(std::ostream& out) const {
  nlohmann::json j;
  j["records"] = sizes.records;
  j["additions"] = sizes.additions;
  j["committed_updates"] = sizes.committed_updates;
  j["updates"] = sizes.updates;
  j["deletes"] = sizes.deletes;
  j["dir"] = dir;
  j["fdatasync_seconds"] = flush_seconds;
  j["cache_budget_bytes"] = cache_bytes;
  j["engine_physical_limit_ops_per_second"] = PhysicalLimit();
  nlohmann::json list = nlohmann::json::array();
  for (const ReportRow& row : rows) {
    nlohmann::json r;
    r["workload"] = row.workload;
    r["unit"] = row.unit;
    r["values"] = row.values;
    // "errors" and "engine_cache" exist only in rows that have them, so a reader of the JSON must
    // treat both as optional.
    if (!row.errors.empty()) r["errors"] = row.errors;
    if (row.engine_cache) {
      r["engine_cache"] = {{"hits", row.engine_cache->hits},
                           {"misses", row.engine_cache->misses},
                           {"memory_kib", row.engine_peak_kib}};
    }
    // Made an object at once, so that a row without ratios gives {} and not null. The row list is
    // made an array for the same reason.
    nlohmann::json ratios = nlohmann::json::object();
    for (size_t i = 1; i < StoreNames().size(); ++i)
      if (const auto ratio = row.Ratio(StoreNames()[i])) ratios[StoreNames()[i]] = *ratio;
    r["engine_ratio"] = ratios;
    list.push_back(r);
  }
  j["rows"] = list;
  out << j.dump(2) << "\n";
}

}  // namespace kv::bench
