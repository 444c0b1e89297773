#include "tools/zkpack/progress.h"

#include <cstdio>

#include "platform/terminal.h"

namespace zkpack {

namespace {

constexpr int kBarWidth = 30;
// Redrawing more often only costs the terminal time; a tenth of a second
// still looks smooth.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

std::string human_size(uint64_t bytes) {
  char text[32];
  if (bytes < 1000 * 1000)
    std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>((bytes + 999) / 1000));
  else
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

Progress::Progress(const std::string& what, uint64_t total)
    : active_(zk::stderr_is_terminal()), what_(what), total_(total) {
  start_ = last_draw_ = std::chrono::steady_clock::now();
  if (active_) draw();
}

Progress::~Progress() {
  // Ended early (a failure): the bar goes, so that the message that follows
  // starts a clean line.
  clear();
}

void Progress::clear() {
  if (!active_ || finished_ || last_length_ == 0) return;
  std::fprintf(stderr, "\r%*s\r", last_length_, "");
  std::fflush(stderr);
  last_length_ = 0;
}

void Progress::advance(uint64_t bytes) {
  done_ += bytes;
  if (!active_) return;
  auto now = std::chrono::steady_clock::now();
  if (now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  draw();
}

void Progress::finish() {
  if (!active_ || finished_) return;
  done_ = total_ > done_ ? total_ : done_;
  draw();
  std::fputc('\n', stderr);
  finished_ = true;
}

void Progress::draw() {
  uint64_t shown = done_ < total_ ? done_ : total_;
  int filled = total_ == 0 ? kBarWidth : static_cast<int>(shown * kBarWidth / total_);
  int percent = total_ == 0 ? 100 : static_cast<int>(shown * 100 / total_);
  char bar[kBarWidth + 1];
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '-';
  bar[kBarWidth] = '\0';
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string rate = done_ == 0 ? "" : human_size(static_cast<uint64_t>(static_cast<double>(done_) / (seconds > 0.001 ? seconds : 0.001))) + "/s";
  char line[512];
  int n = std::snprintf(line, sizeof line, "zkpack: %s [%s] %3d%% %s of %s %s", what_.c_str(), bar, percent,
                        human_size(shown).c_str(), human_size(total_).c_str(), rate.c_str());
  n = n < 0 ? 0 : n >= static_cast<int>(sizeof line) ? static_cast<int>(sizeof line) - 1 : n;
  // Spaces, not an escape sequence, clear what a longer line left: not
  // every Windows console understands escapes.
  int pad = last_length_ > n ? last_length_ - n : 0;
  std::fprintf(stderr, "\r%s%*s", line, pad, "");
  last_length_ = n;
  std::fflush(stderr);
}

}  // namespace zkpack
