/*
 * Sets and parses the process-wide cache limit. The first call of Process reads the environment
 * variable once, and a missing or unreadable value falls back to the default; set_limit can change
 * the limit later, but not below the minimum.
 */
#include "engine/store/cache_budget.h"

#include <charconv>
#include <cstdlib>
#include <system_error>

namespace kv::engine {

namespace {

constexpr uint64_t kLargestSize = uint64_t{1} << 40;

size_t InitialLimit() {
  const char* text = std::getenv(CacheBudget::kEnvironmentVariable);
  if (text == nullptr) return CacheBudget::kDefaultBytes;
  return ParseCacheSize(text).value_or(CacheBudget::kDefaultBytes);
}

}  // namespace

CacheBudget& CacheBudget::Process() {
  // Never destroyed: pages of files closed at the very end of the process
  // still give their bytes back.
  static CacheBudget* const budget = new CacheBudget(InitialLimit());
  return *budget;
}

void CacheBudget::set_limit(size_t bytes) {
  limit_.store(bytes < kMinimumBytes ? kMinimumBytes : bytes, std::memory_order_relaxed);
}

void CacheBudget::ResetCounters() {
  hits_.store(0, std::memory_order_relaxed);
  misses_.store(0, std::memory_order_relaxed);
}

std::optional<size_t> ParseCacheSize(std::string_view text) {
  uint64_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars skips no blanks and takes no sign for an unsigned value, so " 8m" and "-1" fail
  // here, as does a number too large for 64 bits.
  if (error != std::errc() || stop == text.data()) return std::nullopt;
  unsigned shift = 0;
  if (stop != end) {
    if (stop + 1 != end) return std::nullopt;
    switch (*stop) {
      case 'k': case 'K': shift = 10; break;
      case 'm': case 'M': shift = 20; break;
      case 'g': case 'G': shift = 30; break;
      default: return std::nullopt;
    }
  }
  // Compared before the shift, so the shift cannot overflow: with "g" the bound is 2^40 >> 30 =
  // 1024, so "1024g" passes and "1025g" is refused.
  if (value == 0 || value > (kLargestSize >> shift)) return std::nullopt;
  return static_cast<size_t>(value << shift);
}

}  // namespace kv::engine
