// Threads beside the caller's, for work that splits into independent
// parts, and the one lock and signal they share with the caller. The build
// tool compresses on them; the stub runs on one thread and never links
// this.
#pragma once

#include <cstddef>

namespace zk {

class Workers {
 public:
  virtual ~Workers() = default;

  // How many threads beside the caller's are worth starting: the
  // processors this process may run on, less the caller's.
  virtual int spare() = 0;
  // Starts job(context) on a new thread and returns its number, or -1
  // when none could be started (the caller then does the work itself).
  // Any thread may start others, a started one too, and any may join them.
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

  // Readies the allocator for threads that each take and give back
  // buffers of up to `largest` bytes, many times over: such buffers then
  // come from the threads' heaps, which grow in large steps and keep what
  // is given back for the next buffer. Left as it is, the C run-time may
  // map each large buffer anew and unmap it when freed, and grow a
  // thread's heap a few pages at a time; every such change of the address
  // space holds up the page faults of all the other threads while it
  // lasts, which on every processor is a tenth of the work or more.
  virtual void keep_buffers(std::size_t largest) = 0;
};

// This platform's threads.
Workers& workers();

}  // namespace zk
