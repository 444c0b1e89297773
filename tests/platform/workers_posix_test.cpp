// The POSIX threads: started from any thread, and the allocator settings
// (buffers of the size they were readied for come from the heap and stay
// there when given back).
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/workers.h"

namespace {

struct Heap {
  std::size_t mapped_blocks;  // blocks mapped apart from the heaps
  std::size_t heap_bytes;     // the heaps' bytes, in use or free
};

Heap heap_now() {
  const struct mallinfo2 m = ::mallinfo2();
  return {m.hblks, m.arena};
}

// Each case runs on a thread of its own, whose heap holds nothing else.
struct Case {
  std::size_t readied;  // keep_buffers' argument
  std::size_t buffer;   // what is allocated, freed and allocated again
};

void* run_case(void* p) {
  const Case& c = *static_cast<Case*>(p);
  zk::workers().keep_buffers(c.readied);
  const Heap before = heap_now();
  void* a = std::malloc(c.buffer);
  std::memset(a, 1, c.buffer);
  const Heap taken = heap_now();
  EXPECT_EQ(taken.mapped_blocks, before.mapped_blocks) << c.buffer << " bytes were mapped on their own";
  std::free(a);
  const Heap freed = heap_now();
  EXPECT_EQ(freed.heap_bytes, taken.heap_bytes) << "the heap gave back what was freed";
  void* b = std::malloc(c.buffer);
  EXPECT_EQ(heap_now().heap_bytes, taken.heap_bytes) << "the second buffer did not reuse the first one's room";
  std::free(b);
  return nullptr;
}

TEST(WorkersPosix, BuffersOfTheReadiedSizeComeFromTheHeapAndStayThere) {
  // Sizes far above glibc's first threshold (128 KB), up to what was readied.
  for (Case c : {Case{std::size_t{1} << 20, std::size_t{1} << 20}, Case{std::size_t{2} << 20, 1536 << 10},
                 Case{std::size_t{4} << 20, std::size_t{4} << 20}}) {
    pthread_t t;
    ASSERT_EQ(::pthread_create(&t, nullptr, run_case, &c), 0);
    ::pthread_join(t, nullptr);
  }
}

// A tree of threads: each started thread starts up to two more, until
// `total` have run; every start's number is kept for the joins.
struct Tree {
  int total = 0;
  int started = 0;
  int ran = 0;
  std::vector<int> numbers;
};

void grow_tree(void* p) {
  Tree& tree = *static_cast<Tree*>(p);
  zk::Workers& w = zk::workers();
  w.lock();
  ++tree.ran;
  for (int n = 0; n < 2 && tree.started < tree.total; ++n) {
    ++tree.started;
    w.unlock();
    const int t = w.start(grow_tree, p);
    w.lock();
    tree.numbers.push_back(t);
  }
  w.wake_all();
  w.unlock();
}

TEST(WorkersPosix, ThreadsStartedByStartedThreadsAllRunAndAreJoined) {
  for (int total : {1, 2, 7, 64}) {
    Tree tree;
    tree.total = total;
    zk::Workers& w = zk::workers();
    w.lock();
    ++tree.started;
    w.unlock();
    const int first = w.start(grow_tree, &tree);
    ASSERT_GE(first, 0);
    w.lock();
    tree.numbers.push_back(first);
    while (tree.ran < total || static_cast<int>(tree.numbers.size()) < total) w.wait();
    std::vector<int> numbers = tree.numbers;
    w.unlock();
    for (int t : numbers) {
      ASSERT_GE(t, 0);
      w.join(t);
    }
    EXPECT_EQ(tree.ran, total);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_TRUE(std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end()) << "two threads of one number";
  }
}

}  // namespace
