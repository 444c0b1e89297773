// Threads beside the caller's, for work that splits into independent
// parts, and the one lock and signal they share with the caller. Where the
// platform starts none (the default), callers do the work alone.
#pragma once

namespace zk {

class Workers {
 public:
  virtual ~Workers() = default;

  // How many threads beside the caller's are worth starting: the
  // processors this process may run on, less the caller's. 0 where the
  // platform starts none.
  virtual int spare() { return 0; }
  // Starts job(context) on a new thread; false when none could be started.
  virtual bool start(void (*job)(void* context), void* context) {
    (void)job;
    (void)context;
    return false;
  }
  // Returns once every thread that start() started has returned.
  virtual void join_all() {}

  // The shared lock, and the signal that wakes whoever waits under it.
  // wait() gives up the lock while it waits and holds it again when it
  // returns, which may be before anyone signalled: waiters test their
  // condition again.
  virtual void lock() {}
  virtual void unlock() {}
  virtual void wait() {}
  virtual void wake_all() {}
};

// This platform's threads.
Workers& workers();

}  // namespace zk
