/*
 * Turns a snapshot of the history into list rows when the window opens. SetWindow must have been
 * called by then, and the snapshot must outlive the view.
 */
#include "framework/error_history_view.h"

#include <string>

#include "framework/error_history_window.h"

namespace kv::framework {

ErrorHistoryView::ErrorHistoryView(ErrorReporter& err, const std::vector<HistoryRecord>& history,
                                   platform::WindowSystem& ws)
    : err_(err), history_(history), ws_(ws) {}

uint8_t ErrorHistoryView::HandleEvent(const platform::WindowEvent& event) {
  if (event.code == platform::kEventOpenWindow && event.control == 0) Fill();
  // Returning 0 leaves the event unclaimed.
  return 0;
}

void ErrorHistoryView::Fill() {
  if (win_ == 0) return;
  platform::ListRows rows;
  rows.reserve(history_.size());
  for (const HistoryRecord& record : history_) {
    std::vector<std::string> row{record.txt, record.category.str()};
    // Keeps each row as wide as the column count.
    row.resize(static_cast<size_t>(lb_columns_));
    rows.push_back(std::move(row));
  }
  ws_.SetListRows(win_, kHistoryList, std::move(rows));
  // Rows count from 1, so the size is the last row; an empty history gives 0.
  ws_.SelectListRow(win_, kHistoryList, static_cast<int32_t>(history_.size()));
}

}  // namespace kv::framework
