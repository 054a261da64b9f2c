// Transcript: the console back end's record of what the program showed, as
// JSON lines (platform/json_line.h), for tests and for reading afterwards.
//
// Every entry is one line: {"seq":N,"event":"...", fields...}. seq counts the
// entries from 1 in the order they were written. Each line is written whole,
// under a lock, as soon as it is recorded (nothing is buffered), so entries
// from several threads never mix and a program that ends abruptly loses none. Opening a
// transcript replaces an old file of the same name. docs/console.md lists the
// events and their fields.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/json_line.h"

namespace kv::platform {

class Transcript {
 public:
  // Creates (or empties) the file; nullptr with the last-error value set when
  // it cannot be created.
  static std::unique_ptr<Transcript> Create(const std::string& path);

  Transcript(const Transcript&) = delete;
  Transcript& operator=(const Transcript&) = delete;
  ~Transcript();

  // Writes {"seq":..,"event":event, fields...}.
  void Record(std::string_view event, const JsonLine& fields);

  // Whether a line could not be written completely (a full disk...).
  bool failed() const;

 private:
  explicit Transcript(int fd) : fd_(fd) {}

  const int fd_;
  mutable std::mutex mu_;
  int64_t seq_ = 0;
  bool failed_ = false;
};

}  // namespace kv::platform
