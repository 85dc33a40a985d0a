#include "services/keyboard.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace services {
namespace {

// Blanks between fields; inside a decimal number a carriage return is passed over as well.
bool isFieldBlank(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n';
}
bool isNumberBlank(uint8_t c) {
  return isFieldBlank(c) || c == '\r';
}

class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : text_(text) {}

  std::optional<uint8_t> peek() const {
    if (pos_ >= text_.size()) return std::nullopt;
    return static_cast<uint8_t>(text_[pos_]);
  }
  void advance() { ++pos_; }
  bool accept(char wanted) {
    if (peek() != static_cast<uint8_t>(wanted)) return false;
    advance();
    return true;
  }
  // A letter in either case.
  bool acceptLetter(char upper) { return accept(upper) || accept(static_cast<char>(upper + 32)); }
  void skip(bool (*isBlank)(uint8_t)) {
    while (peek() && isBlank(*peek())) advance();
  }
  // Consumes one of the given characters and tells which.
  std::optional<uint8_t> acceptOneOf(std::string_view choices) {
    auto c = peek();
    if (!c || choices.find(static_cast<char>(*c)) == std::string_view::npos) return std::nullopt;
    advance();
    return c;
  }
  std::optional<uint8_t> stopCharacter() {
    skip(isFieldBlank);
    return peek();
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

constexpr std::string_view TypeCharacters = "%&!#";
constexpr int64_t Int16Min = std::numeric_limits<int16_t>::min();
constexpr int64_t Int16Max = std::numeric_limits<int16_t>::max();
constexpr int64_t Int32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t Int32Max = std::numeric_limits<int32_t>::max();

bool fitsInt16(int64_t v) {
  return v >= Int16Min && v <= Int16Max;
}
bool fitsInt32(int64_t v) {
  return v >= Int32Min && v <= Int32Max;
}

std::optional<unsigned> digitValue(std::optional<uint8_t> c, unsigned radix) {
  if (!c) return std::nullopt;
  unsigned value = 99;
  if (*c >= '0' && *c <= '9') value = *c - '0';
  if (*c >= 'A' && *c <= 'F') value = *c - 'A' + 10;
  if (*c >= 'a' && *c <= 'f') value = *c - 'a' + 10;
  if (value >= radix) return std::nullopt;
  return value;
}

// ---- radix form: &H, &O and & ----

struct RadixNumber {
  uint64_t magnitude = 0;  // at most 32 bits
  bool negative = false;
};

RadixNumber readRadixDigits(FieldReader& in, CallSite site) {
  in.advance();  // the '&'
  unsigned radix = 8;
  if (in.acceptLetter('H'))
    radix = 16;
  else
    in.acceptLetter('O');
  RadixNumber number;
  if (in.accept('-'))
    number.negative = true;
  else
    in.accept('+');
  while (auto digit = digitValue(in.peek(), radix)) {
    number.magnitude = number.magnitude * radix + *digit;
    if (number.magnitude > 0xFFFFFFFFu) raise(ErrorCode::Overflow, site);
    in.advance();
  }
  return number;
}

// Results up to 65535 are 16-bit patterns; anything else is read as a 32-bit two's complement.
int64_t radixPatternValue(const RadixNumber& number) {
  auto bits = static_cast<uint32_t>(number.magnitude);
  if (number.negative) bits = 0u - bits;
  if (bits <= 0xFFFFu) return static_cast<int16_t>(bits);
  return static_cast<int32_t>(bits);
}

int16_t readRadix(FieldReader& in, CallSite site) {
  const RadixNumber number = readRadixDigits(in, site);
  const auto type = in.acceptOneOf(TypeCharacters);
  if (type == '&') {
    const int64_t value = number.negative ? -static_cast<int64_t>(number.magnitude)
                                          : static_cast<int64_t>(number.magnitude);
    if (!fitsInt32(value)) raise(ErrorCode::TypeMismatch, site);
    if (!fitsInt16(value)) raise(ErrorCode::Overflow, site);
    return static_cast<int16_t>(value);
  }
  const int64_t value = radixPatternValue(number);
  if (type == '%') {
    const bool unsignedBeyondInt32 = !number.negative && number.magnitude > Int32Max;
    if (unsignedBeyondInt32 || !fitsInt16(value)) raise(ErrorCode::TypeMismatch, site);
  }
  if (!fitsInt16(value)) raise(ErrorCode::Overflow, site);
  return static_cast<int16_t>(value);
}

// ---- decimal form ----

constexpr std::size_t SignificantDigits = 18;
constexpr int64_t MinDecimalExponent = -346;
constexpr int64_t MaxDecimalExponent = 314;
// Saturation points: far beyond anything that can still give a 16-bit result.
constexpr int64_t WholeLimit = int64_t{1} << 40;
constexpr int64_t ExponentLimit = 1'000'000;

struct DecimalNumber {
  bool negative = false;
  bool point = false;
  bool exponent = false;
  int64_t whole = 0;   // the integer digits, saturated; exact for whole numbers in range
  std::string digits;  // the significant digits kept, no leading zeros
  int64_t scale = 0;   // the value is digits * 10^(scale + exponentValue)
  int64_t exponentValue = 0;

  bool isWhole() const { return !point && !exponent; }

  void addDigit(unsigned d, bool fraction) {
    if (!fraction) whole = std::min(whole * 10 + d, WholeLimit);
    if (digits.empty() && d == 0) {
      if (fraction) --scale;
      return;
    }
    if (digits.size() < SignificantDigits) {
      digits += static_cast<char>('0' + d);
      if (fraction) --scale;
    } else if (!fraction) {
      ++scale;  // a digit beyond the kept ones only shifts the decimal point
    }
  }
};

void readDigits(FieldReader& in, DecimalNumber& number, bool fraction) {
  while (auto digit = digitValue(in.peek(), 10)) {
    number.addDigit(*digit, fraction);
    in.advance();
    in.skip(isNumberBlank);
  }
}

void readExponent(FieldReader& in, DecimalNumber& number) {
  number.exponent = true;
  in.skip(isNumberBlank);
  bool negative = false;
  if (in.accept('-'))
    negative = true;
  else
    in.accept('+');
  in.skip(isNumberBlank);
  int64_t value = 0;
  while (auto digit = digitValue(in.peek(), 10)) {
    value = std::min(value * 10 + *digit, ExponentLimit);
    in.advance();
    in.skip(isNumberBlank);
  }
  number.exponentValue = negative ? -value : value;
}

DecimalNumber readDecimalNumber(FieldReader& in) {
  DecimalNumber number;
  in.skip(isNumberBlank);
  if (in.accept('-'))
    number.negative = true;
  else
    in.accept('+');
  in.skip(isNumberBlank);
  readDigits(in, number, false);
  if (in.accept('.')) {
    number.point = true;
    in.skip(isNumberBlank);
    readDigits(in, number, true);
  }
  if (in.acceptLetter('E') || in.acceptLetter('D')) readExponent(in, number);
  return number;
}

double roundHalfToEven(double value) {
  const double below = std::floor(value);
  const double fraction = value - below;
  if (fraction < 0.5) return below;
  if (fraction > 0.5) return below + 1;
  return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

int16_t evaluateDecimal(const DecimalNumber& number, CallSite site) {
  if (number.isWhole() && number.whole <= Int16Max + 1) {
    const int64_t value = number.negative ? -number.whole : number.whole;
    if (fitsInt16(value)) return static_cast<int16_t>(value);
  }
  if (number.digits.empty()) return 0;
  const int64_t exponent =
      std::clamp(number.scale + number.exponentValue, MinDecimalExponent, MaxDecimalExponent);
  const std::string text = number.digits + "e" + std::to_string(exponent);
  double magnitude = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(magnitude)) raise(ErrorCode::Overflow, site);
  const double rounded = roundHalfToEven(number.negative ? -magnitude : magnitude);
  if (rounded < Int16Min || rounded > Int16Max) raise(ErrorCode::Overflow, site);
  return static_cast<int16_t>(rounded);
}

int16_t readDecimal(FieldReader& in, CallSite site) {
  const DecimalNumber number = readDecimalNumber(in);
  const auto type = in.acceptOneOf(TypeCharacters);
  const int64_t whole = number.negative ? -number.whole : number.whole;
  if (type == '%' && (!number.isWhole() || !fitsInt16(whole))) raise(ErrorCode::TypeMismatch, site);
  if (type == '&') {
    if (!number.isWhole() || !fitsInt32(whole)) raise(ErrorCode::TypeMismatch, site);
    if (!fitsInt16(whole)) raise(ErrorCode::Overflow, site);
  }
  return evaluateDecimal(number, site);
}

}  // namespace

namespace {

// Most fields of a raw data file are a few plain digits; their value needs none of the rules.
std::optional<int16_t> shortWholeNumber(std::string_view field) {
  std::size_t first = !field.empty() && field[0] == '-' ? 1 : 0;
  std::size_t digits = field.size() - first;
  if (digits < 1 || digits > 4) return std::nullopt;
  int value = 0;
  for (char c : field.substr(first)) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return static_cast<int16_t>(first ? -value : value);
}

}  // namespace

ParsedInteger parseInteger(std::string_view field, CallSite site) {
  if (auto value = shortWholeNumber(field)) return {*value, std::nullopt};
  FieldReader in(field);
  in.skip(isFieldBlank);
  const int16_t value = in.peek() == '&' ? readRadix(in, site) : readDecimal(in, site);
  return {value, in.stopCharacter()};
}

TextField parseTextField(std::string_view entry) {
  FieldReader in(entry);
  in.skip(isFieldBlank);
  std::string value;
  if (in.accept('"')) {
    for (auto c = in.peek(); c && *c != '"'; c = in.peek()) {
      value += static_cast<char>(*c);
      in.advance();
    }
    in.accept('"');
  } else {
    for (auto c = in.peek(); c && *c != ','; c = in.peek()) {
      value += static_cast<char>(*c);
      in.advance();
    }
    value.erase(value.find_last_not_of(' ') + 1);
  }
  return {std::move(value), in.stopCharacter()};
}

// ---- the line editor ----

namespace {

constexpr std::size_t GroupLimit = 16;
constexpr uint8_t BellCode = 7;

// The control codes that are stored like typed characters (Ctrl+A, D, O, P, Q, S, V to Z).
bool isStoredControl(uint8_t code) {
  return code == 1 || code == 4 || code == 15 || code == 16 || code == 17 || code == 19 ||
         (code >= 22 && code <= 26);
}

bool isStoredCharacter(const Key& key) {
  return key.name == KeyName::Code && (key.code >= 32 || isStoredControl(key.code));
}

bool isWordCharacter(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Row 25 with the function-key numbers 1 to 10, each in a field of 8 columns; no key has a
// label text of its own.
std::string labelLineText() {
  std::string text;
  for (int key = 1; key <= 10; ++key) {
    text += std::to_string(key);
    text.resize(static_cast<std::size_t>(key) * 8, ' ');
  }
  return text;
}

}  // namespace

LineEditor::LineEditor(TextScreen& screen, KeySource& keys) : screen_(screen), keys_(keys) {}

std::string LineEditor::editEntry(CallSite site) {
  beginEntry();
  while (handle(nextKey(), site) == Outcome::Continue) {
  }
  finishEntry();
  return entry_;
}

void LineEditor::beginEntry() {
  // A cursor in the wrap-pending column first goes to the next row, so that it stands on the
  // cell of entry position 0.
  if (screen_.cursorColumn() > TextScreen::Width) screen_.followLineEnd();
  startRow_ = screen_.cursorRow();
  startColumn_ = screen_.cursorColumn();
  scrollsAtStart_ = screen_.scrollCount();
  entry_.clear();
  cursor_ = 0;
  insert_ = false;
}

// The cursor goes to the end of the entry, and the plain byte stream gets the entry as typed.
void LineEditor::finishEntry() {
  cursor_ = entry_.size();
  placeCursor();
  screen_.setCursorVisible(false);
  screen_.echoEntry(entry_);
}

Key LineEditor::nextKey() {
  if (heldKey_) {
    Key key = *heldKey_;
    heldKey_.reset();
    return key;
  }
  screen_.setCursorShape(insert_ ? CursorShape::Insert : CursorShape::Overwrite);
  screen_.setCursorVisible(true);
  screen_.flush();
  Key key = keys_.waitKey();
  screen_.setCursorVisible(false);
  return key;
}

// Characters already typed ahead join the group; the first other key waits for the next step.
void LineEditor::collectGroup(std::string& group) {
  while (group.size() < GroupLimit) {
    std::optional<Key> key = keys_.pollKey();
    if (!key) return;
    if (!isStoredCharacter(*key)) {
      heldKey_ = key;
      return;
    }
    group += static_cast<char>(key->code);
  }
}

LineEditor::Outcome LineEditor::handle(const Key& key, CallSite site) {
  switch (key.name) {
    case KeyName::Code:
      return handleCode(key.code);
    case KeyName::Backspace:
      return handleCode(8);
    case KeyName::Left:
      return handleCode(29);
    case KeyName::Right:
      return handleCode(28);
    case KeyName::Home:
      return handleCode(11);
    case KeyName::End:
      return handleCode(14);
    case KeyName::CtrlLeft:
      return handleCode(2);
    case KeyName::CtrlRight:
      return handleCode(6);
    case KeyName::CtrlEnd:
      return handleCode(5);
    case KeyName::Insert:
      return handleCode(18);
    case KeyName::Delete:
      if (cursor_ < entry_.size()) eraseAt(cursor_);
      return Outcome::Continue;
    case KeyName::Function:
      return Outcome::Continue;
    case KeyName::EndOfInput:
      finishEntry();
      raise(ErrorCode::InputPastEndOfFile, site);
    default:
      bell();
      return Outcome::Continue;
  }
}

LineEditor::Outcome LineEditor::handleCode(uint8_t code) {
  if (isStoredCharacter(Key::byte(code))) {
    std::string group(1, static_cast<char>(code));
    collectGroup(group);
    storeGroup(group);
    return Outcome::Continue;
  }
  switch (code) {
    case 13:
      return Outcome::Enter;
    case 3:
      finishEntry();
      throw BreakRequest{};
    case 8:
      if (!entry_.empty()) eraseAt(cursor_ > 0 ? cursor_ - 1 : 0);
      break;
    case 9:
      typeTab();
      break;
    case 10:
      insert_ = false;
      break;
    case 29:
      insert_ = false;
      if (cursor_ > 0) moveCursor(cursor_ - 1);
      break;
    case 28:
      insert_ = false;
      if (cursor_ < entry_.size())
        moveCursor(cursor_ + 1);
      else
        storeGroup(" ");
      break;
    case 11:
      insert_ = false;
      moveCursor(0);
      break;
    case 14:
      insert_ = false;
      moveCursor(entry_.size());
      break;
    case 2:
      insert_ = false;
      wordLeft();
      break;
    case 6:
      insert_ = false;
      wordRight();
      break;
    case 5:
      insert_ = false;
      truncateAt(cursor_);
      break;
    case 27:
    case 21:
      insert_ = false;
      truncateAt(0);
      break;
    case 18:
      insert_ = !insert_;
      break;
    case 20:
      toggleLabelLine();
      break;
    default:  // 0, 7, 12, 30, 31
      bell();
  }
  return Outcome::Continue;
}

// A group that would take the entry beyond its limit is refused whole, with one bell.
void LineEditor::storeGroup(std::string_view group) {
  const std::size_t oldLength = entry_.size();
  const std::size_t newLength =
      insert_ ? oldLength + group.size() : std::max(oldLength, cursor_ + group.size());
  if (newLength > MaxEntryLength) {
    bell();
    return;
  }
  const std::size_t first = cursor_;
  if (insert_)
    entry_.insert(cursor_, group);
  else
    entry_.replace(cursor_, std::min(group.size(), oldLength - cursor_), group);
  cursor_ += group.size();
  redrawFrom(first, oldLength);
}

void LineEditor::typeTab() {
  storeGroup(std::string(8 - cursor_ % 8, ' '));
}

void LineEditor::eraseAt(std::size_t index) {
  const std::size_t oldLength = entry_.size();
  entry_.erase(index, 1);
  cursor_ = index;
  redrawFrom(index, oldLength);
}

void LineEditor::truncateAt(std::size_t index) {
  const std::size_t oldLength = entry_.size();
  entry_.resize(index);
  cursor_ = index;
  redrawFrom(index, oldLength);
}

void LineEditor::moveCursor(std::size_t index) {
  cursor_ = index;
  placeCursor();
}

void LineEditor::wordLeft() {
  std::size_t i = cursor_;
  while (i > 0 && !isWordCharacter(entry_[i - 1])) --i;
  while (i > 0 && isWordCharacter(entry_[i - 1])) --i;
  moveCursor(i);
}

void LineEditor::wordRight() {
  std::size_t i = cursor_;
  while (i < entry_.size() && isWordCharacter(entry_[i])) ++i;
  while (i < entry_.size() && !isWordCharacter(entry_[i])) ++i;
  moveCursor(i);
}

// Written cell by cell, so that row 25 never scrolls.
void LineEditor::toggleLabelLine() {
  labelLine_ = !labelLine_;
  const std::string text = labelLine_ ? labelLineText() : std::string(TextScreen::Width, ' ');
  for (int column = 1; column <= TextScreen::Width; ++column)
    screen_.setCell(TextScreen::Height, column, static_cast<uint8_t>(text[column - 1]));
}

void LineEditor::bell() {
  screen_.putChar(BellCode);
}

// Rewrites the entry from `first` on and blanks what the old, longer entry covered. The writes
// go through putGlyph so that an entry growing past row 24 scrolls the window as text does.
void LineEditor::redrawFrom(std::size_t first, std::size_t oldLength) {
  // Start behind the cell before a row start: the row may not exist yet, and putChar's wrap
  // then makes it.
  Cell start = rawCellOf(first);
  if (first > 0 && start.column == 1) start = {rawCellOf(first - 1).row, TextScreen::Width + 1};
  screen_.setCursor(start.row, start.column);
  const std::size_t end = std::max(entry_.size(), oldLength);
  for (std::size_t i = first; i < end; ++i) {
    // A row the entry already covers is reached directly: a wrap from row 25 would scroll.
    if (screen_.cursorColumn() > TextScreen::Width) {
      const Cell next = rawCellOf(i);
      if (next.row <= TextScreen::WindowRows) screen_.setCursor(next.row, next.column);
    }
    screen_.putGlyph(i < entry_.size() ? static_cast<uint8_t>(entry_[i]) : ' ');
  }
  placeCursor();
}

void LineEditor::placeCursor() {
  const Cell cell = cellOf(cursor_);
  screen_.setCursor(cell.row, cell.column);
}

// Where entry position `index` is shown now: `index` cells on from the start cell, the rows
// followed upwards as the window has scrolled. An entry started on row 25 keeps its first row
// there and continues in the window.
LineEditor::Cell LineEditor::rawCellOf(std::size_t index) const {
  const int scrolls = static_cast<int>(screen_.scrollCount() - scrollsAtStart_);
  const int offset = startColumn_ - 1 + static_cast<int>(index);
  const int line = offset / TextScreen::Width;
  const int column = offset % TextScreen::Width + 1;
  if (startRow_ == TextScreen::Height) {
    if (line == 0) return {TextScreen::Height, column};
    return {TextScreen::WindowRows + line - scrolls, column};
  }
  return {startRow_ + line - scrolls, column};
}

// The cursor's cell for `index`. The end of an entry that fills its last row to column 80 is
// the wrap-pending column 81 of that row, as putChar leaves it, so the line end that follows the
// entry moves one row down.
LineEditor::Cell LineEditor::cellOf(std::size_t index) const {
  if (index > 0 && index == entry_.size()) {
    const Cell last = rawCellOf(index - 1);
    if (last.column == TextScreen::Width) return {last.row, TextScreen::Width + 1};
  }
  return rawCellOf(index);
}

// ---- the two prompts ----

namespace {

bool isCaughtError(uint8_t code) {
  return code == ErrorCode::Overflow || code == ErrorCode::TypeMismatch ||
         code == ErrorCode::OutOfStringSpace;
}

// Asks until `convert` accepts an entry. A caught conversion error is shown as its message row;
// any refusal ends with "Redo from start".
template <typename Value, typename Convert>
Value askUntilAccepted(LineEditor& editor, std::string_view prompt, CallSite site,
                       Convert convert) {
  TextScreen& screen = editor.screen();
  for (;;) {
    screen.putText(prompt);
    const std::string entry = editor.editEntry(site);
    screen.newLine();
    try {
      if (std::optional<Value> value = convert(entry)) return *value;
    } catch (const RuntimeError& error) {
      if (!isCaughtError(error.code())) throw;
      screen.newLine();
      screen.putText(messageText(error.code()));
    }
    screen.newLine();
    screen.putText("Redo from start");
    screen.newLine();
  }
}

}  // namespace

int16_t inputInteger(LineEditor& editor, std::string_view prompt, CallSite site) {
  return askUntilAccepted<int16_t>(editor, prompt, site,
                                   [site](const std::string& entry) -> std::optional<int16_t> {
                                     const ParsedInteger parsed = parseInteger(entry, site);
                                     if (parsed.stop) return std::nullopt;
                                     return parsed.value;
                                   });
}

std::string inputText(LineEditor& editor, std::string_view prompt, CallSite site) {
  return askUntilAccepted<std::string>(editor, prompt, site,
                                       [](const std::string& entry) -> std::optional<std::string> {
                                         TextField field = parseTextField(entry);
                                         if (field.stop) return std::nullopt;
                                         return std::move(field.value);
                                       });
}

}  // namespace services
