// Threads on Windows: CreateThread, one critical section and one condition
// variable (Windows Vista and later, where the build tool runs).
#include <windows.h>

#include <vector>

#include "platform/workers.h"

namespace zk {

namespace {

// Carries both arguments of start() through the single pointer that CreateThread passes on. The
// new thread frees it; start() does so itself when no thread came up.
struct Started {
  void (*job)(void*);
  void* context;
};

DWORD WINAPI run_job(LPVOID p) {
  const Started s = *static_cast<Started*>(p);
  delete static_cast<Started*>(p);
  s.job(s.context);
  return 0;
}

class Win32Workers final : public Workers {
 public:
  Win32Workers() {
    InitializeCriticalSection(&lock_);
    InitializeCriticalSection(&threads_lock_);
    InitializeConditionVariable(&cond_);
  }
  int spare() override {
    DWORD_PTR process = 0, system = 0;
    int n = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
      // Each round clears the lowest set bit, so n counts the processors: mask 1011 takes three
      // rounds, and spare() gives 2.
      for (; process; process &= process - 1) ++n;
    } else {
      SYSTEM_INFO info;
      GetSystemInfo(&info);
      n = static_cast<int>(info.dwNumberOfProcessors);
    }
    return n > 1 ? n - 1 : 0;
  }
  int start(void (*job)(void*), void* context) override {
    Started* s = new Started{job, context};
    HANDLE t = CreateThread(nullptr, 0, run_job, s, 0, nullptr);
    if (!t) {
      delete s;
      return -1;
    }
    EnterCriticalSection(&threads_lock_);
    threads_.push_back(t);
    // The number is the index in threads_. Joined slots stay in place as nullptr, so numbers given
    // out earlier remain valid.
    const int number = static_cast<int>(threads_.size() - 1);
    LeaveCriticalSection(&threads_lock_);
    return number;
  }
  void join(int thread) override {
    EnterCriticalSection(&threads_lock_);
    // The handle is taken out under the lock but awaited outside it, so other threads can start
    // and join meanwhile. A number is good for one join.
    const HANDLE t = threads_[static_cast<std::size_t>(thread)];
    threads_[static_cast<std::size_t>(thread)] = nullptr;
    LeaveCriticalSection(&threads_lock_);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
  }
  void lock() override { EnterCriticalSection(&lock_); }
  void unlock() override { LeaveCriticalSection(&lock_); }
  // The caller must hold lock_, entered exactly once, since the sleep gives up a single entry.
  void wait() override { SleepConditionVariableCS(&cond_, &lock_, INFINITE); }
  void wake_all() override { WakeAllConditionVariable(&cond_); }
  // The run-time's heap is left as it is.
  void keep_buffers(std::size_t) override {}

 private:
  std::vector<HANDLE> threads_;  // by number; nullptr once joined; under threads_lock_
  CRITICAL_SECTION threads_lock_;
  CRITICAL_SECTION lock_;
  CONDITION_VARIABLE cond_;
};

Win32Workers g_workers;

}  // namespace

Workers& workers() { return g_workers; }

}  // namespace zk
