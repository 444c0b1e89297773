#include "tools/zkpack/follow.h"

#include <algorithm>
#include <cstring>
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

std::vector<uint8_t> Follower::header_in_file(int64_t header_at, int64_t data_at) {
  std::fflush(out_);
  std::vector<uint8_t> h(static_cast<std::size_t>(data_at - header_at));
  if (reads_.read(header_at, h.data(), h.size()) != static_cast<int64_t>(h.size())) h.clear();
  return h;
}

Follower::Ahead* Follower::ahead_at(int64_t header_at) {
  for (Ahead& a : aheads_)
    if (a.header_at == header_at) return &a;
  return nullptr;
}

bool Follower::ahead(int64_t header_at, int64_t data_at) {
  Ahead a;
  a.header_at = header_at;
  a.data_at = data_at;
  a.first = header_in_file(header_at, data_at);
  if (a.first.empty()) return false;
  zk::Workers& w = zk::workers();
  w.lock();
  aheads_.push_back(std::move(a));
  w.unlock();
  return true;
}

void Follower::settle(int64_t header_at) {
  zk::Workers& w = zk::workers();
  w.lock();
  Ahead* a = ahead_at(header_at);
  const int64_t data_at = a ? a->data_at : 0;
  w.unlock();
  if (!a) return;
  std::vector<uint8_t> last = header_in_file(header_at, data_at);
  w.lock();
  a = ahead_at(header_at);
  if (a) {
    a->last = std::move(last);
    if (a->last.empty()) give_up(*a);  // no header to hand over: a run under `first` is void
  }
  w.wake_all();
  w.unlock();
}

// A run that read into the entry's data under its stand-ins is void at
// once; one that only saw its header is, should it read on into the data.
void Follower::give_up(Ahead& a) {
  a.abandoned = true;
  const int i = static_cast<int>(&a - aheads_.data());
  for (Stream& s : streams_)
    if (s.entered == i) s.spoiled = true;
}

void Follower::abandon(int64_t header_at) {
  zk::Workers& w = zk::workers();
  w.lock();
  if (Ahead* a = ahead_at(header_at)) give_up(*a);
  final_ = std::min(final_, header_at);
  w.wake_all();
  w.unlock();
}

bool Follower::last_run_void() {
  if (!last_void_) return false;
  last_void_ = false;
  // A run can end under the stand-ins before the entry is settled (the
  // data it read was damaged); the next is made once it is, so that it
  // reads the entry as it ends up.
  zk::Workers& w = zk::workers();
  w.lock();
  // By index: the writer may add entries meanwhile, moving them all.
  if (void_entry_ >= 0) {
    const std::size_t i = static_cast<std::size_t>(void_entry_);
    while (aheads_[i].last.empty() && !aheads_[i].abandoned) w.wait();
  }
  w.unlock();
  return true;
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
  // An entry left unsettled (the pack failed) is read from the file as it
  // stands, stand-ins and all; a run under its first header is void.
  for (Ahead& a : aheads_)
    if (a.last.empty() && !a.abandoned) give_up(a);
  w.wake_all();
  w.unlock();
}

bool Follower::cuts_into_ahead(unsigned bit, int64_t from, int64_t to) const {
  for (const Ahead& a : aheads_) {
    if (a.seen & bit || !a.last.empty() || a.abandoned) continue;
    const bool overlaps = from < a.data_at && to > a.header_at;
    if (overlaps && !(from <= a.header_at && to >= a.data_at)) return true;
  }
  return false;
}

int64_t Follower::readable(const Stream& s, int64_t want, bool reads) {
  const View& v = views_[s.view];
  const unsigned bit = 1u << (&s - streams_);
  zk::Workers& w = zk::workers();
  w.lock();
  int64_t can = 0;
  for (;;) {
    if (s.spoiled) {
      can = s.pos;
      break;
    }
    if (v.end >= 0) {
      can = v.end - v.base;
      break;
    }
    const int64_t final = std::min(final_, v.held);
    if (final - v.base >= want && !(reads && cuts_into_ahead(bit, v.base + s.pos, v.base + want))) {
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
      zk::Workers& w = zk::workers();
      w.lock();
      // With no run under way, the entries whose final header is written
      // (or given up) are the file's own bytes to every run from now on:
      // only the others are kept, so that they stay few whatever the
      // number of files.
      bool none_open = true;
      for (const Stream& o : streams_) none_open = none_open && !o.open;
      if (none_open)
        aheads_.erase(std::remove_if(aheads_.begin(), aheads_.end(),
                                     [](const Ahead& a) { return !a.last.empty() || a.abandoned; }),
                      aheads_.end());
      s = Stream{true, i, 0};
      for (Ahead& a : aheads_) a.seen &= ~(1u << (&s - streams_));
      w.unlock();
      return reinterpret_cast<std::FILE*>(&s);
    }
    return nullptr;
  }
  return below_->fopen(path, mode);
}

