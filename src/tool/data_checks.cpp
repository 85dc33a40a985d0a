#include "tool/data_checks.h"

#include <bit>
#include <cstring>
#include <new>

#include "platform/files.h"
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
    hash ^= hash >> 29;
  }
  for (; position < count; ++position)
    hash = (hash ^ static_cast<uint16_t>(pattern[position])) * Multiplier;
  return hash ^ (hash >> 32);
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
  slots_.assign(slots, 0);
  mask_ = static_cast<uint32_t>(slots - 1);
  patterns_.reserve(records * static_cast<std::size_t>(itemCount));
  firstLines_.reserve(records);
  repeated_.reserve(records);
}

RunPatternIndex::Found RunPatternIndex::openRun(const int16_t* pattern, int32_t line) {
  const uint64_t hash = patternHash(pattern, itemCount_);
  const auto tag = static_cast<uint32_t>(hash >> 48) << 16;
  const auto count = static_cast<std::size_t>(itemCount_);
  for (auto slot = static_cast<uint32_t>(hash) & mask_;; slot = (slot + 1) & mask_) {
    const uint32_t entry = slots_[slot];
    if (entry == 0) {
      slots_[slot] = tag | static_cast<uint32_t>(firstLines_.size() + 1);
      patterns_.insert(patterns_.end(), pattern, pattern + count);
      firstLines_.push_back(line);
      repeated_.push_back(0);
      return {false, false, 0};
    }
    if ((entry & 0xFFFF0000u) != tag) continue;
    const std::size_t number = (entry & 0xFFFFu) - 1;
    if (!pattern_compare::agreeAt(patterns_.data() + number * count, pattern, itemCount_))
      continue;
    const bool firstRepeat = repeated_[number] == 0;
    repeated_[number] = 1;
    return {true, firstRepeat, firstLines_[number]};
  }
}

DataFileChecks::~DataFileChecks() {
  // A notice is lost rather than the end of the run when memory has run out.
  try {
    if (runPassOn_ && record_.fieldsRead > 0) recordAcrossLines(record_.fieldsRead);
    writeNotices();
  } catch (const std::bad_alloc&) {
  }
}

void DataFileChecks::rawFileOpened(int16_t channel) {
  file_ = services::fileForShell(ctx_.channels.hostPath(channel),
                                 platform::workingDirectory().value_or("/"));
}

void DataFileChecks::countEnded(int16_t channel, int16_t recordCount, bool stoppedAtEmptyLine) {
  lineFeedOnly_ = ctx_.channels.metLineFeedInLine(channel);
  if (!stoppedAtEmptyLine) return;
  emptyLine_ = recordCount + 1;
  linesAfterEmptyLine_ = ctx_.channels.linesWithDataAhead(channel).value_or(0);
}

void DataFileChecks::runPassStarts(int16_t recordCount, int16_t itemCount) {
  itemCount_ = itemCount;
  alignedRecord_ = uint64_t{1} << (itemCount - 1);
  patterns_.reserve(recordCount, itemCount);
  runPassOn_ = true;
}

// The fields of the record so far, line by line: the run pass reads records across lines.
void DataFileChecks::recordAcrossLines(std::size_t fields) {
  for (std::size_t index = 0; index < fields; ++index) {
    ++fieldsOnLine_;
    if ((record_.lineEnds >> index) & 1) lineEnded();
  }
}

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

void DataFileChecks::runPassEnded(int16_t channel) {
  runPassOn_ = false;
  // The last record ended inside a line: the fields left on it count to that line.
  if (fieldsOnLine_ == 0) return;
  fieldsOnLine_ += static_cast<int32_t>(ctx_.channels.readFieldsLeftOnLine(channel));
  lineEnded();
}

void DataFileChecks::notSorted(const RunPatternIndex::Found& found) {
  if (notSorted_.line == 0) {
    notSorted_.line = recordLine_;
    notSorted_.other = found.earlierLine;
  }
  if (found.firstRepeat) ++notSorted_.count;
}

void DataFileChecks::generalField(std::size_t, uint64_t lineEndsBefore, std::string_view text,
                                  const services::ParsedInteger& parsed) {
  if (!parsed.noDigit && !parsed.rounded) return;
  FirstCase& kind = parsed.noDigit ? notANumber_ : rounded_;
  if (kind.count++ > 0) return;
  kind.line = linesEnded_ + 1 + std::popcount(lineEndsBefore);
  kind.text = shownText(text);
  kind.other = parsed.value;
}

std::string DataFileChecks::prefix() const {
  return "mkfreq: " + file_ + ": ";
}

void DataFileChecks::writeNotices() {
  using services::NoticeKind;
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
