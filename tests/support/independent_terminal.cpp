/*
 * Feeds display bytes to a libvterm terminal and reads the outcome back. Cells and the cursor's
 * position are asked of the library when needed, while its visibility, blinking and shape arrive
 * through a callback during feeding and are kept in the object. Positions count from 1 here and
 * from 0 in the library.
 */
#include "support/independent_terminal.h"

#include <vterm.h>

#include <stdexcept>

namespace testing_support {

// The screen belongs to the terminal and goes with vterm_free. The pointer is still null when
// vterm_new has failed and the constructor throws.
struct IndependentTerminal::Terminal {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermScreenCallbacks callbacks{};
  ~Terminal() {
    if (vt != nullptr) vterm_free(vt);
  }
};

// The value comes as void* so that the header needs no libvterm types.
int IndependentTerminal::setProperty(int property, void* value, void* self) {
  auto& terminal = *static_cast<IndependentTerminal*>(self);
  const auto& given = *static_cast<VTermValue*>(value);
  switch (property) {
    case VTERM_PROP_CURSORVISIBLE:
      terminal.cursorVisible_ = given.boolean != 0;
      break;
    case VTERM_PROP_CURSORBLINK:
      terminal.cursorBlinks_ = given.boolean != 0;
      break;
    case VTERM_PROP_CURSORSHAPE:
      terminal.cursorShapeCode_ = given.number;
      break;
    default:
      break;
  }
  return 1;
}

IndependentTerminal::IndependentTerminal(int rows, int columns)
    : rows_(rows), columns_(columns), terminal_(std::make_unique<Terminal>()) {
  terminal_->vt = vterm_new(rows, columns);
  if (terminal_->vt == nullptr) throw std::runtime_error("libvterm: no terminal");
  vterm_set_utf8(terminal_->vt, 1);
  terminal_->screen = vterm_obtain_screen(terminal_->vt);
  // libvterm keeps the pointer to this table, so the table lives as long as the terminal.
  terminal_->callbacks.settermprop = [](VTermProp property, VTermValue* value, void* self) {
    return setProperty(property, value, self);
  };
  vterm_screen_set_callbacks(terminal_->screen, &terminal_->callbacks, this);
  // Resetting after the callbacks are set lets the starting cursor properties reach setProperty
  // too.
  vterm_screen_reset(terminal_->screen, 1);
}

IndependentTerminal::~IndependentTerminal() = default;

void IndependentTerminal::feed(std::string_view bytes) {
  vterm_input_write(terminal_->vt, bytes.data(), bytes.size());
  vterm_screen_flush_damage(terminal_->screen);
}

namespace {

// The colour number, or -1 for a colour that is not one of the sixteen given by number.
int colourNumber(const VTermColor& colour) {
  if (!VTERM_COLOR_IS_INDEXED(&colour) || colour.indexed.idx > 15) return -1;
  return colour.indexed.idx;
}

}  // namespace

IndependentTerminal::Cell IndependentTerminal::cell(int row, int column) const {
  VTermScreenCell read{};
  VTermPos position{row - 1, column - 1};
  if (!vterm_screen_get_cell(terminal_->screen, position, &read))
    throw std::out_of_range("libvterm: no cell there");
  Cell cell;
  cell.character = read.chars[0];
  cell.foreground = colourNumber(read.fg);
  cell.background = colourNumber(read.bg);
  cell.blink = read.attrs.blink != 0;
  const auto& a = read.attrs;
  // A second character in the cell, such as a combining mark, counts as well.
  cell.otherAttributes = a.bold || a.underline || a.italic || a.reverse || a.strike || a.font ||
                         a.dwl || a.dhl || read.width != 1 || read.chars[1] != 0;
  return cell;
}

int IndependentTerminal::cursorRow() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(terminal_->vt), &position);
  return position.row + 1;
}

int IndependentTerminal::cursorColumn() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(terminal_->vt), &position);
  return position.col + 1;
}

int IndependentTerminal::cursorShape() const {
  // A blinking underline has shape code 2 and gives 2 * 2 - 1 = 3; a steady one gives 4.
  return 2 * cursorShapeCode_ - (cursorBlinks_ ? 1 : 0);
}

}  // namespace testing_support
