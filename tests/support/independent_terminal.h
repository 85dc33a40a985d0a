// A terminal that the project did not write, for checking the console's display against it:
// libvterm, fed the display's bytes as a terminal would be, its screen read back cell by cell.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace testing_support {

class IndependentTerminal {
 public:
  struct Cell {
    char32_t character = 0;  // 0 for a cell that was erased and not written since
    int foreground = 0;      // the colour numbers of the terminal (0 to 15)
    int background = 0;
    bool blink = false;
    // Any other attribute (bold, underline, italic, reverse, struck, another font, double
    // width) or a colour not given by number; the display sets none of them.
    bool otherAttributes = false;
  };

  // A UTF-8 terminal of `rows` x `columns`, reset as after power-on.
  IndependentTerminal(int rows, int columns);
  ~IndependentTerminal();
  IndependentTerminal(const IndependentTerminal&) = delete;
  IndependentTerminal& operator=(const IndependentTerminal&) = delete;

  void feed(std::string_view bytes);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // Row and column from 1.
  Cell cell(int row, int column) const;
  int cursorRow() const;
  int cursorColumn() const;
  bool cursorVisible() const { return cursorVisible_; }
  // The cursor's shape as the number that selects it (DECSCUSR): 1 blinking block, 2 block,
  // 3 blinking underline, 4 underline, 5 blinking bar, 6 bar.
  int cursorShape() const;

 private:
  struct Terminal;
  static int setProperty(int property, void* value, void* self);

  int rows_;
  int columns_;
  std::unique_ptr<Terminal> terminal_;
  bool cursorVisible_ = true;
  bool cursorBlinks_ = true;
  int cursorShapeCode_ = 1;  // the library's block, underline or bar
};

}  // namespace testing_support
