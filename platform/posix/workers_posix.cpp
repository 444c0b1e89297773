// Threads on POSIX: pthreads, one mutex and one condition variable.
#include <pthread.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sched.h>
#include <unistd.h>

#include <vector>

#include "platform/workers.h"

namespace zk {

namespace {

struct Started {
  void (*job)(void*);
  void* context;
};

void* run_job(void* p) {
  const Started s = *static_cast<Started*>(p);
  delete static_cast<Started*>(p);
  s.job(s.context);
  return nullptr;
}

class PosixWorkers final : public Workers {
 public:
  int spare() override {
    cpu_set_t set;
    int n = 0;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
      n = CPU_COUNT(&set);
    } else {
      n = static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
    }
    return n > 1 ? n - 1 : 0;
  }
  int start(void (*job)(void*), void* context) override {
    Started* s = new Started{job, context};
    pthread_t t;
    if (::pthread_create(&t, nullptr, run_job, s) != 0) {
      delete s;
      return -1;
    }
    ::pthread_mutex_lock(&threads_mutex_);
    threads_.push_back(t);
    const int number = static_cast<int>(threads_.size() - 1);
    ::pthread_mutex_unlock(&threads_mutex_);
    return number;
  }
  void join(int thread) override {
    ::pthread_mutex_lock(&threads_mutex_);
    const pthread_t t = threads_[static_cast<std::size_t>(thread)];
    ::pthread_mutex_unlock(&threads_mutex_);
    ::pthread_join(t, nullptr);
  }
  void lock() override { ::pthread_mutex_lock(&mutex_); }
  void unlock() override { ::pthread_mutex_unlock(&mutex_); }
  void wait() override { ::pthread_cond_wait(&cond_, &mutex_); }
  void wake_all() override { ::pthread_cond_broadcast(&cond_); }
  void keep_buffers(std::size_t largest) override {
#ifdef __GLIBC__
    // glibc maps a block above its threshold (128 KB at first, raised to
    // the size of each mapped block freed) on its own, and grows a
    // thread's heap by little more than one request lacks. A fixed
    // threshold above the largest buffer keeps every buffer in a heap;
    // growth in steps of a few of them, which a heap also keeps when its
    // top is freed (it gives back only what lies beyond such a step),
    // keeps every heap about its greatest size.
    const std::size_t most = (std::size_t{4} << 20) * sizeof(long);  // the most glibc takes
    const std::size_t threshold = largest + 4096 < most ? largest + 4096 : most;
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(threshold));
    ::mallopt(M_TOP_PAD, static_cast<int>(threshold * 4));
#else
    (void)largest;
#endif
  }

 private:
  std::vector<pthread_t> threads_;  // by number, joined or not; under threads_mutex_
  pthread_mutex_t threads_mutex_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cond_ = PTHREAD_COND_INITIALIZER;
};

PosixWorkers g_workers;

}  // namespace

Workers& workers() { return g_workers; }

}  // namespace zk
