// Room for a large table that a run fills in order from its start, such as the patterns that
// the raw data checks keep: taken whole at once, so that only the pages in use count, and handed
// over by the system a stretch at a time just ahead of the writes that fill it, where each page
// would otherwise take a fault of its own at its first write (a few microseconds each on a
// virtual machine, thousands of them in a large run).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace services {

// The whole pages of [start, start + bytes) handed over now where the system can; false where it
// cannot, and the pages then come as they are first written.
bool prepareForWriting(void* start, std::size_t bytes);

template <typename T>
class TableRoom {
 public:
  // Room for `count` entries, zeroed or not, in place of the room before. Raises bad_alloc.
  void reset(std::size_t count, bool zeroed) {
    void* memory = zeroed ? std::calloc(count, sizeof(T)) : std::malloc(count * sizeof(T));
    if (!memory) throw std::bad_alloc();
    memory_.reset(static_cast<T*>(memory));
    count_ = count;
    // The first stretch comes page by page: a table that stays small takes no more than it uses.
    prepared_ = std::min(count, FirstStretch);
    stretch_ = FirstStretch;
  }
  T* get() const { return memory_.get(); }
  T& operator[](std::size_t at) const { return memory_[at]; }
  // The entries below it are handed over or left to come as they are written.
  std::size_t prepared() const { return prepared_; }
  // The entries below `end` are about to be written, the table being filled in order.
  void fillUpTo(std::size_t end) {
    if (end > prepared_) prepareStretch(end);
  }

 private:
  static constexpr std::size_t FirstStretch = std::max<std::size_t>(16 * 1024 / sizeof(T), 1);
  static constexpr std::size_t LongestStretch = std::max<std::size_t>(128 * 1024 / sizeof(T), 1);
  // The stretches double, so that a table that goes on growing takes few calls, and stay short
  // enough that the room handed over ahead of the writes stays small.
  void prepareStretch(std::size_t end) {
    const std::size_t from = prepared_;
    prepared_ = std::min(count_, std::max(end, from + stretch_));
    stretch_ = std::min(2 * stretch_, LongestStretch);
    prepareForWriting(memory_.get() + from, (prepared_ - from) * sizeof(T));
  }
  struct Free {
    void operator()(void* memory) const { std::free(memory); }
  };
  std::unique_ptr<T[], Free> memory_;
  std::size_t count_ = 0;
  std::size_t prepared_ = 0;  // the entries below it are the system's to fault or handed over
  std::size_t stretch_ = FirstStretch;
};

}  // namespace services
