#include "tools/zkpack/follow.h"

#include <algorithm>
#include <functional>

#include "arj/arj.h"
#include "platform/workers.h"

namespace zkpack {

namespace {

// How much of an archive still growing its end stands for: the reader asks
// for the end only to bound its search for the main header, which never
// looks past kArjSearchLimit, so any size beyond that bounds it the same.
constexpr int64_t kEndStandIn = int64_t{kArjSearchLimit} + 2;

}  // namespace

Follower::Follower(TempFile& file, std::FILE* out) : out_(out), reads_(file), prefix_(file.path()) {
  if (!reads_.ok()) error_ = "cannot read the file being written";
  go_over();
}

Follower::~Follower() { step_off(); }

std::string Follower::add_view(const std::string& label, int64_t base, int64_t held) {
  View v;
  v.name = prefix_ + "." + label;
  v.base = base;
  v.held = held;
  views_.push_back(v);
  return v.name;
}

void Follower::final_until(int64_t end) {
  std::fflush(out_);
  zk::Workers& w = zk::workers();
  w.lock();
  final_ = end;
  if (wanted_ >= 0 && wanted_ <= final_) w.wake_all();
  w.unlock();
}

void Follower::close_view(const std::string& name, int64_t end) {
  std::fflush(out_);
  zk::Workers& w = zk::workers();
  w.lock();
  final_ = std::max(final_, end);
  for (View& v : views_)
    if (v.name == name) v.end = end;
  w.wake_all();
  w.unlock();
}

void Follower::finish() {
  std::fflush(out_);
  zk::Workers& w = zk::workers();
  w.lock();
  for (View& v : views_)
    if (v.end < 0) v.end = std::max(final_, v.base);
  w.wake_all();
  w.unlock();
}

int64_t Follower::readable(const View& v, int64_t want) {
  zk::Workers& w = zk::workers();
  w.lock();
  int64_t can = 0;
  for (;;) {
    if (v.end >= 0) {
      can = v.end - v.base;
      break;
    }
    const int64_t final = std::min(final_, v.held);
    if (final - v.base >= want) {
      can = final - v.base;
      break;
    }
    wanted_ = v.base + want;
    w.wait();
  }
  wanted_ = -1;
  w.unlock();
  return can;
}

Follower::Stream* Follower::stream_of(std::FILE* f) {
  const std::less<const void*> before;
  const void* p = f;
  if (before(p, streams_) || !before(p, streams_ + kStreams)) return nullptr;
  return reinterpret_cast<Stream*>(f);
}

// A view's stream is a handle of the follower's own, never a run-time
// stream: it only ever comes back to this layer.
std::FILE* Follower::fopen(const char* path, const char* mode) {
  for (std::size_t i = 0; i < views_.size(); ++i) {
    if (!same_reader_path(path, views_[i].name)) continue;
    if (mode[0] != 'r' || !reads_.ok()) return nullptr;
    for (Stream& s : streams_) {
      if (s.open) continue;
      s = Stream{true, i, 0};
      return reinterpret_cast<std::FILE*>(&s);
    }
    return nullptr;
  }
  return below_->fopen(path, mode);
}

int Follower::fclose(std::FILE* f) {
  Stream* s = stream_of(f);
  if (!s) return below_->fclose(f);
  s->open = false;
  return 0;
}

std::size_t Follower::fread(void* buf, std::size_t size, std::size_t n, std::FILE* f) {
  Stream* s = stream_of(f);
  if (!s) return below_->fread(buf, size, n, f);
  const View& v = views_[s->view];
  const int64_t want = static_cast<int64_t>(size * n);
  if (want == 0) return 0;
  const int64_t can = readable(v, s->pos + want);
  const int64_t take = std::max<int64_t>(0, std::min(want, can - s->pos));
  const int64_t got = take ? reads_.read(v.base + s->pos, buf, static_cast<std::size_t>(take)) : 0;
  if (got <= 0) return 0;
  s->pos += got;
  return static_cast<std::size_t>(got) / size;
}

int Follower::fgetc(std::FILE* f) {
  if (!stream_of(f)) return below_->fgetc(f);
  unsigned char c = 0;
  return fread(&c, 1, 1, f) == 1 ? c : EOF;
}

int Follower::fseek(std::FILE* f, long offset, int whence) {
  Stream* s = stream_of(f);
  if (!s) return below_->fseek(f, offset, whence);
  int64_t from = 0;
  if (whence == SEEK_CUR) from = s->pos;
  if (whence == SEEK_END) from = readable(views_[s->view], kEndStandIn);
  if (from + offset < 0) return -1;
  s->pos = from + offset;
  return 0;
}

long Follower::ftell(std::FILE* f) {
  Stream* s = stream_of(f);
  return s ? static_cast<long>(s->pos) : below_->ftell(f);
}

// Views are only read.
std::size_t Follower::fwrite(const void* buf, std::size_t size, std::size_t n, std::FILE* f) {
  return stream_of(f) ? 0 : below_->fwrite(buf, size, n, f);
}
int Follower::putc(int c, std::FILE* f) { return stream_of(f) ? EOF : below_->putc(c, f); }
int Follower::setvbuf(std::FILE* f, char* buf, int mode, std::size_t size) {
  return stream_of(f) ? 0 : below_->setvbuf(f, buf, mode, size);
}
void Follower::reserve(std::FILE* f, int64_t size) {
  if (!stream_of(f)) below_->reserve(f, size);
}

// A view's bytes never change once the reader may see them, so each view
// is one unchanged file to it, whenever it is opened.
bool Follower::identify(std::FILE* f, zk::FileIdentity* out) {
  Stream* s = stream_of(f);
  if (!s) return below_->identify(f, out);
  *out = zk::FileIdentity{0, s->view + 1, 0, 0};
  return true;
}

}  // namespace zkpack
