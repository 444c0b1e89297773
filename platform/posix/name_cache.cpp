// The cache of folders' names behind the case-blind lookups of POSIX
// paths (case_path.cpp).
//
// Why it is there: the unpack pass creates each entry under a name that
// exists in no case yet, and only a look at every name of the folder can
// tell that. Scanning the folder for each of N new files costs N^2/2 names
// read: measured with zkpack extract of 10,000 small entries on ext4, 20 s
// where the cache takes 0.55 s. Its memory is bounded (a filter, not a list
// of names), so that it stays flat in the number of entries.
#include "platform/posix/name_cache.h"

#include <dirent.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace zk {

namespace {

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string folded(const char* s) {
  std::string out(s);
  for (char& c : out) c = fold(c);
  return out;
}

uint64_t folded_hash(const char* s) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a over the folded bytes
  for (; *s; ++s) h = (h ^ static_cast<unsigned char>(fold(*s))) * 1099511628211ull;
  return h;
}

// Which names a directory holds, as far as case-blind lookups need to know:
// a counting Bloom filter of the folded names, so that "no name folds to
// this one" - the answer for every file about to be created - costs no
// directory scan, and the names that scans found under another case, so that
// a folder path written in the wrong case costs none either. Its size is
// bounded, so memory does not grow with the number of files, only its rate
// of false "maybe"s does, each of which costs a scan that rebuilds it.
class DirNames {
 public:
  void reset(std::size_t expected) {
    // 32 counters per name keep false positives near 1 in 10^5 with 6
    // probes; 2^19 counters (256 KB) serve a stage's 32,767 entries at about
    // 1 in 2,000.
    std::size_t n = std::size_t{1} << 12;
    while (n < (std::size_t{1} << 19) && n < 32 * expected) n <<= 1;
    counters_ = n;
    nibbles_.assign(n / 2, 0);
    found_.clear();
  }
  bool ready() const { return counters_ != 0; }
  void forget() {
    counters_ = 0;
    nibbles_.clear();
    found_.clear();
  }

  void add(const char* name) {
    for_probes(name, [this](std::size_t i) {
      uint8_t c = get(i);
      if (c < kStuck) set(i, c + 1);
    });
    // Another name of the same folded form may now come first.
    found_.erase(folded(name));
  }
  // Only for a name that add() took: a counter at kStuck has lost count and
  // stays, which can only make the filter answer "maybe".
  void remove(const char* name) {
    for_probes(name, [this](std::size_t i) {
      uint8_t c = get(i);
      if (c != kStuck && c != 0) set(i, c - 1);
    });
    found_.erase(folded(name));
  }
  bool may_hold(const char* name) const {
    bool all = true;
    for_probes(name, [this, &all](std::size_t i) { all = all && get(i) != 0; });
    return all;
  }

  // What a scan found for `key` (folded); nullptr when not remembered.
  const std::string* found(const std::string& key) const {
    auto it = found_.find(key);
    return it == found_.end() ? nullptr : &it->second;
  }
  void remember(const std::string& key, const std::string& name) {
    if (found_.size() >= kMaxFound) found_.erase(found_.begin());
    found_[key] = name;
  }

 private:
  // Four-bit counters, two to a byte.
  uint8_t get(std::size_t i) const { return (nibbles_[i / 2] >> (i % 2 * 4)) & 15; }
  void set(std::size_t i, unsigned v) {
    uint8_t& b = nibbles_[i / 2];
    unsigned shift = i % 2 * 4;
    b = static_cast<uint8_t>((b & ~(15u << shift)) | (v << shift));
  }
  template <typename F>
  void for_probes(const char* name, F f) const {
    uint64_t h = folded_hash(name);
    uint64_t step = (h >> 29) | 1;
    for (int i = 0; i < kProbes; ++i, h += step) f(static_cast<std::size_t>(h & (counters_ - 1)));
  }

  static constexpr int kProbes = 6;
  static constexpr uint8_t kStuck = 15;
  static constexpr std::size_t kMaxFound = 64;
  std::size_t counters_ = 0;
  std::vector<uint8_t> nibbles_;
  std::unordered_map<std::string, std::string> found_;
};

