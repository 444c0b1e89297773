// The reader over archives that are still being written: pack decodes what
// it writes on a thread of its own, following behind the writer, instead
// of reading it all back once it is written.
//
// Each archive is a view: a range of the file being written, from a base
// offset to an end known once the archive is complete, opened by the
// reader under a name of its own. The writer says which bytes are final
// (written for good: a header it will rewrite is not); a read of the
// reader waits until what it asks for is final or the archive complete, so
// it only ever sees the bytes the file will hold, exactly as it would read
// them from the finished file. The views do not change under the reader,
// so the reader's resumed walks (which rely on an unchanged file) hold.
//
// A file of several pieces is written under a header that goes out first
// with stand-ins (ArjWriter::begin_entry) and is rewritten once its last
// piece is out. Its data is read as it comes, under the header as first
// written: up to the entry's real end, the reader does under the stand-ins
// exactly what it does under the final header (see arj/settle.cpp), and it
// cannot read that end before the final header is written, since the last
// bytes of the data become final only with it. The follower hands the
// reader the final header at the first read into the entry's data after it
// is written (arj_settle_entry), before the reader uses what that read
// brings. So the run is the one the stub makes of the finished file, and a
// large file's decoding follows its compression instead of waiting for it
// to end. Where that cannot hold (the entry goes stored after all, its data
// rewritten; the final header is not the first one with the size and CRC
// put in), the run is void and the reading thread reads the entry again,
// from the finished bytes (last_run_void). A read that would take part of
// such a header, not all of it, waits until the header is final, so that
// no run reads a header made of both.
//
// The follower puts itself in place as the file layer (zk::files()) while it
// lives, forwarding everything but its views to the layer below; nothing
// else may change the layer meanwhile (no temporary file is made or
// dropped). Reads go through TempFile::ReadsAt, never through the writer's
// stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/zkpack/files_over.h"
#include "tools/zkpack/temp_files.h"

namespace zkpack {

class Follower final : public FilesOver {
 public:
  // Follows `file`, written through `out`.
  Follower(TempFile& file, std::FILE* out);
  ~Follower() override;
  Follower(const Follower&) = delete;
  Follower& operator=(const Follower&) = delete;

  // "" or why the file cannot be followed.
  const std::string& error() const { return error_; }

  // A view from `base` on, under a name that is no file's (made from the
  // file's own); returns its name. Before the reading thread starts. Its
  // bytes from `held` on (a header the writer will rewrite when what
  // follows it is written) are read only once the view is closed.
  std::string add_view(const std::string& label, int64_t base, int64_t held = INT64_MAX);

  // The writer's side, on the thread that writes `out`. The bytes before
  // `end` are final; they are flushed to the file here, so that the
  // reader's own descriptor sees them.
  void final_until(int64_t end);
  // The entry whose header, from `header_at` to its data at `data_at`, went
  // out with stand-ins: its data may be read as it is written, once
  // final_until() says so, under that header (read back from the file
  // here). False when the header cannot be read back: the entry's bytes
  // are then to be final only once its final header is written.
  bool ahead(int64_t header_at, int64_t data_at);
  // Its final header is written over the stand-ins (read back from the file
  // here), and its last piece is out; final_until() follows.
  void settle(int64_t header_at);
  // Its data is to be rewritten from the start (it goes stored after all):
  // nothing from its header on is final until final_until() says so again,
  // and a run that read it under the stand-ins is void.
  void abandon(int64_t header_at);
  // The archive of view `name` is complete and ends at `end`, final.
  void close_view(const std::string& name, int64_t end);
  // Nothing more will be written (the pack is complete or has failed):
  // every wait ends, and a view not closed ends where the final bytes do.
  void finish();

  // The reading thread's side, after each run of the reader: whether the
  // view it last closed was read, for an entry it decoded, under stand-ins
  // that could not be settled; that run's result is none, and the entry is
  // to be read again, which this waits for it to allow (the entry settled
  // or given up). Cleared by the asking.
  bool last_run_void();

  // The file layer, for the reader.
  std::FILE* fopen(const char* path, const char* mode) override;
  int fclose(std::FILE* f) override;
  std::size_t fread(void* buf, std::size_t size, std::size_t n, std::FILE* f) override;
  std::size_t fwrite(const void* buf, std::size_t size, std::size_t n, std::FILE* f) override;
  int fgetc(std::FILE* f) override;
  int putc(int c, std::FILE* f) override;
  int fseek(std::FILE* f, long offset, int whence) override;
  long ftell(std::FILE* f) override;
  int setvbuf(std::FILE* f, char* buf, int mode, std::size_t size) override;
  bool identify(std::FILE* f, zk::FileIdentity* out) override;
  void reserve(std::FILE* f, int64_t size) override;

 private:
  struct View {
    std::string name;
    int64_t base = 0;
    int64_t held = INT64_MAX;
    int64_t end = -1;  // -1 until the archive is complete
  };
  struct Stream {
    bool open = false;
    std::size_t view = 0;
    int64_t pos = 0;  // from the view's base
    // Under the workers' lock: the entry (in aheads_) whose data it read
    // under the stand-ins, -1 for none; whether the reader was handed its
    // final header; whether the run went where stand-ins cannot serve.
    int entered = -1;
    bool settled = false;
    bool spoiled = false;
  };
  // An entry written with stand-ins, under the workers' lock.
  struct Ahead {
    int64_t header_at = 0, data_at = 0;
    std::vector<uint8_t> first;  // the header as written first
    std::vector<uint8_t> last;   // the final header, once written
    bool abandoned = false;
    unsigned seen = 0;  // the streams (a bit each) that read `first`
  };
  // The reader holds one archive open at a time; a few handles spare.
  static constexpr int kStreams = 4;
  // The view's stream that `f` is, or nullptr for any other: told by its
  // address alone, so that the writer's threads, whose writes pass through
  // this layer too, look at nothing the reading thread changes.
  Stream* stream_of(std::FILE* f);
  // Waits (under the lock) until the view's bytes up to `want` (from its
  // base) are final or its end is known, and the read from where the stream
  // stands cuts into no header written ahead that the stream has not read
  // whole, unless that header is final; returns how far it may be read (no
  // further than where it stands once the run is void). `reads`: false
  // when the stream only asks where the view ends, which reads nothing.
  int64_t readable(const Stream& s, int64_t want, bool reads);
  // Whether the read of [from, to) (file offsets) by stream `bit` takes part
  // of a header ahead, not yet final, that it has not read before.
  bool cuts_into_ahead(unsigned bit, int64_t from, int64_t to) const;
  // The header of `header_at..data_at` as it stands in the file now.
  std::vector<uint8_t> header_in_file(int64_t header_at, int64_t data_at);
  Ahead* ahead_at(int64_t header_at);
  void give_up(Ahead& a);
  bool ahead_read(Stream& s, int64_t from, uint8_t* buf, int64_t got);

  std::FILE* out_;
  TempFile::ReadsAt reads_;
  std::string error_;
  std::string prefix_;
  std::vector<View> views_;
  Stream streams_[kStreams];
  // Under the workers' lock.
  int64_t final_ = 0;      // bytes final (and flushed), in the writer's stream
  int64_t wanted_ = -1;    // what the waiting reader waits for, -1 when none
  std::vector<Ahead> aheads_;
  // Whether the run that last closed a view was void, and the entry (in
  // aheads_) it read under the stand-ins, -1 for none: the reading thread's.
  bool last_void_ = false;
  int void_entry_ = -1;
  std::vector<uint8_t> settling_;  // the reading thread's copy of a final header
};

}  // namespace zkpack
