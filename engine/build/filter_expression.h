// FilterExpression: a compiled record filter, as ParseFilter makes it.
//
// The filter is a list of comparisons and a postfix program over their
// results (AND, OR, NOT), so evaluating it needs no recursion however the
// filter was nested. A comparison's operands are fields of the record, named
// when the filter was compiled, or literals; both sides of every comparison
// are of one class (numbers or texts), checked at compilation. Evaluation
// never fails: a record either passes or not (see engine/build/filter_value.h for
// how values compare). A FilterExpression is immutable after construction
// and may be evaluated from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/build/filter_field.h"
#include "engine/build/filter_value.h"

namespace kv::engine {

// One side of a comparison: a field of the record or a literal.
struct FilterOperand {
  static constexpr int32_t kLiteral = -1;
  int32_t field = kLiteral;  // index into the expression's fields
  FilterValue literal;       // for a text literal, the text is in `text`
  std::string text;
};

struct FilterComparison {
  FilterOperand left;
  CompareOp op = CompareOp::kEqual;
  FilterOperand right;
};

// One instruction of the postfix program.
struct FilterStep {
  enum class Kind : uint8_t { kCompare, kAnd, kOr, kNot };
  Kind kind = Kind::kCompare;
  uint32_t comparison = 0;  // kCompare: index into the comparisons
};

class FilterExpression {
 public:
  // The parts must be consistent: every step's comparison and every
  // operand's field exists, and the program leaves exactly one result.
  FilterExpression(std::vector<FilterField> fields, std::vector<FilterComparison> comparisons,
                   std::vector<FilterStep> program, bool nocase);

  // Whether the record passes the filter. record must hold every byte of the
  // fields the filter names (record_bytes_needed()); a shorter one is an
  // engine fault.
  bool Accepts(std::span<const uint8_t> record) const;

  uint32_t record_bytes_needed() const { return record_bytes_needed_; }
  size_t comparison_count() const { return comparisons_.size(); }

 private:
  FilterValue ValueOf(const FilterOperand& operand, std::span<const uint8_t> record) const;

  std::vector<FilterField> fields_;
  std::vector<FilterComparison> comparisons_;
  std::vector<FilterStep> program_;
  bool nocase_;
  uint32_t record_bytes_needed_ = 0;
  size_t stack_needed_ = 0;
};

}  // namespace kv::engine
