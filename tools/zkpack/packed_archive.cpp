#include "tools/zkpack/packed_archive.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/workers.h"
#include "tools/zkpack/crc32.h"
#include "tools/zkpack/temp_files.h"

namespace zkpack {

namespace {

std::string sys_error(const std::string& what) { return what + ": " + std::strerror(errno); }
std::string name(const PackedFile& f) { return f.label.empty() ? f.path : f.label; }

// One piece of a file on its way through: read by the caller's thread,
// compressed by whichever thread takes it, written by the caller's thread
// in the order the pieces were read.
struct Piece {
  enum State { kFree, kReady, kBusy, kDone } state = kFree;
  uint64_t seq = 0;
  std::size_t file = 0;
  bool first = false, last = false;
  bool store = false;
  std::vector<uint8_t> data;  // the history, then the piece
  std::size_t begin = 0;      // where the piece starts in data
  arjenc::BitWriter bits;
};

// What the writer keeps of the file whose pieces it is writing.
struct Entry {
  ArjWriter::PendingEntry pending;
  arjenc::BitWriter joined;  // the bits of a partial last byte between pieces
  uint64_t written = 0;      // compressed bytes written
  bool stored = false;       // given up: the data would not be smaller
};

// What the reader keeps of the file it is reading.
struct Source {
  std::FILE* in = nullptr;
  uint64_t size = 0, read = 0;
  uint32_t crc = 0xFFFFFFFFu;
  std::vector<uint8_t> history;
};

class Pipeline {
 public:
  Pipeline(ArjWriter& writer, std::FILE* out, const std::vector<PackedFile>& files, const PackSettings& s,
           Progress* progress)
      : writer_(writer), out_(out), files_(files), level_{s.method, s.max}, threads_(s.threads), progress_(progress) {
    if (threads_ <= 0) threads_ = zk::workers().spare() + 1;
    pieces_.resize(static_cast<std::size_t>(threads_) * 2 + 1);
    sizes_.resize(files.size());
    crcs_.resize(files.size());
  }
  ~Pipeline() {
    if (src_.in) std::fclose(src_.in);
  }

  std::string run();

 private:
  static void work(void* self) { static_cast<Pipeline*>(self)->take_pieces(); }
  void take_pieces();
  void compress(Piece& p) {
    p.bits.clear();
    arjenc::compress(p.data.data(), p.begin, p.data.size(), level_, &p.bits);
  }
  Piece* find(Piece::State state) {
    Piece* best = nullptr;
    for (Piece& p : pieces_)
      if (p.state == state && (!best || p.seq < best->seq)) best = &p;
    return best;
  }
  std::string read_piece(Piece& p);
  std::string write_piece(Piece& p);
  std::string store_copy(std::size_t file);

  ArjWriter& writer_;
  std::FILE* out_;
  const std::vector<PackedFile>& files_;
  arjenc::Level level_;
  int threads_;
  Progress* progress_;
  std::vector<Piece> pieces_;
  bool stop_ = false;  // under the lock: the workers return

