// What the raw data file showed beyond what the tool's screens and files say: lines that end in
// LF alone, patterns split over several runs, lines that do not hold one record, fields that are
// not whole numbers, and data behind the empty line that ended the count. The count pass and the
// run pass tell it what their scans already see; it notes one line for each kind in the run's
// notices when it is dropped, at every end of the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/channels.h"
#include "services/context.h"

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
  Found openRun(const int16_t* pattern, int32_t line);

 private:
  int itemCount_ = 0;
  uint32_t mask_ = 0;
  // Per slot: 0 when free, else the pattern's number + 1 in the low 16 bits and 16 bits of its
  // hash above them.
  std::vector<uint32_t> slots_;
  std::vector<int16_t> patterns_;
  std::vector<int32_t> firstLines_;
  std::vector<uint8_t> repeated_;
};

class DataFileChecks final : public services::FieldWatch {
 public:
  explicit DataFileChecks(services::RunContext& ctx) : ctx_(ctx) {}
  ~DataFileChecks();
  DataFileChecks(const DataFileChecks&) = delete;
  DataFileChecks& operator=(const DataFileChecks&) = delete;

  // The raw data file is open on `channel`: it is named after the path opened.
  void rawFileOpened(int16_t channel);
  // The count pass has ended; `line` is the line it stopped at, empty when it stopped at the
  // end of the data. Channel `channel` is still open behind that line.
  void countEnded(int16_t channel, int16_t recordCount, bool stoppedAtEmptyLine);

  void runPassStarts(int16_t recordCount, int16_t itemCount);
  // Where the line ends of the record just read fell. Inline: it runs at every record.
  services::RecordLines& recordLines() { return record_; }
  void recordRead() {
    recordLine_ = linesEnded_ + 1;
    if (record_.lineEnds == alignedRecord_ && fieldsOnLine_ == 0)
      ++linesEnded_;
    else
      recordAcrossLines(record_.fieldsRead);
    record_.fieldsRead = 0;
  }
  // The record just read opens a run.
  void runOpened(const int16_t* pattern) {
    auto found = patterns_.openRun(pattern, recordLine_);
    if (found.before) notSorted(found);
  }
  // The run pass read all its records from `channel`.
  void runPassEnded(int16_t channel);

  void generalField(std::size_t index, uint64_t lineEndsBefore, std::string_view text,
                    const services::ParsedInteger& parsed) override;

 private:
  void recordAcrossLines(std::size_t fields);
  void lineEnded();
  void notSorted(const RunPatternIndex::Found& found);
  void writeNotices();
  std::string prefix() const;

  services::RunContext& ctx_;
  std::string file_;

  bool lineFeedOnly_ = false;
  int32_t emptyLine_ = 0;
  uint32_t linesAfterEmptyLine_ = 0;

  int itemCount_ = 0;
  bool runPassOn_ = false;
  uint64_t alignedRecord_ = 0;
  services::RecordLines record_;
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
