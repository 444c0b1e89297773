// Progress of a long pack or extraction, as a bar with bytes and rate on
// stderr, redrawn in place; drawn only when stderr is a terminal, so that
// logs and pipes get nothing of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zkpack {

class Progress {
 public:
  // `what` names the work ("packing setup.exe"); `total` is its size in
  // bytes, which the bar is measured against.
  Progress(const std::string& what, uint64_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `bytes` more are done.
  void advance(uint64_t bytes);
  // All of it is done: the bar is drawn full and the line ended.
  void finish();
  // Takes the bar off the line, for a message; a later advance() draws it
  // again.
  void clear();

 private:
  void draw();

  bool active_;
  bool finished_ = false;
  std::string what_;
  uint64_t total_;
  uint64_t done_ = 0;
  int last_length_ = 0;
  std::chrono::steady_clock::time_point start_, last_draw_;
};

// "12.3 MB", "512 bytes": a size as a bar shows it.
std::string human_size(uint64_t bytes);

}  // namespace zkpack