// The entry of `dir` that equals `name` without regard to ASCII case, or "";
// with `names`, every entry also goes into it. `name` must not be "".
std::string scan(const char* dir, const char* name, DirNames* names) {
  DIR* d = ::opendir(dir);
  if (!d) return std::string();
  std::string found;
  while (struct dirent* e = ::readdir(d)) {
    if (names) names->add(e->d_name);
    if (found.empty() && ::strcasecmp(e->d_name, name) == 0) {
      found = e->d_name;
      if (!names) break;
    }
  }
  ::closedir(d);
  return found;
}

// Directories whose changes, by any process, reach inotify: local file
// systems. Over NFS, FUSE, 9p and the like another machine's changes would
// not, so their names are never cached.
bool changes_are_reported(const char* dir) {
  struct statfs s;
  if (::statfs(dir, &s) != 0) return false;
  switch (static_cast<unsigned long>(s.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x01021994:  // tmpfs
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0xF2F52010:  // f2fs
      return true;
    default:
      return false;
  }
}

}  // namespace

// The cache of directory names, kept exact by inotify: a watch is placed on
// a directory before it is scanned, and every name created in it or moved
// into it afterwards, by this process or another, is read from the event
// queue before the next lookup, so that the cache never answers "absent"
// for a name that exists. Where inotify is not to be had (no instance left,
// too many watches, a file system that does not report), lookups scan the
// directory as they always did.
//
// A watch has a price that comes at the end: closing the inotify instance
// (at the latest when the process exits) waits for the kernel to retire its
// watches, a grace period that took 2 to 25 ms here (a 6.18 kernel), up to
// half of what zkpack extract takes for one entry of 100 MB stored. So the
// first few lookups of a folder scan it, and the instance is opened and the
// folder watched only when lookups there go on: a program that looks a
// folder up a few times pays a few scans, one that creates many files there
// the grace period once.
class NameCache {
 public:
  CaseCacheStats stats() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_;
  }
  void set_scans_before_watch(unsigned n) {
    std::lock_guard<std::mutex> lock(mutex_);
    scans_before_watch_ = n;
    lookups_.clear();
  }

 private:
  friend class NameLookups;

  static constexpr uint32_t kMask = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR;
  static constexpr std::size_t kMaxDirs = 32;
  // Folders whose lookups are counted (by path as given) before they are
  // watched; past that many the counts start again, which at worst costs a
  // few more scans. The number of scans (kCaseCacheScansBeforeWatch): those
  // of a small folder cost microseconds, the watch's end up to a thousand
  // times more; those of a large one cost more, but there are only as many.
  static constexpr std::size_t kMaxCounted = 64;

  struct Dir {
    bool cacheable = false;
    DirNames names;
  };

  void begin() {
    // A child made by fork() shares the parent's queue: reading it here
    // would take events from the parent. It starts a queue of its own.
    pid_t pid = ::getpid();
    if (fd_ >= 0 && pid != owner_) {
      ::close(fd_);
      fd_ = -1;
      dirs_.clear();
    }
    if (fd_ >= 0) drain();
  }

  // Whether lookups in `dir` have gone on long enough for a watch to pay;
  // counts this one.
  bool wants_watch(const std::string& dir) {
    auto it = lookups_.find(dir);
    if (it == lookups_.end()) {
      if (lookups_.size() >= kMaxCounted) lookups_.clear();
      it = lookups_.emplace(dir, 0u).first;
    }
    if (it->second >= scans_before_watch_) return true;
    ++it->second;
    return false;
  }

  // The event queue, opened when the first folder is to be watched.
  bool open_queue() {
    if (fd_ < 0 && !failed_init_) {
      fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      owner_ = ::getpid();
      if (fd_ < 0) failed_init_ = true;
    }
    return fd_ >= 0;
  }

  // `fresh` is a directory scanned just now: what is queued for it happened
  // while the scan ran, so the scan may or may not have seen it. Names that
  // came are added (at worst twice, which only errs towards "maybe"); names
  // that went are left in, since the scan may not have added them. Whatever
  // is queued later happened after the scan's last read of the directory:
  // the kernel changes a directory and queues the event under the
  // directory's lock, which each read of the directory also takes.
  // Returns how many events there were for `fresh`.
  int drain(int fresh = -1) {
    alignas(struct inotify_event) char buf[16384];
    int for_fresh = 0;
    for (;;) {
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return for_fresh;  // EAGAIN: nothing more is waiting
      for (char* p = buf; p < buf + n;) {
        auto* ev = reinterpret_cast<struct inotify_event*>(p);
        p += sizeof *ev + ev->len;
        if (ev->mask & IN_Q_OVERFLOW) {
          // Events were lost: nothing cached can be trusted.
          for (auto& d : dirs_) d.second.names.forget();
          continue;
        }
        if (ev->wd == fresh) ++for_fresh;
        auto it = dirs_.find(ev->wd);
        if (it == dirs_.end()) continue;
        if (ev->mask & IN_IGNORED) {
          dirs_.erase(it);
          continue;
        }
        DirNames& names = it->second.names;
        if (!names.ready() || ev->len == 0) continue;
        if (ev->mask & (IN_CREATE | IN_MOVED_TO)) names.add(ev->name);
        if ((ev->mask & (IN_DELETE | IN_MOVED_FROM)) && ev->wd != fresh) names.remove(ev->name);
      }
    }
  }

  std::string find(const std::string& dir, const std::string& name) {
    const char* d = dir.empty() ? "." : dir.c_str();
    if (!wants_watch(dir) || !open_queue()) return counted_scan(d, name, nullptr);
    // The watch descriptor names the directory's inode, whatever the path.
    int wd = ::inotify_add_watch(fd_, d, kMask);
    if (wd < 0) return counted_scan(d, name, nullptr);
    auto it = dirs_.find(wd);
    if (it == dirs_.end()) {
      if (dirs_.size() >= kMaxDirs) drop_all();
      it = dirs_.emplace(wd, Dir()).first;
      it->second.cacheable = changes_are_reported(d);
    }
    Dir& entry = it->second;
    if (!entry.cacheable) return counted_scan(d, name, nullptr);
    std::string key = folded(name.c_str());
    if (entry.names.ready()) {
      if (const std::string* f = entry.names.found(key)) return *f;
      if (!entry.names.may_hold(name.c_str())) return std::string();
    }
    // First lookup here, or a name the filter may hold: scan, and rebuild
    // the filter from what the scan sees.
    entry.names.reset(entry_estimate(d));
    std::string f = counted_scan(d, name, &entry.names);
    // A name that came while the scan ran may fold to the same as `f` and
    // come before it: `f` is remembered only when nothing came.
    bool quiet = drain(wd) == 0;
    it = dirs_.find(wd);
    if (quiet && !f.empty() && it != dirs_.end() && it->second.names.ready()) it->second.names.remember(key, f);
    return f;
  }

  std::string counted_scan(const char* dir, const std::string& name, DirNames* names) {
    ++stats_.scans;
    return scan(dir, name.c_str(), names);
  }

  // How many names to size a filter for: the directory's size in bytes is a
  // rough count of its entries (ext4: 4 KB blocks of about 16 to 30 names;
  // tmpfs: 20 bytes each).
  static std::size_t entry_estimate(const char* dir) {
    struct stat st;
    if (::stat(dir, &st) != 0 || st.st_size <= 0) return 0;
    return static_cast<std::size_t>(st.st_size) / 16;
  }

  void drop_all() {
    for (auto& d : dirs_) ::inotify_rm_watch(fd_, d.first);
    dirs_.clear();
  }

  std::mutex mutex_;
  int fd_ = -1;
  pid_t owner_ = 0;
  bool failed_init_ = false;
  std::unordered_map<int, Dir> dirs_;
  unsigned scans_before_watch_ = kCaseCacheScansBeforeWatch;
  std::unordered_map<std::string, unsigned> lookups_;  // by folder, up to scans_before_watch_
  CaseCacheStats stats_;
};

namespace {

NameCache& cache() {
  static NameCache c;
  return c;
}

}  // namespace

NameLookups::NameLookups() : cache_(&cache()) {
  cache_->mutex_.lock();
  cache_->begin();
}

NameLookups::~NameLookups() { cache_->mutex_.unlock(); }

std::string NameLookups::find(const std::string& dir, const std::string& name) {
  return cache_->find(dir, name);
}

CaseCacheStats case_cache_stats() { return cache().stats(); }

void set_case_cache_scans_before_watch(unsigned n) { cache().set_scans_before_watch(n); }

}  // namespace zk
