// The one application state: the library and the shape cache, each behind its own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <string>

#include "library/library.h"
#include "similarity/similarity.h"

namespace kw::app {

/// A lock with a damage mark: an operation that ends by an exception while holding it marks
/// it damaged for the rest of the process, because the value behind it may be half changed.
template <typename T>
class Guarded {
 public:
  class Access {
   public:
    explicit Access(Guarded& owner)
        : owner_(owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    ~Access() {
      if (std::uncaught_exceptions() > exceptions_) owner_.damaged_ = true;
    }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;
    T& operator*() { return owner_.value_; }
    T* operator->() { return &owner_.value_; }
    /// Whether an earlier holder ended abnormally.
    bool damaged() const { return owner_.damaged_; }

   private:
    Guarded& owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  explicit Guarded(T value) : value_(std::move(value)) {}
  /// Takes the lock until the returned access ends.
  Access lock() { return Access(*this); }

 private:
  std::mutex mutex_;
  T value_;
  bool damaged_ = false;
};

/// Measured face shapes by face id, filled by the match ranking, never stored.
using ShapeCache = std::map<std::string, similarity::Shape>;

/// The application state: exactly one per process.
struct App {
  explicit App(library::Library stored, bool stored_file_unreadable = false)
      : library(std::move(stored)),
        shapes(ShapeCache{}),
        keep_unreadable_file(stored_file_unreadable) {}

  /// The library read from library.json, or a new one watching the system font folders.
  static App create();
  /// Rewrites library.json whole: temporary file, flushed, renamed over, folder flushed.
  void save();

  Guarded<library::Library> library;
  Guarded<ShapeCache> shapes;
  /// Set when library.json was present but unreadable at start: the first save moves it
  /// aside (library.json.unreadable-<seconds>) instead of overwriting what the user had.
  std::atomic<bool> keep_unreadable_file{false};
};

/// The current time in whole seconds since 1970 (0 when the clock reads earlier).
std::int64_t now_seconds();

}  // namespace kw::app
