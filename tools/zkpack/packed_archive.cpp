#include "tools/zkpack/packed_archive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/files.h"
#include "platform/workers.h"
#include "tools/zkpack/crc32.h"
#include "tools/zkpack/follow.h"
#include "tools/zkpack/temp_files_os.h"

namespace zkpack {

namespace {

std::string sys_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// The size of the file at `path`, or -1.
int64_t size_of(const std::string& path) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

// Files whose sizes one thread asks for at a time.
constexpr std::size_t kSizesPerTake = 64;
// Jobs cut and not yet taken, per thread, below which a thread asks for
// more sizes before it takes a job, so that the cutting keeps ahead.
constexpr std::size_t kJobsAheadPerThread = 2;

// Jobs out at once, per thread: many, so that a tree of small files keeps
// every thread busy behind one large piece that is slow to compress; the
// bytes they hold are bounded apart (kPiecesInFlight), and a slot gives its
// buffers back once they are no longer needed.
constexpr std::size_t kJobsPerThread = 256;
// Bytes of pieces out at once, in whole pieces per thread (and one more):
// a piece being compressed holds its bytes and the history read with them,
// one compressed and waiting to be written its compressed bytes alone,
// unless its bytes may still be stored (see Pipeline::keeps_bytes).
constexpr std::size_t kPiecesInFlight = 2;

// Threads each thread starts before it takes a job: they come up in a
// tree, a few steps deep, not one after another on the caller's thread,
// whose every stall (its processor taken, or the system slow to make a
// thread while the first ones fault in their memory) held up all the
// later ones; on a busy machine the last of 15 started up to 30 ms late.
constexpr int kStartsPerThread = 2;

// A piece on its way through, in the slot the pipeline keeps for it: read
// and compressed by whichever thread takes it, written by whichever thread
// finds it next in order.
struct Piece {
  uint64_t job = 0;
  bool done = false;
  std::string error;          // reading failed: the writer reports it in its turn
  std::vector<uint8_t> data;  // the history, then the piece; given back once compressed unless stored
  std::size_t begin = 0;      // where the piece starts in data
  std::size_t held = 0;       // the bytes it counts against the pipeline's budget
  uint32_t crc = 0;           // of the piece's bytes
  uint32_t history_crc = 0;   // of the history it was given (not first)
  uint32_t tail_crc = 0;      // of its last history bytes, the next piece's history (not last)
  arjenc::BitWriter bits;
};

// What the writer keeps of the file whose pieces it is writing.
struct Entry {
  ArjWriter::PendingEntry pending;
  arjenc::BitWriter joined;  // the bits of a partial last byte between pieces
  uint64_t written = 0;      // compressed bytes written
  bool stored = false;       // given up: the data would not be smaller
  bool followed = false;     // read back piece by piece as it is written (see Follower::ahead)
  uint32_t crc = 0;          // of the file's bytes so far
  uint32_t tail_crc = 0;     // of the last piece's tail
};

// The work is a list of jobs, cut in file order as the sizes come in
// (Cutter): each file's size is asked for by all threads, a few files at a
// time, while the jobs cut ahead run short or none is left to take. Jobs
// are taken in order, each by one thread that reads its own piece (and
// the history before it) from the file, CRCs and compresses it. The jobs
// out, from the oldest not yet written to the newest taken, are bounded in
// number (the slots) and in the bytes they hold, which bounds the memory
// whatever the sizes. Pieces are written in job order by whichever thread
// finds the next one done, while the others go on compressing: no thread
// waits for another except when the jobs out are at their bound or the
// work runs out.
class Pipeline {
 public:
  Pipeline(ArjWriter& writer, std::FILE* out, const std::vector<PackedFile>& files, const PackSettings& s,
           Progress* progress, Follower* follower)
      : writer_(writer), out_(out), files_(files), level_{s.method, s.max}, threads_(s.threads), progress_(progress),
        follower_(follower), sizes_(files.size()) {
    if (threads_ <= 0) threads_ = zk::workers().spare() + 1;
    const std::size_t threads = static_cast<std::size_t>(threads_);
    pieces_.resize(threads * kJobsPerThread + 1);
    most_spares_ = threads * kPiecesInFlight + 1;
    budget_ = most_spares_ * (kPieceBytes + arjenc::history_bytes(level_.method));
    jobs_ahead_ = threads * kJobsAheadPerThread;
    planned_ = cutter_.done();
  }

  std::string run();

