/*
 * Checks a postfix filter program once, when it is built, then runs it against records with a
 * stack of booleans. The constructor simulates the stack's depth and works out how many record
 * bytes and stack slots an evaluation needs. Accepts relies on this: it indexes comparisons,
 * fields and the stack without testing them again.
 */
#include "engine/build/filter_expression.h"
#include "engine/store/faults.h"

#include <algorithm>
#include <utility>

#include "engine/store/engine_fault.h"

namespace kv::engine {

namespace {

}  // namespace

FilterExpression::FilterExpression(std::vector<FilterField> fields,
                                   std::vector<FilterComparison> comparisons,
                                   std::vector<FilterStep> program, bool nocase)
    : fields_(std::move(fields)),
      comparisons_(std::move(comparisons)),
      program_(std::move(program)),
      nocase_(nocase) {
  for (const FilterComparison& c : comparisons_) {
    for (const FilterOperand* operand : {&c.left, &c.right}) {
      if (operand->field == FilterOperand::kLiteral) continue;
      if (operand->field < 0 || static_cast<size_t>(operand->field) >= fields_.size()) {
        Fault(kFaultFilterMisuse);
      }
      const FilterField& f = fields_[operand->field];
      if (ClassOf(f) == FieldClass::kNotComparable) Fault(kFaultFilterMisuse);
      // Only fields that a comparison names count: one at offset 10 with size 4 asks for 14 bytes,
      // however long the record is.
      record_bytes_needed_ = std::max(record_bytes_needed_, f.offset + f.size);
    }
  }
  // Follows the stack that Accepts will have: for A = 1 AND NOT B = 2 the steps compare, compare,
  // NOT, AND give depths 1, 2, 2, 1, so two slots are needed.
  size_t depth = 0;
  for (const FilterStep& step : program_) {
    if (step.kind == FilterStep::Kind::kCompare) {
      if (step.comparison >= comparisons_.size()) Fault(kFaultFilterMisuse);
      ++depth;
    } else if (step.kind == FilterStep::Kind::kNot) {
      if (depth < 1) Fault(kFaultFilterMisuse);
    } else {
      if (depth < 2) Fault(kFaultFilterMisuse);
      --depth;
    }
    stack_needed_ = std::max(stack_needed_, depth);
  }
  if (depth != 1) Fault(kFaultFilterMisuse);
}

FilterValue FilterExpression::ValueOf(const FilterOperand& operand,
                                      std::span<const uint8_t> record) const {
  if (operand.field != FilterOperand::kLiteral) return ReadField(fields_[operand.field], record);
  // The view is made afresh from operand.text, since one stored in the literal could dangle once
  // the operand's string is moved.
  if (operand.literal.kind == FilterValue::Kind::kText) return FilterValue::Text(operand.text);
  return operand.literal;
}

bool FilterExpression::Accepts(std::span<const uint8_t> record) const {
  if (record.size() < record_bytes_needed_) Fault(kFaultFilterMisuse);
  std::vector<bool> stack;
  stack.reserve(stack_needed_);
  for (const FilterStep& step : program_) {
    switch (step.kind) {
      case FilterStep::Kind::kCompare: {
        const FilterComparison& c = comparisons_[step.comparison];
        stack.push_back(
            CompareHolds(ValueOf(c.left, record), c.op, ValueOf(c.right, record), nocase_));
        break;
      }
      case FilterStep::Kind::kNot:
        stack.back() = !stack.back();
        break;
      case FilterStep::Kind::kAnd:
      case FilterStep::Kind::kOr: {
        // Both sides are already evaluated, so nothing short-circuits. right must be a bool copy,
        // because vector<bool>::back() gives a proxy to the slot popped next.
        bool right = stack.back();
        stack.pop_back();
        stack.back() = step.kind == FilterStep::Kind::kAnd ? (stack.back() && right)
                                                           : (stack.back() || right);
        break;
      }
    }
  }
  return stack.back();
}

}  // namespace kv::engine
