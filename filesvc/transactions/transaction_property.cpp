#include "filesvc/transactions/transaction_property.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "filesvc/declarations/activity_record.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/driver/framework_properties.h"
#include "filesvc/transactions/logout_list.h"
#include "filesvc/driver/state_rules.h"
#include "filesvc/transactions/transaction_framing.h"

namespace kv::filesvc {

namespace {

bool IsOurs(const OperationArguments& args) {
  const std::optional<int32_t> number = PropertyNumber(args);
  return number && *number == kPropLogoutPriority;
}

// The value as a decimal number; text that is not one reads as 0.
int64_t DecimalValue(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return 0;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

std::optional<int32_t> SetTransactionProperty(DriverInstance& instance, FileDeclaration& file,
                                              OperationArguments& args) {
  if (!IsOurs(args)) return std::nullopt;
  if ((instance.stateWord & kStateOpen) == 0) return kFileNotOpen;
  const int64_t value = DecimalValue(args.text);
  LogoutList& list = ThreadLogoutList();
  if (value < 0) return list.Remove(&file) ? kNoError : kUnableToLogTransaction;
  list.Put(&file, static_cast<int16_t>(std::min<int64_t>(value, INT16_MAX)));
  return kNoError;
}

std::optional<int32_t> GetTransactionProperty(DriverInstance&, FileDeclaration& file,
                                              OperationArguments& args) {
  if (!IsOurs(args)) return std::nullopt;
  int32_t answer = 0;
  if (const TransactionRecord* transaction = ThreadTransaction()) {
    const bool enrolled = std::find(transaction->files.begin(), transaction->files.end(),
                                    file.activity) != transaction->files.end();
    if (enrolled && file.activity != nullptr) answer = file.activity->logoutNumber;
  } else {
    answer = ThreadLogoutList().PriorityOf(&file).value_or(0);
  }
  args.result = std::to_string(answer);
  return kNoError;
}

}  // namespace kv::filesvc
