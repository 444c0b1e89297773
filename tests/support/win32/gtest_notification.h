// GoogleTest's Notification for the cross compiler's thread model, which
// has no std::mutex or std::condition_variable, the parts GoogleTest builds
// its own one of: a manual-reset event does the same. Given to every
// compilation that includes GoogleTest in the Windows build (-include).
#pragma once

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

// Lets a controller thread hold newly created threads until it notifies.
class Notification {
 public:
  Notification();
  ~Notification();
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify();
  void WaitForNotification();

 private:
  void* event_;  // the event's HANDLE
};

}  // namespace internal
}  // namespace testing