 private:
  static void work(void* self) {
    zk::workers().lock();
    static_cast<Pipeline*>(self)->start_threads();
    static_cast<Pipeline*>(self)->take_jobs();
    zk::workers().unlock();
  }
  void start_threads();
  // The loop of every thread, the caller's too; called and left under the lock.
  void take_jobs();
  void take_sizes();
  void write_in_order();

  bool store() const { return level_.method == 0; }
  // The bytes a job holds: its piece and the history read with it.
  std::size_t holds(const Cut& c) const {
    const std::size_t keep = store() ? 0 : arjenc::history_bytes(level_.method);
    return c.length + (c.at < keep ? static_cast<std::size_t>(c.at) : keep);
  }
  // Whether the writer may still need the piece's bytes, once it is
  // compressed: to store them, or to store the file they make up whole.
  bool keeps_bytes(const Cut& c, const Piece& p) const {
    return store() || (c.first && c.last && p.error.empty() && (p.bits.bit_count() + 7) / 8 >= c.length);
  }
  void take_buffers(Piece& p);
  void give_back_bytes(Piece& p);
  void give_back_bits(Piece& p);
  void run_job(const Cut& c, Piece& p);
  std::string read_piece(const Cut& c, Piece& p);
  std::string write_piece(const Cut& c, Piece& p);
  std::string write_cut(const Cut& c, Piece& p);
  std::string store_copy(std::size_t file);

  ArjWriter& writer_;
  std::FILE* out_;
  const std::vector<PackedFile>& files_;
  arjenc::Level level_;
  int threads_;
  Progress* progress_;
  Follower* follower_;

  // Under the lock.
  std::size_t next_size_ = 0;  // files whose size was taken to be asked for
  std::vector<int64_t> sizes_;
  Cutter cutter_{sizes_};
  std::size_t jobs_ahead_ = 0;
  bool planned_ = false;  // every file cut
  std::vector<Cut> jobs_;
  std::size_t next_job_ = 0, next_write_ = 0;
  std::size_t budget_ = 0, held_ = 0;  // bytes the jobs out may hold, and hold
  bool writing_ = false;
  bool stop_ = false;   // a piece failed to be written: every thread returns
  int waiting_ = 0;     // threads in wait()
  std::size_t to_start_ = 0;  // threads still to be started
  int starting_ = 0;          // threads being started
  std::vector<int> started_;
  std::string error_;
  std::vector<Piece> pieces_;  // job j in slot j % size
  // Buffers of pieces done with, for the next ones: a piece is read and
  // compressed into memory already in use, not into pages the system must
  // map and clear again. As many of each are kept as the budget lets whole
  // pieces be out at once, so that once the first pieces have grown their
  // buffers none is made or freed again: on every processor, each mapping
  // made or given back (and each growth of a thread's heap) holds up the
  // page faults of all the other threads while it lasts.
  std::size_t most_spares_ = 0;
  std::vector<std::vector<uint8_t>> spare_bytes_;
  std::vector<arjenc::BitWriter> spare_bits_;

