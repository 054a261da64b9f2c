// Fuzz target for the definition stream reader: any stored blocks must read
// as a definition or a DefinitionError, and compare as a match, a mismatch
// or an error, never crash, hang or read out of bounds. A definition that
// reads must survive being written again: the new stream reads back to the
// same definition and writes to the same bytes, and the stored stream
// compares equal to the definition read from it.
//
// Input: byte 0 is a mask of blocks 0 to 7 the file lacks (bit n set: block
// n is missing and reads as zeros); the rest is the stream, cut into blocks
// of 512 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "engine/table/table_definition.h"

namespace {

using kv::engine::CompareDefinitionStream;
using kv::engine::DefinitionBlocks;
using kv::engine::MismatchKind;
using kv::engine::ReadDefinitionStream;
using kv::engine::TableDefinition;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t missing = data[0];
  const std::span<const uint8_t> stream(data + 1, size - 1);
  const DefinitionBlocks all = kv::engine::BlocksOf(stream);
  const DefinitionBlocks blocks = [&](uint16_t n) -> std::optional<std::span<const uint8_t>> {
    if (n < 8 && (missing >> n) & 1) return std::nullopt;
    return all(n);
  };

  // Comparing with an unrelated declaration only has to end cleanly.
  TableDefinition other;
  other.fields.resize(1);
  (void)CompareDefinitionStream(blocks, other);

  const auto read = ReadDefinitionStream(blocks);
  if (!read.ok()) return 0;
  const TableDefinition& d = read.value().definition;

  const auto same = CompareDefinitionStream(blocks, d);
  Check(same.ok() && !same.value().has_value());
  const auto lax = CompareDefinitionStream(blocks, d, {.decimal_check = false});
  Check(lax.ok() && !lax.value().has_value());

  TableDefinition more = d;
  more.keys.emplace_back();
  const auto differs = CompareDefinitionStream(blocks, more);
  Check(differs.ok() && differs.value().has_value() &&
        differs.value()->kind == MismatchKind::kFile);

  const auto written = kv::engine::EncodeDefinitionStream(d);
  Check(written.ok());
  const auto again = ReadDefinitionStream(kv::engine::BlocksOf(written.value()));
  Check(again.ok() && again.value().definition == d);
  const auto rewritten = kv::engine::EncodeDefinitionStream(again.value().definition);
  Check(rewritten.ok() && rewritten.value() == written.value());
  return 0;
}
