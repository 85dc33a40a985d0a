// What the raw data file showed beyond what the tool's screens and files say: lines that end in
// LF alone, patterns split over several runs, lines that do not hold one record, fields that are
// not whole numbers, and data behind the empty line that ended the count. The count pass and the
// run pass tell it what their scans already see; it notes one line for each kind in the run's
// notices when it is dropped, at every end of the run.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/channels.h"
#include "services/context.h"
#include "services/table_room.h"
#include "tool/pattern_compare.h"

namespace tool {

// The patterns that opened a run so far, each kept once, and whether one opened a run before.
// Exact: a pattern is found by its hash and then compared position by position.
class RunPatternIndex {
 public:
  // Room for the runs of `recordCount` records of `itemCount` items.
  void reserve(int16_t recordCount, int16_t itemCount);
  struct Found {
    bool before;          // the pattern opened a run before
    bool firstRepeat;     // and this is the first time it opens another
    int32_t earlierLine;  // the line where it first opened one
  };
  // Looks `pattern` (itemCount values) up and keeps it, with `line`, when it is new.
  [[gnu::noinline]] Found openRun(const int16_t* pattern, int32_t line);

 private:
  bool comesAfterLast(const int16_t* pattern) const {
    return pattern_compare::comesAfter(
        pattern, patterns_.get() + (kept_ - 1) * static_cast<std::size_t>(itemCount_), itemCount_);
  }
  void keep(const int16_t* pattern, int32_t line);
  // The room for the runs from kept_ on, a stretch at a time.
  [[gnu::noinline]] void makeRoom();
  [[gnu::noinline]] Found openRunUnordered(const int16_t* pattern, int32_t line);
  Found lookUp(const int16_t* pattern, int32_t line);
  // While every run's pattern comes after the one before it, item by item as numbers, no
  // pattern can have run before, and none is looked up: a file sorted so needs no hashing.
  bool ascending_ = true;
  int itemCount_ = 0;
  uint32_t mask_ = 0;
  int slotShift_ = 64;
  uint32_t kept_ = 0;
  // Per slot: 0 when free, else the pattern's number + 1 in the low 16 bits and 16 bits of its
  // hash above them. Taken, zeroed, when the runs first stop ascending: a sorted file never
  // looks a pattern up, and zeroing them at every start took a fiftieth of a 1,000-record run.
  // Their count is mask_ + 1.
  services::TableRoom<uint32_t> slots_;
  // The patterns kept, one after the other, and the line where each first opened a run, its
  // sign bit set once it opened another. Taken whole at the start and filled in order as runs
  // open.
  services::TableRoom<int16_t> patterns_;
  services::TableRoom<int32_t> lines_;
  // The runs that both tables have room for.
  uint32_t runsWithRoom_ = 0;
};

class DataFileChecks final : public services::FieldWatch {
 public:
  explicit DataFileChecks(services::RunContext& ctx) : ctx_(ctx) {}
  // Out of line, as are the calls below but the two of every record and run, so that the run
  // pass around them stays as the optimiser had it.
  [[gnu::noinline]] ~DataFileChecks();
  DataFileChecks(const DataFileChecks&) = delete;
  DataFileChecks& operator=(const DataFileChecks&) = delete;

  // The raw data file is open on `channel`: it is named after the path opened.
  [[gnu::noinline]] void rawFileOpened(int16_t channel);
  // The count pass has ended, at an empty line or at the end of the data, with `recordCount`
  // lines counted; channel `channel` is still open behind the line it stopped at.
  [[gnu::noinline]] void countEnded(int16_t channel, int16_t recordCount, bool stoppedAtEmptyLine);

  // `recordNumber`: the run pass's record number, read as each record is judged.
  [[gnu::noinline]] void runPassStarts(int16_t recordCount, int16_t itemCount,
                                       const int16_t* recordNumber);
  // Where the channel keeps what a record that fails part way has read.
  services::RecordLines& recordLines() { return record_; }
  // Where the line ends of the record just read fell. Inline, as is runOpened: they run at every
  // record and every run.
  void recordRead(uint64_t lineEnds) {
    if (lineEnds != expectedLineEnds_)
      recordAcrossLines(lineEnds, static_cast<std::size_t>(itemCount_));
  }
  // The record just read opens a run.
  void runOpened(const int16_t* pattern) {
    const int32_t record = *recordNumber_;
    const int32_t line = record == syncedRecord_ ? recordLine_ : linesBefore(record) + 1;
    const auto found = patterns_.openRun(pattern, line);
    if (found.before) notSorted(found, line);
  }
  // The run pass read all its records from `channel`.
  [[gnu::noinline]] void runPassEnded(int16_t channel);

  void generalField(std::size_t index, uint64_t lineEndsBefore, std::string_view text,
                    const services::ParsedInteger& parsed) override;

 private:
  [[gnu::noinline]] void recordAcrossLines(uint64_t lineEnds, std::size_t fields);
  [[gnu::noinline]] void lineEnded();
  [[gnu::noinline]] void notSorted(const RunPatternIndex::Found& found, int32_t line);
  // The lines ended before `record` starts, every record since the last one judged line by line
  // having held one line.
  int32_t linesBefore(int32_t record) const {
    return linesEndedAtSync_ + (record - 1 - syncedRecord_);
  }
  [[gnu::noinline]] void writeNotices();
  std::string prefix() const;

  services::RunContext& ctx_;
  std::string hostPath_;  // the raw data file as it was opened
  std::string file_;      // and as the shell names it

  bool lineFeedOnly_ = false;
  // The raw data file's channel while the count pass reads it.
  std::optional<int16_t> countChannel_;
  int16_t rawChannel_ = 0;
  int32_t emptyLine_ = 0;
  uint32_t linesAfterEmptyLine_ = 0;

  int itemCount_ = 0;
  bool runPassOn_ = false;
  uint64_t alignedRecord_ = 0;
  // The line ends of a record that starts and ends with its line: alignedRecord_, or while a
  // line is part read a value no record gives.
  uint64_t expectedLineEnds_ = 0;
  services::RecordLines record_;
  // Records that hold one line each are not counted one by one: the lines are known from the
  // record number and the last record that was judged line by line.
  const int16_t* recordNumber_ = nullptr;
  int32_t syncedRecord_ = 0;
  int32_t linesEndedAtSync_ = 0;
  // While a record is judged line by line: the lines ended so far, the fields on the line in
  // hand, and the line where the record began.
  int32_t linesEnded_ = 0;
  int32_t fieldsOnLine_ = 0;
  int32_t recordLine_ = 0;
  RunPatternIndex patterns_;

  struct FirstCase {
    int32_t count = 0;
    int32_t line = 0;
    int32_t other = 0;  // the earlier line, the fields of the line, the value rounded to
    std::string text;
  };
  FirstCase notSorted_;
  FirstCase fieldsPerLine_;
  FirstCase notANumber_;
  FirstCase rounded_;
};

}  // namespace tool
