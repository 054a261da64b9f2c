// CacheBudget: the memory that every page cache of the process shares.
//
// One budget per process (default 64 MiB) covers the cached pages of every
// open file, clean and dirty alike, each page counted at its footprint in
// memory (CachedPage::Footprint). A page cache evicts its least recently used
// clean pages while the process is above the budget; dirty pages count but
// are never evicted, so a large change can hold the process above it until
// its commit. The budget is read once from the environment variable
// VELMARIX_CACHE_SIZE (bytes, or a number with K, M or G), and set at any
// time by the CACHESIZE engine option.
//
// The counters of hits (a page found in the cache) and misses (a page read
// from disk) are the process's since it started, or since ResetCounters.
// Every member is safe to use from any thread: the caches of different files
// may be used by different threads at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kv::engine {

class CacheBudget {
 public:
  static constexpr size_t kDefaultBytes = size_t{64} << 20;
  // The smallest budget accepted: below it a budget is raised to it.
  static constexpr size_t kMinimumBytes = size_t{256} << 10;
  static constexpr const char* kEnvironmentVariable = "VELMARIX_CACHE_SIZE";

  // The process's budget.
  static CacheBudget& Process();

  size_t limit() const { return limit_.load(std::memory_order_relaxed); }
  // Sets the budget (raised to kMinimumBytes); caches above it shrink at
  // their next page access.
  void set_limit(size_t bytes);
  size_t used() const { return used_.load(std::memory_order_relaxed); }
  bool over() const { return used() > limit(); }
  void Charge(int64_t delta) {
    used_.fetch_add(static_cast<size_t>(delta), std::memory_order_relaxed);
  }

  void CountHit() { hits_.fetch_add(1, std::memory_order_relaxed); }
  void CountMiss() { misses_.fetch_add(1, std::memory_order_relaxed); }
  uint64_t hits() const { return hits_.load(std::memory_order_relaxed); }
  uint64_t misses() const { return misses_.load(std::memory_order_relaxed); }
  void ResetCounters();

  explicit CacheBudget(size_t limit) : limit_(limit < kMinimumBytes ? kMinimumBytes : limit) {}

 private:
  std::atomic<size_t> limit_;
  std::atomic<size_t> used_{0};
  std::atomic<uint64_t> hits_{0};
  std::atomic<uint64_t> misses_{0};
};

// A cache size as the option and the environment variable give it: decimal
// digits, optionally followed by K, M or G (KiB, MiB, GiB; any case);
// nullopt for anything else, for 0 and for a size above 1 TiB.
std::optional<size_t> ParseCacheSize(std::string_view text);

}  // namespace kv::engine
