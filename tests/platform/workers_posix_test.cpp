// The POSIX threads' allocator settings: buffers of the size they were
// readied for come from the heap and stay there when given back.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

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

}  // namespace