  // The writer's, whichever thread holds that part.
  Entry entry_;
  std::vector<uint8_t> out_bytes_;  // a piece's compressed bytes on their way out, its room kept
};

// Asks for the sizes of the next kSizesPerTake files, if any are left, and
// cuts what they make certain. Called and left under the lock.
void Pipeline::take_sizes() {
  zk::Workers& w = zk::workers();
  if (next_size_ == files_.size()) return;
  const std::size_t from = next_size_, to = std::min(files_.size(), from + kSizesPerTake);
  next_size_ = to;
  w.unlock();
  for (std::size_t i = from; i < to; ++i) sizes_[i] = size_of(files_[i].path);
  w.lock();
  const std::size_t before = jobs_.size();
  cutter_.sized(from, to, &jobs_);
  const bool planned = cutter_.done();
  if ((jobs_.size() != before || planned != planned_) && waiting_) w.wake_all();
  planned_ = planned;
}

void Pipeline::take_jobs() {
  zk::Workers& w = zk::workers();
  while (!stop_) {
    if (next_size_ < files_.size() && jobs_.size() - next_job_ < jobs_ahead_) {
      take_sizes();
      continue;
    }
    // The next job to be written is always taken, whatever the bytes out,
    // which are then all the others' that wait to be written after it.
    if (next_job_ < jobs_.size() && next_job_ < next_write_ + pieces_.size() &&
        (held_ + holds(jobs_[next_job_]) <= budget_ || next_job_ == next_write_)) {
      const std::size_t j = next_job_++;
      const Cut c = jobs_[j];  // jobs_ may grow meanwhile
      Piece& p = pieces_[j % pieces_.size()];
      p.job = j;
      p.held = holds(c);
      held_ += p.held;
      take_buffers(p);
      w.unlock();
      run_job(c, p);
      w.lock();
      p.done = true;
      if (!keeps_bytes(c, p)) {
        give_back_bytes(p);
        if (waiting_) w.wake_all();  // room for another piece
      }
      if (j == next_write_ && !writing_) write_in_order();
      continue;
    }
    if (planned_ && next_job_ == jobs_.size()) break;
    if (next_size_ < files_.size()) {
      take_sizes();
      continue;
    }
    ++waiting_;
    w.wait();
    --waiting_;
  }
}

// Writes the pieces that are done, in order, from the next one on; holds
// the writer's part meanwhile so that no other thread writes.
void Pipeline::write_in_order() {
  zk::Workers& w = zk::workers();
  writing_ = true;
  while (!stop_ && next_write_ < jobs_.size()) {
    Piece& p = pieces_[next_write_ % pieces_.size()];
    if (!p.done || p.job != next_write_) break;
    const Cut c = jobs_[next_write_];
    w.unlock();
    std::string err = p.error.empty() ? write_piece(c, p) : p.error;
    w.lock();
    give_back_bytes(p);
    give_back_bits(p);
    held_ -= p.held;
    p.held = 0;
    p.done = false;
    ++next_write_;
    if (!err.empty()) {
      error_ = err;
      stop_ = true;
    }
  }
  writing_ = false;
  // Once for all the pieces written: what they made room for, or the end.
  if (waiting_) w.wake_all();
}

// The slot's buffers, empty until now, from those given back; under the lock.
void Pipeline::take_buffers(Piece& p) {
  if (!spare_bytes_.empty()) {
    p.data.swap(spare_bytes_.back());
    spare_bytes_.pop_back();
  }
  if (!spare_bits_.empty()) {
    std::swap(p.bits, spare_bits_.back());
    spare_bits_.pop_back();
  }
}

// The piece's bytes go back to the spares (or to the system beyond them),
// and it holds its compressed bytes alone from then on; under the lock.
void Pipeline::give_back_bytes(Piece& p) {
  const std::size_t kept = static_cast<std::size_t>((p.bits.bit_count() + 7) / 8);
  held_ = held_ - p.held + kept;
  p.held = kept;
  if (p.data.capacity() != 0 && spare_bytes_.size() < most_spares_)
    spare_bytes_.push_back(std::move(p.data));
  std::vector<uint8_t>().swap(p.data);
}

// The piece's bits, written, go back the same way; under the lock.
void Pipeline::give_back_bits(Piece& p) {
  p.bits.clear();
  if (spare_bits_.size() < most_spares_) spare_bits_.push_back(std::move(p.bits));
  p.bits = arjenc::BitWriter();
}

void Pipeline::run_job(const Cut& c, Piece& p) {
  p.error = read_piece(c, p);
  if (p.error.empty() && !store()) arjenc::compress(p.data.data(), p.begin, p.data.size(), level_, &p.bits);
}

std::string Pipeline::read_piece(const Cut& c, Piece& p) {
  const PackedFile& f = files_[c.file];
  if (sizes_[c.file] < 0) {
    const int in = os::open_input(f.path);
    if (in < 0) return sys_error(f.path + ": cannot open");
    os::close(in);
    return f.path + ": cannot tell its size";
  }
  if (static_cast<uint64_t>(sizes_[c.file]) > kMaxArjSize) return f.path + ": larger than 2^31-1 bytes";
  const std::size_t keep = store() ? 0 : arjenc::history_bytes(level_.method);
  const std::size_t history = holds(c) - c.length;
  p.begin = history;
  p.data.resize(history + c.length);
  if (!p.data.empty()) {
    const int in = os::open_input(f.path);
    if (in < 0) return sys_error(f.path + ": cannot open");
    const int64_t got = os::read_input(in, static_cast<int64_t>(c.at - history), p.data.data(), p.data.size());
    std::string err;
    if (got < 0)
      err = sys_error(f.path + ": read failed");
    else if (static_cast<uint64_t>(got) != p.data.size())
      err = f.path + ": changed while being packed";
    os::close(in);
    if (!err.empty()) return err;
  }
  p.crc = crc32_of(p.data.data() + history, c.length);
  // The history is read again by each piece, from the file: the CRCs of the
  // same bytes as the piece before saw them and as this one sees them tell
  // whether the file changed in between.
  if (!c.first) p.history_crc = crc32_of(p.data.data(), history);
  if (!c.last) {
    const std::size_t tail = p.data.size() < keep ? p.data.size() : keep;
    p.tail_crc = crc32_of(p.data.data() + p.data.size() - tail, tail);
  }
  return "";
}

// Copies the file into the entry's data as it is, over whatever compressed
// data was written there (never more than the file's size).
std::string Pipeline::store_copy(std::size_t file) {
  const PackedFile& f = files_[file];
  if (std::fseek(out_, entry_.pending.data_at, SEEK_SET) != 0) return sys_error("seek failed");
  std::FILE* in = std::fopen(f.path.c_str(), "rb");
  if (!in) return sys_error(f.path + ": cannot open");
  std::vector<uint8_t> buf(1 << 16);
  uint64_t left = static_cast<uint64_t>(sizes_[file]);
  uint32_t crc = 0xFFFFFFFFu;
  std::string err;
  while (left && err.empty()) {
    const std::size_t n = left < buf.size() ? static_cast<std::size_t>(left) : buf.size();
    if (std::fread(buf.data(), 1, n, in) != n) {
      err = f.path + ": changed while being packed";
    } else {
      crc = crc32_update(crc, buf.data(), n);
      if (zk::files().fwrite(buf.data(), 1, n, out_) != n) err = sys_error("write failed");
      left -= n;
    }
  }
  std::fclose(in);
  if (err.empty() && ~crc != entry_.crc) err = f.path + ": changed while being packed";
  return err;
}

// A follower reads an entry's pieces as they are written, under the header
// that went out first, while the entry is compressed and stays so: each
// piece is final once written. The last is final with the final header.
std::string Pipeline::write_piece(const Cut& c, Piece& p) {
  std::string err = write_cut(c, p);
  if (err.empty() && follower_ && (c.last || (entry_.followed && !entry_.stored)))
    follower_->final_until(std::ftell(out_));
  return err;
}

std::string Pipeline::write_cut(const Cut& c, Piece& p) {
  const PackedFile& f = files_[c.file];
  const uint32_t size = static_cast<uint32_t>(sizes_[c.file]);
  const bool stored_only = store();
  if (progress_) progress_->advance(c.length);
  std::string err;
  if (c.first && c.last) {
    // The whole file at hand: its entry goes out final, in one write.
    std::vector<uint8_t>& bytes = out_bytes_;
    bytes.clear();
    if (!stored_only) p.bits.finish(&bytes);
    if (stored_only || bytes.size() >= size)
      err = writer_.add_entry(f.path, f.stored, 0, size, p.crc, p.data.data() + p.begin, c.length);
    else
      err = writer_.add_entry(f.path, f.stored, level_.method, size, p.crc, bytes.data(), bytes.size());
    return err.empty() ? "" : f.path + ": " + err;
  }
  if (c.first) {
    entry_ = Entry();
    entry_.stored = stored_only;
    // Compressed, the data stays within the file's size, which stands in
    // for its compressed size until the end.
    const int method = stored_only ? 0 : level_.method;
    if (!(err = writer_.begin_entry(f.path, f.stored, &entry_.pending, method, size)).empty())
      return f.path + ": " + err;
    entry_.followed = follower_ && !stored_only && follower_->ahead(entry_.pending.header_at, entry_.pending.data_at);
  } else if (p.history_crc != entry_.tail_crc) {
    return f.path + ": changed while being packed";
  }
  entry_.crc = c.first ? p.crc : crc32_combine(entry_.crc, p.crc, c.length);
  entry_.tail_crc = p.tail_crc;
  if (entry_.stored) {
    if (stored_only && c.length &&
        zk::files().fwrite(p.data.data() + p.begin, 1, c.length, out_) != c.length)
      return sys_error("write failed");
  } else {
    entry_.joined.append(p.bits);
    std::vector<uint8_t>& bytes = out_bytes_;
    if (c.last)
      entry_.joined.finish(&bytes);
    else
      entry_.joined.take_whole_bytes(&bytes);
    if (c.last) entry_.joined.clear();
    // Compressed data may never outgrow the file, so that the stored copy
    // which then replaces it covers every byte written; and when it ends
    // no smaller than the file, the stored copy is the better entry.
    const uint64_t total = entry_.written + bytes.size();
    if (total > size || (c.last && total >= size)) {
      entry_.stored = true;
      if (entry_.followed) follower_->abandon(entry_.pending.header_at);
    } else {
      if (!bytes.empty() && zk::files().fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size())
        return sys_error("write failed");
      entry_.written += bytes.size();
    }
  }
  if (!c.last) return "";
  if (entry_.stored && !stored_only && !(err = store_copy(c.file)).empty()) return err;
  if (entry_.stored) {
    err = writer_.end_entry(entry_.pending, 0, size, size, entry_.crc);
  } else {
    err = writer_.end_entry(entry_.pending, level_.method, static_cast<uint32_t>(entry_.written), size, entry_.crc);
    if (err.empty() && entry_.followed) follower_->settle(entry_.pending.header_at);
  }
  return err.empty() ? "" : f.path + ": " + err;
}

// Starts up to kStartsPerThread of the threads still wanted, each of
// which does the same before its first job. Called and left under the lock.
void Pipeline::start_threads() {
  zk::Workers& w = zk::workers();
  for (int n = 0; n < kStartsPerThread && to_start_ > 0 && !stop_; ++n) {
    --to_start_;
    ++starting_;
    w.unlock();
    const int t = w.start(work, this);
    w.lock();
    --starting_;
    if (t >= 0)
      started_.push_back(t);
    else
      to_start_ = 0;  // none to be had: the threads there are do the work
    if (starting_ == 0 && waiting_) w.wake_all();  // the caller may be waiting to join them
  }
}

std::string Pipeline::run() {
  zk::Workers& w = zk::workers();
  // The largest buffers: a piece's bytes with their history, and the room
  // of its bits, which doubles as it fills and may outgrow them.
  w.keep_buffers(2 * (kPieceBytes + arjenc::history_bytes(level_.method)));
  // Files few enough for one thread to size are cut before any other
  // thread starts, and no more start than there are pieces for them (the
  // payload's own files are often a single small one).
  w.lock();
  if (files_.size() <= kSizesPerTake) take_sizes();
  std::size_t helpers = static_cast<std::size_t>(threads_ - 1);
  if (planned_) helpers = std::min(helpers, jobs_.empty() ? 0 : jobs_.size() - 1);
  to_start_ = helpers;
  start_threads();
  take_jobs();
  // The caller's thread stays until the last piece is written.
  while (!stop_ && next_write_ < jobs_.size()) {
    ++waiting_;
    w.wait();
    --waiting_;
  }
  stop_ = true;
  if (waiting_) w.wake_all();
  // No thread starts another once stop_ is set; the ones being started
  // are waited for, so that every thread is known before any is joined.
  while (starting_ > 0) {
    ++waiting_;
    w.wait();
    --waiting_;
  }
  w.unlock();
  for (int t : started_) w.join(t);
  return error_;
}

}  // namespace

Cutter::Cutter(const std::vector<int64_t>& sizes) : sizes_(sizes), in_(sizes.size()) {}

bool Cutter::fails(std::size_t file) const {
  return sizes_[file] < 0 || static_cast<uint64_t>(sizes_[file]) > kMaxArjSize;
}

void Cutter::sized(std::size_t from, std::size_t to, std::vector<Cut>* out) {
  for (std::size_t i = from; i < to; ++i) {
    if (in_[i]) continue;
    in_[i] = 1;
    if (!fails(i)) known_ += static_cast<uint64_t>(sizes_[i]);
  }
  while (prefix_ < sizes_.size() && in_[prefix_]) ++prefix_;
  const bool all_in = prefix_ == sizes_.size();
  while (next_ < prefix_) {
    const uint64_t size = sizes_[next_] < 0 ? 0 : static_cast<uint64_t>(sizes_[next_]);
    const uint64_t rest = size - at_;
    const std::size_t most = piece_length(known_ - cut_);
    if (!all_in && most < kPieceBytes && most < rest) break;  // the sizes to come may lengthen it
    Cut c;
    c.file = next_;
    c.at = at_;
    c.length = static_cast<std::size_t>(std::min<uint64_t>(rest, most));
    c.first = at_ == 0;
    at_ += c.length;
    if (!fails(next_)) cut_ += c.length;
    c.last = at_ == size || fails(next_);
    out->push_back(c);
    if (c.last) {
      ++next_;
      at_ = 0;
    }
  }
}

std::size_t piece_length(uint64_t left) {
  const uint64_t share = left / kTailShare & ~uint64_t{4095};
  return static_cast<std::size_t>(std::clamp<uint64_t>(share, kLeastPieceBytes, kPieceBytes));
}

std::string write_packed_entries(ArjWriter& writer, std::FILE* out, const std::vector<PackedFile>& files,
                                 const PackSettings& settings, Progress* progress, Follower* follower) {
  auto pipeline = std::make_unique<Pipeline>(writer, out, files, settings, progress, follower);
  return pipeline->run();
}

}  // namespace zkpack
