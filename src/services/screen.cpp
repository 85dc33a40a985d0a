#include "services/screen.h"

#include <algorithm>

namespace services {
namespace {

// A line end, on the plain stream and in a report.
constexpr std::string_view LineEnd = "\r\n";

}  // namespace

TextScreen::TextScreen(ScreenOutput* output)
    : output_(output),
      attachment_(output ? output->attach(*this) : ScreenAttachment{nullptr, false, false}),
      quietHeldBytes_(attachment_.drawsChanges || attachment_.showsCursor ? nullptr
                                                                          : attachment_.heldBytes) {
}

TextScreen::~TextScreen() {
  if (output_) output_->screenEnded(*this);
}

void TextScreen::notify() {
  if (attachment_.drawsChanges) output_->changed();
}

void TextScreen::flush() {
  if (output_) output_->flush();
}

void TextScreen::clearScreen() {
  blankWindow();
  // blankWindow covers rows 1 to 24 only, so row 25 is blanked separately; form feed (code 12)
  // leaves that row as it is.
  blankRow(Height);
  row_ = 1;
  column_ = 1;
  notify();
}

void TextScreen::setColour(std::optional<int16_t> foreground, std::optional<int16_t> background,
                           CallSite site) {
  if (foreground && (*foreground < 0 || *foreground > 31))
    raiseError(ErrorCode::IllegalFunctionCall, site);
  if (background && (*background < 0 || *background > 15))
    raiseError(ErrorCode::IllegalFunctionCall, site);
  if (foreground) foreground_ = static_cast<uint8_t>(*foreground);
  if (background) background_ = static_cast<uint8_t>(*background);
  attribute_ = static_cast<uint8_t>((background_ % 8) * 16 + (foreground_ % 16) +
                                    (foreground_ >= 16 ? 128 : 0));
  attributeBytes_ = attribute_ * OneInEachByte;
}

void TextScreen::locate(std::optional<int16_t> row, std::optional<int16_t> column, CallSite site) {
  if (row && (*row < 1 || *row > Height)) raiseError(ErrorCode::IllegalFunctionCall, site);
  if (column && (*column < 1 || *column > Width)) raiseError(ErrorCode::IllegalFunctionCall, site);
  if (row) row_ = *row;
  if (column) column_ = *column;
  if (attachment_.showsCursor) notify();
}

void TextScreen::putText(std::string_view text, LineEnds lineEnds) {
  if (text.empty() && !lineEnds.before && !lineEnds.after) return;
  if (lineEnds.before) writeLineEnd();
  writeText(text);
  if (lineEnds.after) writeLineEnd();
  notify();
}

// Runs of printable codes go into the cells a row's part at a time and reach the plain byte
// stream in one piece; each control code then acts.
void TextScreen::writeText(std::string_view text) {
  while (true) {
    const auto control = std::find_if(
        text.begin(), text.end(), [](char c) { return actsAsControl(static_cast<uint8_t>(c)); });
    const auto run = text.substr(0, static_cast<std::size_t>(control - text.begin()));
    storeCells(run);
    streamRun(run);
    if (control == text.end()) return;
    put(static_cast<uint8_t>(*control));
    text.remove_prefix(run.size() + 1);
  }
}

void TextScreen::writeShortTextAcrossRows(const ShortText& text, bool lineEnd) {
  writeText(text.view());
  if (lineEnd) writeLineEnd();
  notify();
}

// A short text the held bytes have no room for, or an output without them: the ordinary way.
void TextScreen::streamShortText(const ShortText& text, bool lineEnd) {
  streamRun(text.view());
  if (lineEnd && output_) output_->streamText(LineEnd);
}

// locate's change first, for an output that shows the cursor, then the line's.
void TextScreen::writeShortLineTellingTheOutput(int row, int column, ShortLine line) {
  if (attachment_.showsCursor) {
    row_ = row;
    column_ = column;
    notify();
  }
  storeShortLine(row, column, line);
  if (attachment_.takesText &&
      !(attachment_.heldBytes && attachment_.heldBytes->putShortLine(line)))
    streamShortText(line.text(), true);
  notify();
}

void TextScreen::streamRun(std::string_view run) {
  if (!run.empty() && output_) output_->streamText(run);
}

void TextScreen::writeLineEnd() {
  lineFeed();
  if (output_) output_->streamText(LineEnd);
}

void TextScreen::put(uint8_t code) {
  switch (code) {
    case ControlCode::Bell:
      if (output_) output_->bell();
      return;
    case ControlCode::Tab:
      do writeCell(' ');
      while ((column_ - 1) % 8 != 0);
      return;
    case ControlCode::LineFeed:
    case ControlCode::CarriageReturn:
      writeLineEnd();
      return;
    case ControlCode::Home:
      row_ = 1;
      column_ = 1;
      return;
    case ControlCode::FormFeed:
      blankWindow();
      row_ = 1;
      column_ = 1;
      return;
    case ControlCode::CursorRight:
      cursorRight();
      return;
    case ControlCode::CursorLeft:
      cursorLeft();
      return;
    case ControlCode::CursorUp:
      if (row_ != 1 && row_ != Height) --row_;
      return;
    case ControlCode::CursorDown:
      if (row_ < WindowRows) ++row_;
      return;
    default:
      writeCell(code);
  }
}

void TextScreen::writeCell(uint8_t code) {
  storeCell(code);
  char c = static_cast<char>(code);
  streamRun(std::string_view(&c, 1));
}

void TextScreen::storeCell(uint8_t code) {
  // The wrap happens only when the next code arrives, and only in the cells: the stream gets no
  // line end for it.
  if (column_ > Width) lineFeed();
  cells_[row_ - 1][column_ - 1] = {code, attribute_};
  ++column_;
}

// The same cells, cursor and scrolls as a storeCell for each code, with the wrap looked at once
// for each row's part.
void TextScreen::storeCells(std::string_view codes) {
  while (!codes.empty()) {
    if (column_ > Width) lineFeed();
    const auto fit = std::min(codes.size(), static_cast<std::size_t>(Width - column_ + 1));
    ScreenCell* const cells = &cells_[row_ - 1][column_ - 1];
    for (std::size_t i = 0; i < fit; ++i) cells[i] = {static_cast<uint8_t>(codes[i]), attribute_};
    column_ += static_cast<int>(fit);
    codes.remove_prefix(fit);
  }
}

void TextScreen::scrollWindow() {
  // Copying from the top down reads each row before it is overwritten.
  for (int r = 0; r + 1 < WindowRows; ++r) cells_[r] = cells_[r + 1];
  blankRow(WindowRows);
  ++scrollCount_;
}

void TextScreen::blankWindow() {
  for (int r = 1; r <= WindowRows; ++r) blankRow(r);
}

void TextScreen::blankRow(int row) {
  cells_[row - 1].fill({' ', attribute_});
}

void TextScreen::cursorRight() {
  if (column_ < Width) {
    // Column 81 also lands here. On rows 24 and 25 the cursor stays put, without scrolling.
    ++column_;
  } else if (row_ < WindowRows) {
    ++row_;
    column_ = 1;
  }
}

void TextScreen::cursorLeft() {
  if (column_ > 1) {
    --column_;
  } else if (row_ != 1 && row_ != Height) {
    --row_;
    column_ = Width;
  }
}

// The view points into one shared buffer, so the next call overwrites the text of the previous
// one.
std::string_view TextScreen::rowText(int row) const {
  for (int c = 0; c < Width; ++c) rowTextBuffer_[c] = static_cast<char>(cells_[row - 1][c].code);
  return {rowTextBuffer_.data(), rowTextBuffer_.size()};
}

void TextScreen::setCursorVisible(bool visible) {
  cursorVisible_ = visible;
  notify();
}

void TextScreen::setCursorShape(CursorShape shape) {
  cursorShape_ = shape;
  notify();
}

void TextScreen::setCursor(int row, int column) {
  row_ = row;
  column_ = column;
  if (attachment_.showsCursor) notify();
}

void TextScreen::setCells(int row, int column, std::string_view codes) {
  ScreenCell* cells = &cells_[row - 1][column - 1];
  for (char code : codes) *cells++ = {static_cast<uint8_t>(code), attribute_};
  notify();
}

void TextScreen::writeReport(std::string_view text) {
  for (;;) {
    const std::size_t end = text.find(LineEnd);
    writeReportText(text.substr(0, end));
    if (end == std::string_view::npos) return;
    if (output_) output_->writeReport(LineEnd);
    lineFeed();
    text.remove_prefix(end + LineEnd.size());
  }
}

void TextScreen::writeReportText(std::string_view text) {
  if (text.empty()) return;
  for (char code : text) storeCell(static_cast<uint8_t>(code));
  if (output_) output_->writeReport(text);
}

void TextScreen::putGlyph(uint8_t code) {
  storeCell(code);
  notify();
}

void TextScreen::echoEntry(std::string_view entry) {
  if (!entry.empty() && output_) output_->streamText(entry);
}

void TextScreen::feedLine() {
  // Unlike lineFeed, column_ is kept. From row 25 the cursor becomes row 24, which then scrolls
  // the window and leaves it there.
  if (row_ == Height) row_ = WindowRows;
  if (row_ < WindowRows)
    ++row_;
  else
    scrollWindow();
  notify();
}

}  // namespace services
