// Threads beside the caller's, for work that splits into independent
// parts, and the one lock and signal they share with the caller. The build
// tool compresses on them; the stub runs on one thread and never links
// this.
#pragma once

namespace zk {

class Workers {
 public:
  virtual ~Workers() = default;

  // How many threads beside the caller's are worth starting: the
  // processors this process may run on, less the caller's.
  virtual int spare() = 0;
  // Starts job(context) on a new thread and returns its number, or -1
  // when none could be started (the caller then does the work itself).
  virtual int start(void (*job)(void* context), void* context) = 0;
  // Returns once the thread of that number has returned.
  virtual void join(int thread) = 0;

  // The shared lock, and the signal that wakes whoever waits under it.
  // wait() gives up the lock while it waits and holds it again when it
  // returns, which may be before anyone signalled: waiters test their
  // condition again.
  virtual void lock() = 0;
  virtual void unlock() = 0;
  virtual void wait() = 0;
  virtual void wake_all() = 0;
};

// This platform's threads.
Workers& workers();

}  // namespace zk
