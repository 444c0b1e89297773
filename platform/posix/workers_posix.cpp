// Threads on POSIX: pthreads, one mutex and one condition variable.
#include <pthread.h>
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
    threads_.push_back(t);
    return static_cast<int>(threads_.size() - 1);
  }
  void join(int thread) override { ::pthread_join(threads_[static_cast<std::size_t>(thread)], nullptr); }
  void lock() override { ::pthread_mutex_lock(&mutex_); }
  void unlock() override { ::pthread_mutex_unlock(&mutex_); }
  void wait() override { ::pthread_cond_wait(&cond_, &mutex_); }
  void wake_all() override { ::pthread_cond_broadcast(&cond_); }

 private:
  std::vector<pthread_t> threads_;  // by number, joined or not
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cond_ = PTHREAD_COND_INITIALIZER;
};

PosixWorkers g_workers;

}  // namespace

Workers& workers() { return g_workers; }

}  // namespace zk