  // The reader's side (the caller's thread only).
  std::size_t next_file_ = 0;
  uint64_t read_seq_ = 0;
  Source src_;
  std::vector<uint64_t> sizes_;
  std::vector<uint32_t> crcs_;
  // The writer's side (the caller's thread only).
  uint64_t write_seq_ = 0;
  Entry entry_;
};

void Pipeline::take_pieces() {
  zk::Workers& w = zk::workers();
  w.lock();
  while (!stop_) {
    Piece* p = find(Piece::kReady);
    if (!p) {
      w.wait();
      continue;
    }
    p->state = Piece::kBusy;
    w.unlock();
    compress(*p);
    w.lock();
    p->state = Piece::kDone;
    w.wake_all();
  }
  w.unlock();
}

std::string Pipeline::read_piece(Piece& p) {
  const PackedFile& f = files_[next_file_];
  p.first = !src_.in;
  if (p.first) {
    src_ = Source();
    src_.in = open_to_read(f.path);
    if (!src_.in) return sys_error(name(f) + ": cannot open");
    if (std::fseek(src_.in, 0, SEEK_END) != 0) return sys_error(name(f) + ": cannot seek");
    long size = std::ftell(src_.in);
    if (size < 0 || std::fseek(src_.in, 0, SEEK_SET) != 0) return sys_error(name(f) + ": cannot tell its size");
    src_.size = static_cast<uint64_t>(size);
    if (src_.size > kMaxArjSize) return name(f) + ": larger than 2^31-1 bytes";
    sizes_[next_file_] = src_.size;
  }
  const uint64_t left = src_.size - src_.read;
  const std::size_t n = left < kPieceBytes ? static_cast<std::size_t>(left) : kPieceBytes;
  p.seq = read_seq_++;
  p.file = next_file_;
  p.store = f.store || level_.method == 0;
  p.data = src_.history;
  p.begin = p.data.size();
  p.data.resize(p.begin + n);
  if (n && std::fread(p.data.data() + p.begin, 1, n, src_.in) != n)
    return std::ferror(src_.in) ? sys_error(name(f) + ": read failed") : name(f) + ": changed while being packed";
  src_.crc = crc32_update(src_.crc, p.data.data() + p.begin, n);
  src_.read += n;
  p.last = src_.read == src_.size;
  if (p.last) {
    std::fclose(src_.in);
    src_.in = nullptr;
    crcs_[next_file_] = ~src_.crc;
    ++next_file_;
  } else if (!p.store) {
    const std::size_t keep = arjenc::history_bytes(level_.method);
    const std::size_t from = p.data.size() > keep ? p.data.size() - keep : 0;
    src_.history.assign(p.data.begin() + static_cast<std::ptrdiff_t>(from), p.data.end());
  }
  return "";
}

// Copies the file into the entry's data as it is, over whatever compressed
// data was written there (never more than the file's size).
std::string Pipeline::store_copy(std::size_t file) {
  const PackedFile& f = files_[file];
  if (std::fseek(out_, entry_.pending.data_at, SEEK_SET) != 0) return sys_error("seek failed");
  std::FILE* in = open_to_read(f.path);
  if (!in) return sys_error(name(f) + ": cannot open");
  std::vector<uint8_t> buf(1 << 16);
  uint64_t left = sizes_[file];
  uint32_t crc = 0xFFFFFFFFu;
  std::string err;
  while (left && err.empty()) {
    const std::size_t n = left < buf.size() ? static_cast<std::size_t>(left) : buf.size();
    if (std::fread(buf.data(), 1, n, in) != n) {
      err = name(f) + ": changed while being packed";
    } else {
      crc = crc32_update(crc, buf.data(), n);
      if (std::fwrite(buf.data(), 1, n, out_) != n) err = sys_error("write failed");
      left -= n;
    }
  }
  std::fclose(in);
  if (err.empty() && ~crc != crcs_[file]) err = name(f) + ": changed while being packed";
  return err;
}

std::string Pipeline::write_piece(Piece& p) {
  std::string err;
  if (progress_) progress_->advance(p.data.size() - p.begin);
  if (p.first) {
    entry_ = Entry();
    entry_.stored = p.store;
    if (!(err = writer_.begin_entry(files_[p.file].path, files_[p.file].stored, &entry_.pending)).empty())
      return name(files_[p.file]) + ": " + err;
  }
  if (entry_.stored) {
    if (p.store) {
      const std::size_t n = p.data.size() - p.begin;
      if (n && std::fwrite(p.data.data() + p.begin, 1, n, out_) != n) return sys_error("write failed");
    }
  } else {
    entry_.joined.append(p.bits);
    std::vector<uint8_t> bytes = p.last ? entry_.joined.finish() : entry_.joined.take_whole_bytes();
    if (p.last) entry_.joined.clear();
    // Compressed data may never outgrow the file, so that the stored copy
    // which then replaces it covers every byte written; and when it ends
    // no smaller than the file, the stored copy is the better entry.
    const uint64_t total = entry_.written + bytes.size();
    if (total > sizes_[p.file] || (p.last && total >= sizes_[p.file])) {
      entry_.stored = true;
    } else {
      if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size())
        return sys_error("write failed");
      entry_.written += bytes.size();
    }
  }
  if (!p.last) return "";
  const uint32_t size = static_cast<uint32_t>(sizes_[p.file]);
  if (entry_.stored && !p.store && !(err = store_copy(p.file)).empty()) return err;
  if (entry_.stored)
    err = writer_.end_entry(entry_.pending, 0, size, size, crcs_[p.file]);
  else
    err = writer_.end_entry(entry_.pending, level_.method, static_cast<uint32_t>(entry_.written), size, crcs_[p.file]);
  return err.empty() ? "" : name(files_[p.file]) + ": " + err;
}

std::string Pipeline::run() {
  zk::Workers& w = zk::workers();
  int started = 0;
  while (started < threads_ - 1 && w.start(work, this)) ++started;
  std::string err;
  w.lock();
  for (;;) {
    Piece* done = nullptr;
    for (Piece& p : pieces_)
      if (p.state == Piece::kDone && p.seq == write_seq_) done = &p;
    if (done) {
      w.unlock();
      err = write_piece(*done);
      w.lock();
      done->state = Piece::kFree;
      ++write_seq_;
      if (!err.empty()) break;
      continue;
    }
    if (next_file_ == files_.size() && write_seq_ == read_seq_) break;
    Piece* free = next_file_ < files_.size() ? find(Piece::kFree) : nullptr;
    if (free) {
      w.unlock();
      err = read_piece(*free);
      w.lock();
      if (!err.empty()) break;
      free->state = free->store ? Piece::kDone : Piece::kReady;
      w.wake_all();
      continue;
    }
    if (Piece* ready = find(Piece::kReady)) {
      ready->state = Piece::kBusy;
      w.unlock();
      compress(*ready);
      w.lock();
      ready->state = Piece::kDone;
      continue;
    }
    w.wait();
  }
  stop_ = true;
  w.wake_all();
  w.unlock();
  w.join_all();
  return err;
}

}  // namespace

std::string write_packed_entries(ArjWriter& writer, std::FILE* out, const std::vector<PackedFile>& files,
                                 const PackSettings& settings, Progress* progress) {
  auto pipeline = std::make_unique<Pipeline>(writer, out, files, settings, progress);
  return pipeline->run();
}

}  // namespace zkpack
