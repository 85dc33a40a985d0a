#include "tool/data_checks.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "services/number_fields.h"
#include "services/shell_words.h"
#include "tool/pattern_compare.h"

namespace tool {
namespace {

uint64_t patternHash(const int16_t* pattern, int count) {
  constexpr uint64_t Multiplier = 0x9E3779B97F4A7C15;
  uint64_t hash = static_cast<uint64_t>(count);
  int position = 0;
  for (; position + 4 <= count; position += 4) {
    uint64_t word = 0;
    std::memcpy(&word, pattern + position, sizeof word);
    hash = (hash ^ word) * Multiplier;
  }
  for (; position < count; ++position)
    hash = (hash ^ static_cast<uint16_t>(pattern[position])) * Multiplier;
  return hash;
}

// A field's text on one line of standard error: a control byte, which would end the line or
// steer the terminal, is written as \xHH.
std::string shownText(std::string_view text) {
  constexpr char Digits[] = "0123456789ABCDEF";
  std::string shown;
  for (char c : text) {
    const auto code = static_cast<uint8_t>(c);
    if (code < 32 || code == 127) {
      shown += "\\x";
      shown += Digits[code >> 4];
      shown += Digits[code & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace

void RunPatternIndex::reserve(int16_t recordCount, int16_t itemCount) {
  itemCount_ = itemCount;
  const auto records = static_cast<std::size_t>(recordCount > 0 ? recordCount : 0);
  // At most half the slots are ever taken, so a look-up finds a free slot soon.
  const std::size_t slots = std::bit_ceil(std::max<std::size_t>(2 * records, 16));
  mask_ = static_cast<uint32_t>(slots - 1);
  slotShift_ = 64 - std::countr_zero(slots);
  patterns_.reset(std::max<std::size_t>(records, 1) * static_cast<std::size_t>(itemCount), false);
  lines_.reset(std::max<std::size_t>(records, 1), false);
  runsWithRoom_ = 0;
  kept_ = 0;
}

void RunPatternIndex::makeRoom() {
  const auto count = static_cast<std::size_t>(itemCount_);
  patterns_.fillUpTo((kept_ + 1) * count);
  lines_.fillUpTo(kept_ + 1);
  runsWithRoom_ = static_cast<uint32_t>(std::min(patterns_.prepared() / count, lines_.prepared()));
}

inline void RunPatternIndex::keep(const int16_t* pattern, int32_t line) {
  const auto count = static_cast<std::size_t>(itemCount_);
  if (kept_ == runsWithRoom_) makeRoom();
  pattern_compare::copyPattern(patterns_.get() + kept_ * count, pattern, count);
  lines_[kept_++] = line;
}

RunPatternIndex::Found RunPatternIndex::openRun(const int16_t* pattern, int32_t line) {
  if (ascending_ && (kept_ == 0 || comesAfterLast(pattern))) {
    keep(pattern, line);
    return {false, false, 0};
  }
  return openRunUnordered(pattern, line);
}

// The runs stopped ascending: from here on every pattern is looked up, and the ones kept so far
// go into the slots first.
RunPatternIndex::Found RunPatternIndex::openRunUnordered(const int16_t* pattern, int32_t line) {
  if (ascending_) {
    ascending_ = false;
    slots_.reset(std::size_t{mask_} + 1, true);
    const uint32_t kept = kept_;
    kept_ = 0;
    for (uint32_t number = 0; number < kept; ++number)
      lookUp(patterns_.get() + number * static_cast<std::size_t>(itemCount_), lines_[number]);
  }
  return lookUp(pattern, line);
}

// Finds the pattern among those kept, or keeps it. The high bits of the hash are the ones that
// every item has stirred: the slot is taken from the top, the tag from the bits below it.
RunPatternIndex::Found RunPatternIndex::lookUp(const int16_t* pattern, int32_t line) {
  const uint64_t hash = patternHash(pattern, itemCount_);
  const auto tag = static_cast<uint32_t>(hash >> 16) & 0xFFFF0000u;
  const auto count = static_cast<std::size_t>(itemCount_);
  for (auto slot = static_cast<uint32_t>(hash >> slotShift_);; slot = (slot + 1) & mask_) {
    const uint32_t entry = slots_[slot];
    if (entry == 0) {
      slots_[slot] = tag | (kept_ + 1);
      // Re-indexing a kept pattern finds it in its place.
      if (patterns_.get() + kept_ * count != pattern)
        keep(pattern, line);
      else
        ++kept_;
      return {false, false, 0};
    }
    if ((entry & 0xFFFF0000u) != tag) continue;
    const std::size_t number = (entry & 0xFFFFu) - 1;
    if (!pattern_compare::agreeAt(patterns_.get() + number * count, pattern, itemCount_)) continue;
    const bool firstRepeat = lines_[number] >= 0;
    const int32_t earlierLine = lines_[number] & 0x7FFFFFFF;
    lines_[number] = static_cast<int32_t>(static_cast<uint32_t>(earlierLine) | 0x80000000u);
    return {true, firstRepeat, earlierLine};
  }
}

DataFileChecks::~DataFileChecks() {
  // A notice is lost rather than the end of the run when memory has run out.
  try {
    // A record that failed part way: the lines that its fields read so far ended.
    // A count that failed part way: what its lines showed so far.
    if (countChannel_) lineFeedOnly_ = ctx_.channels.metLineFeedInLine(*countChannel_);
    if (runPassOn_ && record_.fieldsRead > 0)
      recordAcrossLines(record_.lineEnds, record_.fieldsRead);
    // The data ended inside a line: that line holds the fields read from it.
    if (runPassOn_ && fieldsOnLine_ > 0 && ctx_.channels.dataEnded(rawChannel_)) lineEnded();
    writeNotices();
  } catch (const std::bad_alloc&) {
  }
}

void DataFileChecks::rawFileOpened(int16_t channel) {
  countChannel_ = channel;
  rawChannel_ = channel;
  hostPath_ = ctx_.channels.hostPath(channel);
}

void DataFileChecks::countEnded(int16_t channel, int16_t recordCount, bool stoppedAtEmptyLine) {
  lineFeedOnly_ = ctx_.channels.metLineFeedInLine(channel);
  countChannel_.reset();
  if (!stoppedAtEmptyLine) return;
  emptyLine_ = recordCount + 1;
  linesAfterEmptyLine_ = ctx_.channels.linesWithDataAhead(channel).value_or(0);
}

void DataFileChecks::runPassStarts(int16_t recordCount, int16_t itemCount,
                                   const int16_t* recordNumber) {
  recordNumber_ = recordNumber;
  itemCount_ = itemCount;
  alignedRecord_ = uint64_t{1} << 1;
  expectedLineEnds_ = alignedRecord_;
  patterns_.reserve(recordCount, itemCount);
  runPassOn_ = true;
}

// The fields of the record so far, line by line: the run pass reads records across lines.
void DataFileChecks::lineEnded() {
  if (fieldsOnLine_ != itemCount_) {
    if (fieldsPerLine_.count++ == 0) {
      fieldsPerLine_.line = linesEnded_ + 1;
      fieldsPerLine_.other = fieldsOnLine_;
    }
  }
  ++linesEnded_;
  fieldsOnLine_ = 0;
}

void DataFileChecks::recordAcrossLines(uint64_t lineEnds, std::size_t fields) {
  const int32_t record = *recordNumber_;
  linesEnded_ = linesBefore(record);
  recordLine_ = linesEnded_ + 1;
  for (std::size_t index = 0; index < fields; ++index) {
    ++fieldsOnLine_;
    if ((lineEnds >> (static_cast<std::size_t>(itemCount_) - index)) & 1) lineEnded();
  }
  expectedLineEnds_ = fieldsOnLine_ == 0 ? alignedRecord_ : ~uint64_t{0};
  syncedRecord_ = record;
  linesEndedAtSync_ = linesEnded_;
}

void DataFileChecks::runPassEnded(int16_t channel) {
  runPassOn_ = false;
  // The last record ended inside a line: the fields left on it count to that line.
  if (fieldsOnLine_ == 0) return;
  fieldsOnLine_ += static_cast<int32_t>(ctx_.channels.readFieldsLeftOnLine(channel));
  lineEnded();
}

void DataFileChecks::notSorted(const RunPatternIndex::Found& found, int32_t line) {
  if (notSorted_.line == 0) {
    notSorted_.line = line;
    notSorted_.other = found.earlierLine;
  }
  if (found.firstRepeat) ++notSorted_.count;
}

void DataFileChecks::generalField(std::size_t, uint64_t lineEndsBefore, std::string_view text,
                                  const services::ParsedInteger& parsed) {
  if (!parsed.noDigit && !parsed.rounded) return;
  FirstCase& kind = parsed.noDigit ? notANumber_ : rounded_;
  if (kind.count++ > 0) return;
  kind.line = linesBefore(*recordNumber_) + 1 + std::popcount(lineEndsBefore);
  kind.text = shownText(text);
  kind.other = parsed.value;
}

std::string DataFileChecks::prefix() const {
  return "mkfreq: " + file_ + ": ";
}

void DataFileChecks::writeNotices() {
  using services::NoticeKind;
  // The file is named only when there is something to say about it.
  if (!lineFeedOnly_ && notSorted_.line == 0 && fieldsPerLine_.count == 0 &&
      notANumber_.count == 0 && rounded_.count == 0 && linesAfterEmptyLine_ == 0)
    return;
  file_ = services::fileForShell(hostPath_);
  auto& notices = ctx_.notices;
  auto number = [](int64_t value) { return std::to_string(value); };
  if (lineFeedOnly_)
    notices.put(NoticeKind::LineFeedOnly,
                prefix() +
                    "lines end in LF without CR and were read as one line; convert the file to "
                    "CR LF first (unix2dos " +
                    file_ + ", from the dos2unix package)");
  if (notSorted_.line != 0)
    notices.put(NoticeKind::NotSorted,
                prefix() + "not sorted: the pattern of line " + number(notSorted_.line) +
                    " already ran at line " + number(notSorted_.other) + "; " +
                    number(notSorted_.count) +
                    " patterns stand in more than one run, so their counts are split (sort the "
                    "file first)");
  if (fieldsPerLine_.count != 0)
    notices.put(NoticeKind::FieldsPerLine,
                prefix() + "line " + number(fieldsPerLine_.line) + " holds " +
                    number(fieldsPerLine_.other) + " fields where a record has " +
                    number(itemCount_) + " items; " + number(fieldsPerLine_.count) +
                    " lines do not hold " + number(itemCount_) +
                    ", so records were read across lines (is the number of items right?)");
  if (notANumber_.count != 0)
    notices.put(NoticeKind::NotANumber, prefix() + "line " + number(notANumber_.line) + ": \"" +
                                            notANumber_.text +
                                            "\" is not a number and was read as 0; " +
                                            number(notANumber_.count) + " fields in all");
  if (rounded_.count != 0)
    notices.put(NoticeKind::Rounded, prefix() + "line " + number(rounded_.line) + ": \"" +
                                         rounded_.text + "\" was rounded to " +
                                         number(rounded_.other) + "; " + number(rounded_.count) +
                                         " fields in all");
  if (linesAfterEmptyLine_ != 0)
    notices.put(NoticeKind::CountStopped,
                prefix() + "the count stopped at the empty line " + number(emptyLine_) + "; " +
                    number(linesAfterEmptyLine_) + " lines with data after it were not read");
}

}  // namespace tool
