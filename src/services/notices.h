// What the screens and files cannot say: the lines for standard error that main writes out once
// the terminal is handed back, at every end of a run. Each kind is one line at most, and the
// lines come out in the order of the kinds below, whatever order they were noted in.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace services {

enum class NoticeKind : std::size_t {
  // The report that ended the run, with its cause.
  Report,
  // The run's own lines: standard output that could not be written, the scratch file left.
  StandardOutputFailed,
  ScratchFileLeft,
  // What the raw data file showed.
  LineFeedOnly,
  NotSorted,
  FieldsPerLine,
  NotANumber,
  Rounded,
  CountStopped,
  Count
};

class Notices {
 public:
  // Notes `line` (without its line end) under `kind`, in place of any line noted before.
  void put(NoticeKind kind, std::string line) { lines_[index(kind)] = std::move(line); }
  bool has(NoticeKind kind) const { return lines_[index(kind)].has_value(); }
  void clear(NoticeKind kind) { lines_[index(kind)].reset(); }

  // Every line noted, each with its line end, in the order of the kinds.
  std::string text() const {
    std::string out;
    for (const auto& line : lines_)
      if (line) out += *line + '\n';
    return out;
  }

 private:
  static std::size_t index(NoticeKind kind) { return static_cast<std::size_t>(kind); }

  std::array<std::optional<std::string>, static_cast<std::size_t>(NoticeKind::Count)> lines_;
};

}  // namespace services
