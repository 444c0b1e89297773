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
// An entry is thus decoded only once its last piece is written: the reader
// reads its header before any of its data, and the header holds the
// compressed size, known only once every piece is compressed. A decode
// begun under a header guessed before then would be another run of the
// reader than the stub's (its input bounded by another size; its fast
// loop, which stops short of that size, ending elsewhere), so a file of
// one large entry costs its decode after the compression, on one thread.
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
  // The archive of view `name` is complete and ends at `end`, final.
  void close_view(const std::string& name, int64_t end);
  // Nothing more will be written (the pack is complete or has failed):
  // every wait ends, and a view not closed ends where the final bytes do.
  void finish();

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
  };
  // The reader holds one archive open at a time; a few handles spare.
  static constexpr int kStreams = 4;
  // The view's stream that `f` is, or nullptr for any other: told by its
  // address alone, so that the writer's threads, whose writes pass through
  // this layer too, look at nothing the reading thread changes.
  Stream* stream_of(std::FILE* f);
  // Waits (under the lock) until the view's bytes up to `want` (from its
  // base) are final or its end is known; returns how far it may be read.
  int64_t readable(const View& v, int64_t want);

  std::FILE* out_;
  TempFile::ReadsAt reads_;
  std::string error_;
  std::string prefix_;
  std::vector<View> views_;
  Stream streams_[kStreams];
  // Under the workers' lock.
  int64_t final_ = 0;      // bytes final (and flushed), in the writer's stream
  int64_t wanted_ = -1;    // what the waiting reader waits for, -1 when none
};

}  // namespace zkpack
