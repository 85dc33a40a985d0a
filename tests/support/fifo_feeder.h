// The writing end of a FIFO that a program reads as its raw data file. Every wait polls with a
// limit, so a program that never opens or never reads fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace testing_support {

class FifoFeeder {
 public:
  static constexpr auto FeedTimeout = std::chrono::seconds(15);

  // Makes the FIFO at `path`. A program that dies while the feeder writes must not take the
  // test with it, so a broken pipe is ignored for the feeder's lifetime.
  explicit FifoFeeder(std::filesystem::path path);
  ~FifoFeeder();
  FifoFeeder(const FifoFeeder&) = delete;
  FifoFeeder& operator=(const FifoFeeder&) = delete;

  // Waits until the program has opened the FIFO (or waits in its open) and opens it too.
  bool connect();
  // connect, then until process `pid` holds its descriptor: a program still in its open has
  // none yet, and a close seen before it has one would be taken for the end of its pass.
  bool connectTo(int pid);
  bool write(std::string_view bytes);
  // Until the program has read everything written so far.
  bool waitDrained() const;
  void close();
  // Until process `pid` has no descriptor open on the FIFO but one still waiting for a writer:
  // after a pass has closed it, so that the next connect meets the reopening and not the
  // reader that is going away. The pass's data must have been drained first: a reader that has
  // not yet read would look like one still waiting.
  bool waitUntilClosedBy(int pid) const;

  // The whole data for the count pass, then the first `heldBytes` of it for the run pass.
  bool feedUpTo(int pid, std::string_view data, std::size_t heldBytes);
  // The whole data for each of the two passes.
  bool feedBothPasses(int pid, std::string_view data);

 private:
  // Whether `pid` has the FIFO open; unless `evenWaiting`, a descriptor still waiting for its
  // writer does not count.
  bool holds(int pid, bool evenWaiting = true) const;

  std::filesystem::path path_;
  int descriptor_ = -1;
  void (*previousPipeAction_)(int) = nullptr;
};

}  // namespace testing_support
