// Measures EncodePage and DecodePage of a full leaf page of People records:
// consecutive records from the middle of the key order (so they share
// prefixes as neighbours in a real leaf do), as many as a leaf holds before
// the record tree must split it. Reported per page, as pages/s, and as MB/s
// of record bytes (keys and values, before prefix elision and compression).
#include "bench/core/page_codec_bench.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/store/cached_page.h"
#include "engine/store/page_image.h"
#include "engine/store/record_tree.h"

namespace kv::bench {
namespace {

using engine::RecordView;

struct LeafPage {
  std::vector<RecordView> records;
  uint32_t estimate = engine::kEmptyPageEstimate;
  size_t record_bytes = 0;
};

// A leaf with more than kSplitManyRecords records splits once its estimate
// passes kSplitEstimateManyRecords; a full leaf is the most that stays below.
LeafPage FullLeaf(const PeopleRecords& data) {
  LeafPage page;
  const std::vector<KvRecord>& all = data.ascending();
  for (size_t i = all.size() / 2; i < all.size(); ++i) {
    const uint32_t share = all[i].length + engine::kLeafRecordOverhead;
    if (page.estimate + share > engine::kSplitEstimateManyRecords) break;
    page.records.push_back({all[i].bytes, all[i].length, all[i].key_length, 0});
    page.estimate += share;
    page.record_bytes += all[i].length;
  }
  return page;
}

void SetRates(benchmark::State& state, const LeafPage& page, size_t image_bytes) {
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.record_bytes));
  state.counters["records"] = static_cast<double>(page.records.size());
  state.counters["image_bytes"] = static_cast<double>(image_bytes);
}

void EncodeLeaf(benchmark::State& state, const LeafPage& page) {
  std::vector<uint8_t> image;
  for (auto _ : state) {
    engine::EncodePage(page.records, 0, page.estimate, &image);
    benchmark::DoNotOptimize(image.data());
  }
  SetRates(state, page, image.size());
}

void DecodeLeaf(benchmark::State& state, const LeafPage& page) {
  std::vector<uint8_t> image;
  engine::EncodePage(page.records, 0, page.estimate, &image);
  const int size_class = engine::ImageSizeClass(image.data());
  engine::DecodedPage decoded;
  for (auto _ : state) {
    engine::DecodePage(image.data(), image.size(), size_class, &decoded);
    benchmark::DoNotOptimize(decoded.records.data());
  }
  if (decoded.records.size() != page.records.size()) state.SkipWithError("decoded record count differs");
  SetRates(state, page, image.size());
}

}  // namespace

void RegisterPageCodecBenchmarks(const PeopleRecords& data, SummaryTable* table) {
  const LeafPage page = FullLeaf(data);
  const std::string leaf = "full leaf page (" + std::to_string(page.records.size()) + " records)";
  struct Case {
    const char* name;
    const char* verb;
    void (*run)(benchmark::State&, const LeafPage&);
  };
  for (const Case& c : {Case{"codec/encode_leaf/engine", "EncodePage ", EncodeLeaf},
                        Case{"codec/decode_leaf/engine", "DecodePage ", DecodeLeaf}}) {
    benchmark::RegisterBenchmark(c.name, c.run, page)
        ->UseRealTime()
        ->MinWarmUpTime(0.1)
        ->Unit(benchmark::kNanosecond);
    table->Expect(c.name, c.verb + leaf, Store::kEngine, 1);
  }
}

}  // namespace kv::bench
