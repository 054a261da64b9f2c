// ProgressLine: a progress bar on one terminal line, redrawn in place, for
// vmx commands that work through many rows or records.
//
//   [##########..............................]  25% 50000 of 200000 rows, 41230 rows/s, 0:04 left
//
// It draws only when told that standard error is a terminal (never into a
// file or a pipe), at most ten times a second, and not before `delay` has
// passed (so that short runs show nothing). Text written to the same
// terminal while the bar shows goes through Interrupt(), which clears the
// line first; the next Update draws the bar again below it. Finish() either
// leaves the final state on its own line (keep) or clears the line.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace kv::vmx {

// The text of the bar without the carriage return: `done` of `total` units
// (a plural noun, "rows") after `seconds`; the rate and the time left appear
// once any unit is done.
std::string ProgressText(uint64_t done, uint64_t total, const std::string& unit, double seconds);

class ProgressLine {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  ProgressLine(std::ostream& terminal, bool is_terminal, std::string unit, uint64_t total,
               std::chrono::milliseconds delay = std::chrono::milliseconds(0),
               Clock clock = std::chrono::steady_clock::now);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Update(uint64_t done);
  // Work without a count (vmx check): the line shows "TEXT, M:SS" (the
  // time so far), redrawn like the bar.
  void Stage(const std::string& text);
  // Clears the line when the bar is drawn, so that the caller can write a
  // line of its own there; the next Update draws the bar again at once.
  void Interrupt();
  // The final state: drawn on its own line when `keep`, else the line cleared.
  void Finish(bool keep);

 private:
  double Seconds() const;
  bool Due(bool force);
  void Draw(const std::string& text);

  std::ostream& out_;
  bool terminal_;
  std::string unit_;
  uint64_t total_;
  std::chrono::milliseconds delay_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_{};
  uint64_t done_ = 0;
  bool shown_ = false;
  bool drawn_total_ = false;  // the line shows the bar at its end
  bool finished_ = false;
};

}  // namespace kv::vmx
