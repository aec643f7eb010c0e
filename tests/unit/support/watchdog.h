// Test helper: a step that must return within a bound. A step that hangs ends the test program
// with a message, so that the run fails instead of waiting forever.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace kw::testing {

/// Ends the program with status 1 and `what` on standard error when the scope is not left
/// within `seconds`; one at a time.
class Watchdog {
 public:
  Watchdog(unsigned seconds, const std::string& what) {
    std::snprintf(what_, sizeof what_, "%s", what.c_str());
    struct sigaction action {};
    action.sa_handler = &expire;
    ::sigaction(SIGALRM, &action, &saved_);
    ::alarm(seconds);
  }
  ~Watchdog() {
    ::alarm(0);
    ::sigaction(SIGALRM, &saved_, nullptr);
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  static void expire(int) {
    static constexpr char kHung[] = "\nwatchdog: this step did not return in time: ";
    [[maybe_unused]] auto a = ::write(STDERR_FILENO, kHung, sizeof kHung - 1);
    [[maybe_unused]] auto b = ::write(STDERR_FILENO, what_, std::strlen(what_));
    [[maybe_unused]] auto c = ::write(STDERR_FILENO, "\n", 1);
    ::_exit(1);
  }

  static inline char what_[256] = "";
  struct sigaction saved_ {};
};

}  // namespace kw::testing