int Follower::fclose(std::FILE* f) {
  Stream* s = stream_of(f);
  if (!s) return below_->fclose(f);
  zk::Workers& w = zk::workers();
  w.lock();
  // The entry the run read under the stand-ins (one, or the first of
  // several when it went astray).
  last_void_ = s->spoiled || (s->entered >= 0 && !s->settled);
  void_entry_ = s->entered;
  for (std::size_t i = 0; i < aheads_.size() && last_void_ && void_entry_ < 0; ++i)
    if (aheads_[i].seen & 1u << (s - streams_)) void_entry_ = static_cast<int>(i);
  s->open = false;
  w.unlock();
  return 0;
}

std::size_t Follower::fread(void* buf, std::size_t size, std::size_t n, std::FILE* f) {
  Stream* s = stream_of(f);
  if (!s) return below_->fread(buf, size, n, f);
  const View& v = views_[s->view];
  const int64_t want = static_cast<int64_t>(size * n);
  if (want == 0) return 0;
  const int64_t can = readable(*s, s->pos + want, true);
  const int64_t take = std::max<int64_t>(0, std::min(want, can - s->pos));
  const int64_t got = take ? reads_.read(v.base + s->pos, buf, static_cast<std::size_t>(take)) : 0;
  if (got <= 0) return 0;
  if (!ahead_read(*s, v.base + s->pos, static_cast<uint8_t*>(buf), got)) return 0;
  s->pos += got;
  return static_cast<std::size_t>(got) / size;
}

// What a read of [from, from + got) brings of the headers written ahead: a
// header the stream read under its stand-ins, or one not final yet (which
// readable() lets it read only whole), is the header as first written, the
// same for every read of that stream, whatever the file holds by then. A
// read from the data of the entry whose stand-ins it read hands the reader
// the final header, once there is one. False once the run is void: the
// read brings nothing.
bool Follower::ahead_read(Stream& s, int64_t from, uint8_t* buf, int64_t got) {
  const unsigned bit = 1u << (&s - streams_);
  bool hand_over = false;
  zk::Workers& w = zk::workers();
  w.lock();
  for (std::size_t i = 0; i < aheads_.size(); ++i) {
    Ahead& a = aheads_[i];
    const int64_t lo = std::max(from, a.header_at), hi = std::min(from + got, a.data_at);
    if (lo < hi) {
      // The final header as read back once written, not the file's bytes
      // of this read, which may have been taken while it was rewritten.
      const bool first = a.seen & bit || (a.last.empty() && !a.abandoned);
      const std::vector<uint8_t>& h = first ? a.first : a.last;
      if (!h.empty()) std::memcpy(buf + (lo - from), h.data() + (lo - a.header_at), static_cast<std::size_t>(hi - lo));
      if (first) a.seen |= bit;
    }
    if (!(a.seen & bit) || from < a.data_at) continue;
    // Reading on into this entry's data: the reader decodes it, under
    // the stand-ins (a run reads into one entry's data alone).
    if (s.entered < 0) s.entered = static_cast<int>(i);
    if (s.entered != static_cast<int>(i) || a.abandoned) s.spoiled = true;
    if (!s.spoiled && !s.settled && !a.last.empty()) {
      settling_ = a.last;
      hand_over = true;
    }
  }
  // A run the writer spoils after this is found out at its next read.
  bool spoiled = s.spoiled;
  w.unlock();
  if (hand_over) {
    // On the reading thread, inside the reader's read: before it uses what
    // the read brings.
    const bool settled = arj_settle_entry(settling_.data(), static_cast<int32_t>(settling_.size()));
    w.lock();
    if (settled)
      s.settled = true;
    else
      s.spoiled = true;
    spoiled = s.spoiled;
    w.unlock();
  }
  return !spoiled;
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
  if (whence == SEEK_END) from = readable(*s, kEndStandIn, false);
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
