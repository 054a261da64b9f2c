// The progress line of vmx.
#include "tools/vmx/vmx_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kv::vmx {
namespace {

// Turns counts and elapsed time into a one-line bar and decides when that line may be written.
// Update and Stage ask Due first and then Draw; Interrupt and Finish write directly. The shown_
// flag records whether text stands on the line, which lets Due skip the redraw interval after an
// Interrupt and tells the destructor whether a newline is needed. Once finished_ is set, nothing
// more is written.
constexpr int kBarWidth = 40;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// Erase the whole line and return to its start.
constexpr char kClearLine[] = "\r\033[K";

// M:SS (H:MM:SS from an hour), the seconds rounded up when `up`, else to
// the nearest.
std::string ClockText(double seconds, bool up) {
  // A negative value must not reach the conversion to an unsigned type.
  seconds = std::max(0.0, seconds);
  const auto whole = static_cast<uint64_t>(up ? std::ceil(seconds) : std::round(seconds));
  char text[32];
  // The test uses the rounded value, so 3599.6 seconds to the nearest gives 1:00:00 and not 60:00.
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                  static_cast<unsigned long long>(whole / 3600),
                  static_cast<unsigned long long>(whole / 60 % 60),
                  static_cast<unsigned long long>(whole % 60));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(whole / 60),
                  static_cast<unsigned long long>(whole % 60));
  }
  return text;
}

}  // namespace

std::string ProgressText(uint64_t done, uint64_t total, const std::string& unit, double seconds) {
  // Keeps filled within kBarWidth, as a negative count of dots would become a huge string length,
  // and keeps total - done from wrapping.
  done = std::min(done, total);
  // Division rounds down, so 100% appears only when done equals total: 199999 of 200000 is 99%.
  const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
  const int filled = total == 0 ? kBarWidth : static_cast<int>(done * kBarWidth / total);
  char head[32];
  std::snprintf(head, sizeof head, "] %3d%% ", percent);
  std::string text = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + head +
                     std::to_string(done) + " of " + std::to_string(total) + " " + unit;
  // Both are divisors below, done by way of the rate. For 50000 of 200000 in 1.25 s the rate is
  // 40000, and 150000 / 40000 = 3.75 s is shown as 0:04.
  if (done > 0 && seconds > 0) {
    const double rate = static_cast<double>(done) / seconds;
    text += ", " + std::to_string(static_cast<uint64_t>(std::llround(rate))) + " " + unit + "/s";
    text += done == total ? ", " + ClockText(seconds, false) + " in all"
                          : ", " + ClockText(static_cast<double>(total - done) / rate, true) + " left";
  }
  return text;
}

// start_ is read through the member clock_, since the parameter has been moved from; clock_ must
// stay declared before start_.
ProgressLine::ProgressLine(std::ostream& terminal, bool is_terminal, std::string unit,
                           uint64_t total, std::chrono::milliseconds delay, Clock clock)
    : out_(terminal),
      terminal_(is_terminal),
      unit_(std::move(unit)),
      total_(total),
      delay_(delay),
      clock_(std::move(clock)),
      start_(clock_()) {
  if (terminal_ && delay_.count() == 0) Update(0);
}

ProgressLine::~ProgressLine() {
  // An error line that follows goes below the bar, never over it.
  if (shown_ && !finished_) {
    out_ << '\n';
    out_.flush();
  }
}

double ProgressLine::Seconds() const {
  return std::chrono::duration<double>(clock_() - start_).count();
}

// A true result also restarts the interval, so the caller has to draw.
bool ProgressLine::Due(bool force) {
  if (!terminal_ || finished_) return false;
  const auto now = clock_();
  if (now - start_ < delay_) return false;
  if (!force && shown_ && now - last_draw_ < kRedrawInterval) return false;
  last_draw_ = now;
  return true;
}

void ProgressLine::Draw(const std::string& text) {
  out_ << kClearLine << text;
  out_.flush();
  shown_ = true;
}

void ProgressLine::Update(uint64_t done) {
  done_ = done;
  if (Due(false)) {
    Draw(ProgressText(done_, total_, unit_, Seconds()));
    // Set only when the bar was really drawn, because Finish relies on it to leave out the last
    // drawing.
    drawn_total_ = done_ >= total_;
  }
}

void ProgressLine::Stage(const std::string& text) {
  if (Due(false)) {
    Draw(text + ", " + ClockText(Seconds(), false));
    drawn_total_ = false;
  }
}

void ProgressLine::Interrupt() {
  if (!shown_ || finished_) return;
  out_ << kClearLine;
  out_.flush();
  shown_ = false;
}

void ProgressLine::Finish(bool keep) {
  if (!terminal_ || finished_) return;
  if (keep) {
    // Drawn without asking Due, so the interval cannot suppress the final state; a run shorter
    // than the delay stays silent.
    if (Seconds() >= static_cast<double>(delay_.count()) / 1000) {
      // The bar at its end stays as drawn; else it is drawn at its end.
      if (!(shown_ && drawn_total_)) Draw(ProgressText(total_, total_, unit_, Seconds()));
      out_ << '\n';
    }
  } else if (shown_) {
    out_ << kClearLine;
  }
  out_.flush();
  finished_ = true;
  shown_ = false;
}

}  // namespace kv::vmx
