// The keyboard service: the line editor's keys, entry limit, typed-ahead groups, wrap and
// scroll of a long entry, cursor and plain stream, on a scripted keyboard and a test screen; and
// the two prompts (integer and text) with their refusals and the break and end of input.
#include "services/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_output.h"
#include "support/scripted_keys.h"
#include "support/text.h"
#include "support/typed_codes.h"

using services::Key;
using services::KeyName;
using testing_support::RecordingOutput;
using testing_support::ScriptedKeys;

namespace {

// One step of a key script: bytes typed one at a time, or one named key.
struct Step {
  // Empty for a named key; script() goes by the name, not by whether there are bytes here.
  std::string bytes;
  // Code is the mark of a typed step, so the constructors that take text leave it alone and only
  // the KeyName one replaces it.
  KeyName name = KeyName::Code;
  // The constructors are left implicit so that a brace list can mix literals, strings, single
  // codes and key names, as in {"abc", KeyName::Home, "x"}.
  Step(const char* typed) : bytes(typed) {}
  Step(std::string typed) : bytes(std::move(typed)) {}
  Step(KeyName key) : name(key) {}
  // A single control code such as '\x1d' becomes a one-byte string and is typed like any other
  // byte.
  Step(char code) : bytes(1, code) {}
};

// Only queues the steps behind whatever the keyboard already holds; nothing is read until an
// editor runs. A test can therefore queue keys itself and then call edit({}).
void script(ScriptedKeys& keys, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (step.name == KeyName::Code)
      keys.type(step.bytes);
    else
      keys.key(step.name);
  }
}

using testing_support::trimmedRow;

// The editor's state at its last wait. The cursor is an index into the entry counted from 0, while
// row and column are screen positions counted from 1.
struct Snapshot {
  std::string entry;
  std::size_t cursor = 0;
  bool insert = false;
  int row = 0;
  int column = 0;
};

// A screen and an editor on a scripted keyboard. The state is captured when the script has run
// out and the editor waits once more; that wait ends the entry with end of input.
class EditorFixture : public ::testing::Test {
 protected:
  // The declaration order matters: the screen is built on the output, and the editor on the screen
  // and the keys, and members are constructed from top to bottom.
  RecordingOutput output;
  services::TextScreen screen{&output};
  ScriptedKeys keys;
  services::LineEditor editor{screen, keys};
  // Filled only by a wait on an empty script, so it keeps its older value through an enter(),
  // whose Enter key ends the entry first.
  Snapshot last;

  void SetUp() override {
    // The hook runs at each wait of the editor, and the test for an empty script picks out the
    // final one. The state has to be taken here, because editEntry() then throws and moves the
    // cursor to the end of the entry.
    keys.onWait([this] {
      if (keys.remaining() == 0)
        last = {editor.entry(), editor.cursorIndex(), editor.insertMode(), screen.cursorRow(),
                screen.cursorColumn()};
    });
  }

  // Runs the editor until the script is used up.
  Snapshot edit(const std::vector<Step>& steps) {
    // A script for edit() must not end the entry itself: a normal return means an Enter was among
    // the steps, and that is reported as a failure.
    script(keys, steps);
    try {
      editor.editEntry();
      ADD_FAILURE() << "the entry ended before the script";
    } catch (const services::RuntimeError& e) {
      // The error must be the end of input; any other runtime error would mean that the snapshot
      // may not be from the final wait.
      EXPECT_EQ(e.code(), services::ErrorCode::InputPastEndOfFile);
    }
    return last;
  }

  // Completes the entry with Enter and returns its text. Unlike edit(), it needs no end of input
  // and takes no snapshot.
  std::string enter(const std::vector<Step>& steps) {
    script(keys, steps);
    keys.type("\r");
    return editor.editEntry();
  }
};

// One row of the key table: the steps typed into an empty entry, then the text, cursor index and
// insert mode expected once they are used up.
struct EditCase {
  const char* name;
  std::vector<Step> steps;
  std::string entry;
  std::size_t cursor;
  bool insert;
};

}  // namespace

// Each row runs on a screen, keyboard and editor of its own, so no text, cursor or mode carries
// over from one row to the next.
TEST_F(EditorFixture, KeyTable) {
  // Control codes stand in for named keys in many rows: 0x1D is Left, 0x1C Right, 0x0B Home, 0x0E
  // End, 0x02 word left and 0x06 word right. Word moves stop at the first character of a word: in
  // "ab, -cd" the move from index 6 goes to 5, the 'c', and in "ab, cd" two moves right go from 0
  // to 4 and then to 6, the end. Tab fills with blanks to the next multiple of 8, so from 2 it
  // adds six and from 8 a full eight.
  const std::vector<EditCase> cases = {
      {"typing", {"abc"}, "abc", 3, false},
      {"overwrite", {"abc", KeyName::Home, "x"}, "xbc", 1, false},
      {"overwrite past the end", {"abc", KeyName::Home, "wxyz"}, "wxyz", 4, false},
      {"insert", {"abc", KeyName::Home, KeyName::Insert, "x"}, "xabc", 1, true},
      {"insert with Ctrl+R", {"ac", '\x1d', '\x12', "b"}, "abc", 2, true},
      {"Ins twice", {"a", KeyName::Insert, KeyName::Insert}, "a", 1, false},
      {"Backspace", {"abc", KeyName::Backspace}, "ab", 2, false},
      {"Ctrl+H", {"abc", '\b'}, "ab", 2, false},
      {"Backspace mid entry", {"abc", KeyName::Left, KeyName::Backspace}, "ac", 1, false},
      {"Backspace at index 0", {"abc", KeyName::Home, KeyName::Backspace}, "bc", 0, false},
      {"Backspace on empty", {KeyName::Backspace}, "", 0, false},
      {"Backspace keeps insert", {"ab", KeyName::Insert, '\b'}, "a", 1, true},
      {"Del", {"abc", KeyName::Left, KeyName::Left, KeyName::Delete}, "ac", 1, false},
      {"Del at the end", {"abc", KeyName::Delete}, "abc", 3, false},
      {"Left at 0", {"ab", KeyName::Home, KeyName::Left}, "ab", 0, false},
      {"Left clears insert", {"ab", KeyName::Insert, KeyName::Left}, "ab", 1, false},
      {"Ctrl+] and Ctrl+\\", {"abc", '\x1d', '\x1d', '\x1c'}, "abc", 2, false},
      {"Right at the end types a blank", {"ab", KeyName::Right}, "ab ", 3, false},
      {"Right inside", {"ab", KeyName::Home, KeyName::Right}, "ab", 1, false},
      {"Home and End", {"abc", '\x0b', "x", '\x0e', "y"}, "xbcy", 4, false},
      {"End clears insert", {"ab", KeyName::Insert, KeyName::End}, "ab", 2, false},
      {"word left", {"one two three", KeyName::CtrlLeft}, "one two three", 8, false},
      {"word left twice", {"one two three", '\x02', '\x02'}, "one two three", 4, false},
      {"word left to 0", {"one two", '\x02', '\x02', '\x02'}, "one two", 0, false},
      {"word left over separators", {"ab, -cd", KeyName::Left, '\x02'}, "ab, -cd", 5, false},
      {"word right",
       {"one two three", KeyName::Home, KeyName::CtrlRight},
       "one two three",
       4,
       false},
      {"word right from a separator",
       {"ab, cd", KeyName::Home, '\x06', '\x06'},
       "ab, cd",
       6,
       false},
      {"word right to the end", {"one two", KeyName::Home, '\x06', '\x06'}, "one two", 7, false},
      {"Ctrl+E", {"abcdef", '\x1d', '\x1d', '\x1d', '\x05'}, "abc", 3, false},
      {"Ctrl+End", {"abcdef", KeyName::Home, KeyName::Right, KeyName::CtrlEnd}, "a", 1, false},
      {"Esc", {"abc", '\x1b'}, "", 0, false},
      {"Ctrl+U then typing", {"abc", KeyName::Insert, '\x15', "x"}, "x", 1, false},
      {"Tab", {"ab", '\t'}, "ab      ", 8, false},
      {"Tab from a multiple of 8", {"abcdefgh", '\t'}, "abcdefgh        ", 16, false},
      {"Tab inserts", {"ab", KeyName::Home, KeyName::Insert, '\t'}, "        ab", 8, true},
      {"Ctrl+J", {"ab", KeyName::Insert, '\n'}, "ab", 2, false},
      {"F1 does nothing", {"ab", KeyName::Insert, Step(KeyName::Function)}, "ab", 2, true},
      {"stored control codes",
       {std::string(testing_support::StoredControlCodes)},
       std::string(testing_support::StoredControlCodes),
       11,
       false},
      {"Del and Ctrl+T keep insert",
       {"abc", KeyName::Left, KeyName::Insert, KeyName::Delete, '\x14'},
       "ab",
       2,
       true},
      {"127 and high codes are stored", {"\x7f\xe9"}, "\x7f\xe9", 2, false},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    services::TextScreen caseScreen;
    ScriptedKeys caseKeys;
    services::LineEditor caseEditor(caseScreen, caseKeys);
    Snapshot seen;
    // The same capture as in the fixture, but row and column stay 0 because the table does not
    // compare them.
    caseKeys.onWait([&] {
      if (caseKeys.remaining() == 0)
        seen = {caseEditor.entry(), caseEditor.cursorIndex(), caseEditor.insertMode(), 0, 0};
    });
    script(caseKeys, c.steps);
    // The throw is the end of input after the last step, so a row whose steps ended the entry
    // early would fail here.
    EXPECT_THROW(caseEditor.editEntry(), services::RuntimeError);
    EXPECT_EQ(seen.entry, c.entry);
    EXPECT_EQ(seen.cursor, c.cursor);
    EXPECT_EQ(seen.insert, c.insert);
  }
}

// Each code alone in an entry: the entry holds it exactly when it is a typed code; every other
// code edits the entry, ends it or only rings the bell.
TEST(LineEditor, StoresExactlyTheTypedCodes) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    // Built from a count and a character so that code 0 gives a string of one byte; as a C string
    // it would be empty.
    const std::string typed(1, static_cast<char>(code));
    services::TextScreen screen;
    ScriptedKeys keys(typed);
    services::LineEditor editor(screen, keys);
    // Stays false when the code ends the entry, as Enter and Ctrl+C do, since the editor then
    // never waits on the empty script.
    bool stored = false;
    keys.onWait([&] {
      // The whole entry is compared, not its length: Right (0x1C) on an empty entry adds a blank,
      // which is one character but not the code that was typed.
      if (keys.remaining() == 0) stored = editor.entry() == typed;
    });
    // Three ways out are fine here: a return after Enter, the end of the script, and a break. The
    // verdict rests on the flag alone.
    try {
      editor.editEntry();
    } catch (const services::RuntimeError&) {  // the end of the script
    } catch (const services::BreakRequest&) {  // Ctrl+C
    }
    EXPECT_EQ(stored, testing_support::isTypedCode(static_cast<uint8_t>(code)));
  }
}

TEST_F(EditorFixture, KeysWithoutMeaningSoundTheBellOnly) {
  const std::vector<Key> others = {
      Key::named(KeyName::Up),
      Key::named(KeyName::Down),
      Key::named(KeyName::PageUp),
      Key::named(KeyName::PageDown),
      Key::named(KeyName::CtrlHome),
      Key::named(KeyName::CtrlPageUp),
      Key::named(KeyName::CtrlPageDown),
      Key::named(KeyName::Other),
      Key::byte(7),
      Key::byte(12),
      Key::byte(30),
      Key::byte(31),
      Key::byte(0),
  };
  // Left switches insert mode off, so the second Insert switches it on again. The keys under test
  // then start at index 1 of "ab" in insert mode, a state in which a stray move, edit or mode
  // change would show.
  keys.type("ab").key(KeyName::Insert).key(KeyName::Left);
  keys.key(KeyName::Insert);
  for (const Key& key : others) keys.key(key);
  // No further steps: this runs the keys queued above and takes the snapshot.
  const Snapshot seen = edit({});
  // One bell for each key, neither more nor fewer.
  EXPECT_EQ(output.bells, static_cast<int>(others.size()));
  EXPECT_EQ(seen.entry, "ab");
  EXPECT_EQ(seen.cursor, 1u);
  EXPECT_TRUE(seen.insert);
  EXPECT_EQ(trimmedRow(screen, 1), "ab");
}

TEST_F(EditorFixture, EntryLimitOf255) {
  const std::string full(255, 'a');
  EXPECT_EQ(enter({full}), full);
  EXPECT_EQ(output.bells, 0);

  // A 256th character is refused; overwriting inside a full entry is not.
  const Snapshot seen = edit({full, "b", KeyName::Home, "c", KeyName::Insert, "d"});
  // The two bells are for "b" at the end of the full entry and for "d", which insert mode would
  // have to add as a 256th character. The "c" between them replaces the first 'a' and is silent.
  EXPECT_EQ(output.bells, 2);
  EXPECT_EQ(seen.entry, "c" + std::string(254, 'a'));
  EXPECT_EQ(seen.cursor, 1u);
}

TEST_F(EditorFixture, TabAndRightArrowAtTheLimit) {
  // From 250 the next multiple of 8 is 256, one past the limit. The Tab is refused as a whole
  // rather than cut to the five blanks that would fit.
  Snapshot seen = edit({std::string(250, 'a'), '\t'});
  EXPECT_EQ(output.bells, 1);
  EXPECT_EQ(seen.entry.size(), 250u);

  // From 247 the Tab needs one blank, to 248, and Right at the end adds another, to 249. The bell
  // count runs on through the whole test, so 1 here means no new bell.
  seen = edit({std::string(247, 'a'), '\t', KeyName::Right});
  EXPECT_EQ(output.bells, 1);
  EXPECT_EQ(seen.entry, std::string(247, 'a') + "  ");

  // Right at the end of a full entry would have to add a blank, so it is refused like a typed
  // character.
  seen = edit({std::string(255, 'a'), KeyName::Right});
  EXPECT_EQ(output.bells, 2);
  EXPECT_EQ(seen.entry, std::string(255, 'a'));
}

TEST_F(EditorFixture, TypedAheadCharactersAreOneGroup) {
  // Pasted keys are ready at once, whereas typed ones are waited for one by one. Twenty of them
  // make a group of 16 and one of 4.
  keys.paste(std::string(20, 'x'));
  const Snapshot seen = edit({});
  EXPECT_EQ(seen.entry, std::string(20, 'x'));
  // Groups of at most 16: the first key of each group is waited for, plus the final wait.
  EXPECT_EQ(keys.waits(), 3);
}

TEST_F(EditorFixture, GroupThatWouldPassTheLimitIsRefusedWholeWithOneBell) {
  // 250 characters and a group of 10 would make 260. None of the ten is stored, although five
  // would have fitted.
  keys.type(std::string(250, 'a')).paste("0123456789");
  Snapshot seen = edit({});
  EXPECT_EQ(output.bells, 1);
  EXPECT_EQ(seen.entry, std::string(250, 'a'));

  // A group of 5 brings the entry to exactly 255 and is taken, so the count stays at the one bell
  // from before.
  keys.type(std::string(250, 'a')).paste("01234");
  seen = edit({});
  EXPECT_EQ(output.bells, 1);
  EXPECT_EQ(seen.entry, std::string(250, 'a') + "01234");
}

TEST_F(EditorFixture, KeyPolledInsideAGroupIsHandledNext) {
  // To find the end of the group "ab" the editor has to take the Left from the keyboard, and it
  // must hold on to it. Left then puts the cursor on the 'b', which X overwrites; a lost Left
  // would give "abX".
  keys.paste("ab").typedAhead(Key::named(KeyName::Left)).typedAhead(Key::byte('X'));
  keys.typedAhead(Key::byte('\r'));
  EXPECT_EQ(editor.editEntry(), "aX");
}

TEST_F(EditorFixture, GroupIsWrittenWithOneRewrite) {
  const std::string tail(60, 't');
  // Counts the screen changes for putting 16 characters in front of a 60-character tail, either as
  // one pasted group or one at a time.
  auto changesFor = [&](bool pasted) {
    RecordingOutput counting;
    services::TextScreen countedScreen(&counting);
    ScriptedKeys countedKeys;
    services::LineEditor countedEditor(countedScreen, countedKeys);
    // Insert mode at the front makes the editor redraw the tail behind whatever goes in, which is
    // the cost being compared.
    countedKeys.type(tail).key(KeyName::Home).key(KeyName::Insert);
    int before = 0;
    countedKeys.onWait([&] {
      // 17 keys remain, the 16 characters and Enter, just when the editor waits for the first of
      // them. Taking the count there leaves out the changes made by typing the tail.
      if (countedKeys.remaining() == 17) before = counting.changes;
    });
    if (pasted)
      countedKeys.paste(std::string(16, 'y'));
    else
      countedKeys.type(std::string(16, 'y'));
    countedKeys.type("\r");
    EXPECT_EQ(countedEditor.editEntry(), std::string(16, 'y') + tail);
    return counting.changes - before;
  };
  const int typed = changesFor(false);
  const int pasted = changesFor(true);
  // The bound is relative, so it does not depend on how many changes one redraw makes. Redrawing
  // for each pasted character would bring the two counts close together and fail.
  EXPECT_LT(pasted * 4, typed);
}

TEST_F(EditorFixture, RedrawBlanksWhatTheEntryNoLongerCovers) {
  screen.putText("P: ");
  // Two deletions leave "cdef", two columns shorter than what was drawn, so the old "ef" must be
  // blanked. The entry starts in column 4, and Right moves the cursor to column 5.
  edit({"abcdef", KeyName::Home, KeyName::Delete, KeyName::Delete, KeyName::Right});
  EXPECT_EQ(trimmedRow(screen, 1), "P: cdef");
  EXPECT_EQ(last.row, 1);
  EXPECT_EQ(last.column, 5);
  screen.setCursor(2, 1);
  // Esc empties the entry after it has grown to "--xyz", so all five columns must be blanked and
  // the cursor returned to the start.
  edit({"xyz", KeyName::Home, KeyName::Insert, "--", '\x1b'});
  EXPECT_EQ(trimmedRow(screen, 2), "");
  EXPECT_EQ(last.column, 1);
}

TEST_F(EditorFixture, EntryWrapsPastColumn80) {
  // Columns 78 to 80 hold three characters, so "_abcde" splits into "_ab" and "cde". The substr
  // index is one less than the column because strings count from 0.
  screen.setCursor(1, 78);
  const Snapshot seen = edit({"abcde", KeyName::Home, KeyName::Insert, "_"});
  EXPECT_EQ(screen.rowText(1).substr(77), "_ab");
  EXPECT_EQ(trimmedRow(screen, 2), "cde");
  EXPECT_EQ(seen.row, 1);
  EXPECT_EQ(seen.column, 79);
  // The end of the entry after end of input.
  EXPECT_EQ(screen.cursorRow(), 2);
  // "cde" fills columns 1 to 3 of row 2, so the place after the entry is column 4.
  EXPECT_EQ(screen.cursorColumn(), 4);
}

TEST_F(EditorFixture, EntryEndingInColumn80LeavesTheWrapPendingColumn) {
  screen.setCursor(1, 78);
  EXPECT_EQ(enter({"abc"}), "abc");
  EXPECT_EQ(screen.cursorRow(), 1);
  // Column 81 means that the row is full and the move to the next one is still to come.
  EXPECT_EQ(screen.cursorColumn(), 81);
  // The line end uses up the pending wrap and goes down one row only; doing both would leave a
  // blank row after an entry that just fills its row.
  screen.putText("\r");
  EXPECT_EQ(screen.cursorRow(), 2);
  EXPECT_EQ(screen.cursorColumn(), 1);
}

TEST_F(EditorFixture, EntryScrollsTheWindowAndIsFollowedUpwards) {
  screen.locate(1, 1);
  screen.putText("top row");
  // From column 75 six characters fit on row 24. The other four need a new row, so the window
  // scrolls once, "abcdef" moves up to row 23 and the top row is lost.
  screen.setCursor(24, 75);
  edit({"abcdefghij"});
  EXPECT_EQ(screen.scrollCount(), 1u);
  EXPECT_EQ(trimmedRow(screen, 1), "");
  EXPECT_EQ(screen.rowText(23).substr(74), "abcdef");
  EXPECT_EQ(trimmedRow(screen, 24), "ghij");

  // Editing redraws at the entry's new place, without scrolling again.
  screen.setCursor(24, 75);
  // Typing scrolls once more, which makes two. The five deletions must then redraw from row 23,
  // where the entry now starts: "fghij" and a blank fill columns 75 to 80, and row 24 is cleared.
  edit({"abcdefghij", KeyName::Home, KeyName::Delete, KeyName::Delete, KeyName::Delete,
        KeyName::Delete, KeyName::Delete});
  EXPECT_EQ(screen.scrollCount(), 2u);
  EXPECT_EQ(screen.rowText(23).substr(74), "fghij ");
  EXPECT_EQ(trimmedRow(screen, 24), "");
  EXPECT_EQ(last.row, 23);
  EXPECT_EQ(last.column, 75);
}

// An entry started on row 25 keeps its first part there (row 25 never scrolls) and continues
// in the window; editing it must not scroll the window again.
TEST_F(EditorFixture, EntryStartedOnRow25ContinuesInTheWindow) {
  screen.setCursor(25, 75);
  // "abcdef" stays on row 25 and "ghij" goes to row 24, which one scroll has freed. Deleting the
  // 'a' pulls the 'g' back across that break from row 24 to row 25, and End lands behind "hij" in
  // column 4.
  const Snapshot seen = edit({"abcdefghij", KeyName::Home, KeyName::Delete, KeyName::End});
  EXPECT_EQ(screen.scrollCount(), 1u);
  EXPECT_EQ(screen.rowText(25).substr(74), "bcdefg");
  EXPECT_EQ(trimmedRow(screen, 24), "hij");
  EXPECT_EQ(seen.row, 24);
  EXPECT_EQ(seen.column, 4);
}

TEST_F(EditorFixture, CursorInColumn81StartsTheEntryOnTheNextRow) {
  screen.putText(std::string(80, '-'));
  // The rest of the test means nothing unless the full row has left the wrap pending, so this
  // stops it at once.
  ASSERT_EQ(screen.cursorColumn(), 81);
  EXPECT_EQ(enter({"ab"}), "ab");
  EXPECT_EQ(trimmedRow(screen, 2), "ab");
  EXPECT_EQ(screen.rowText(1), std::string(80, '-'));
}

TEST_F(EditorFixture, CtrlTTwiceShowsAndBlanksTheLabelLine) {
  screen.setColour(4, 1);
  screen.putText("P: ");
  // The label line is written to row 25 while an entry is open, so the cursor must come back to
  // column 6, behind "P: 12".
  const Snapshot seen = edit({"12", '\x14'});
  std::string labels;
  for (int key = 1; key <= 10; ++key) {
    labels += std::to_string(key);
    // Pads each number to a field of 8 columns: "1" ends at length 8 and "10" at length 80, the
    // full row.
    labels.resize(static_cast<std::size_t>(key) * 8, ' ');
  }
  EXPECT_EQ(screen.rowText(25), labels);
  // The attribute is the foreground plus 16 times the background, here 4 + 1 * 16 = 20.
  EXPECT_EQ(screen.cell(25, 1).attribute, 4 + 16);
  EXPECT_EQ(seen.entry, "12");
  EXPECT_EQ(seen.row, 1);
  EXPECT_EQ(seen.column, 6);
  EXPECT_TRUE(editor.labelLineShown());

  // The state lasts into the next entry; switching it off blanks the row.
  screen.setColour(7, 0);
  // The colour is changed first, so that the check on the last cell shows the blanks being written
  // in the current colour, 7 on 0, and not in that of the labels.
  screen.setCursor(2, 1);
  EXPECT_EQ(enter({"3", '\x14'}), "3");
  EXPECT_EQ(screen.rowText(25), std::string(80, ' '));
  EXPECT_EQ(screen.cell(25, 80).attribute, 7);
  // Writing column 80 of row 25 must not scroll the window, either for the labels or for the
  // blanks.
  EXPECT_EQ(screen.scrollCount(), 0u);
  EXPECT_FALSE(editor.labelLineShown());
}

TEST_F(EditorFixture, CursorIsShownOnlyWhileWaiting) {
  std::vector<std::pair<bool, services::CursorShape>> atWaits;
  int flushesAtLastWait = -1;
  bool flushedBeforeEveryWait = true;
  keys.onWait([&] {
    atWaits.emplace_back(screen.cursorVisible(), screen.cursorShape());
    // The flush count must have grown since the wait before, so that what a key changed is on the
    // terminal before the editor stops for the next one.
    flushedBeforeEveryWait = flushedBeforeEveryWait && output.flushes > flushesAtLastWait;
    flushesAtLastWait = output.flushes;
  });
  enter({"a", KeyName::Insert, "b"});
  // One wait each for "a", Insert, "b" and Enter. It is an ASSERT because the indexes below need
  // all four.
  ASSERT_EQ(atWaits.size(), 4u);
  for (const auto& [visible, shape] : atWaits) EXPECT_TRUE(visible);
  EXPECT_EQ(atWaits[0].second, services::CursorShape::Overwrite);
  // Wait 2 is the first after the Insert key has been handled, so it is the first to show the new
  // shape.
  EXPECT_EQ(atWaits[2].second, services::CursorShape::Insert);
  EXPECT_EQ(atWaits[3].second, services::CursorShape::Insert);
  EXPECT_TRUE(flushedBeforeEveryWait);
  EXPECT_FALSE(screen.cursorVisible());
}

TEST_F(EditorFixture, PlainStreamGetsTheEntryOnce) {
  screen.putText("P: ");
  // The keys pass through "abc", "ab" and "abd" on the way to "_abd". The stream must show none of
  // these steps, only the final text after the prompt.
  EXPECT_EQ(enter({"abc", KeyName::Backspace, "d", KeyName::Home, KeyName::Insert, "_"}), "_abd");
  screen.putText("\r");
  EXPECT_EQ(output.stream, "P: _abd\r\n");
}

TEST_F(EditorFixture, BreakGoesToTheEndOfTheEntryFirst) {
  screen.putText("P: ");
  // Home takes the cursor back to column 4, so column 6 below can only come from the break moving
  // it behind "12". The stream still receives the text typed so far.
  keys.type("12").key(KeyName::Home).type("\x03");
  EXPECT_THROW(editor.editEntry(), services::BreakRequest);
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorColumn(), 6);
  EXPECT_FALSE(screen.cursorVisible());
  EXPECT_EQ(output.stream, "P: 12");
}

TEST_F(EditorFixture, EndOfInputIsRaisedAtTheCallSite) {
  keys.type("12").key(KeyName::Home);
  // The site is taken in the test and passed in, so the location in the error can be compared with
  // a known one, both in offset and in segment.
  const services::CallSite site = services::CallSite::current();
  try {
    editor.editEntry(site);
    FAIL() << "no error";
  } catch (const services::RuntimeError& e) {
    EXPECT_EQ(e.code(), services::ErrorCode::InputPastEndOfFile);
    EXPECT_EQ(e.location().offset, services::locationOf(site).offset);
    EXPECT_EQ(e.location().segment, services::locationOf(site).segment);
  }
  // The entry began in column 1 and Home had moved the cursor back there, so column 3 shows that
  // it was moved to the end before the throw.
  EXPECT_EQ(screen.cursorColumn(), 3);
  EXPECT_EQ(output.stream, "12");
}

TEST_F(EditorFixture, EveryEntryStartsEmptyInOverwriteMode) {
  // Leaves insert mode on at the end of the first entry, so that the second one has something to
  // reset.
  EXPECT_EQ(enter({"ab", KeyName::Insert}), "ab");
  screen.putText("\r");
  const Snapshot seen = edit({"c"});
  EXPECT_EQ(seen.entry, "c");
  EXPECT_FALSE(seen.insert);
  EXPECT_EQ(seen.row, 2);
}

// ---- the two prompts ----

namespace {

// The prompts call the editor themselves, so this fixture has no wait hook or snapshot; the tests
// check returned values, screen and stream.
class PromptFixture : public ::testing::Test {
 protected:
  RecordingOutput output;
  services::TextScreen screen{&output};
  ScriptedKeys keys;
  services::LineEditor editor{screen, keys};

  std::vector<std::string> rows(int count) {
    std::vector<std::string> result;
    for (int row = 1; row <= count; ++row) result.push_back(trimmedRow(screen, row));
    return result;
  }
};

// 29 characters long, so that an entry after it starts in column 30.
constexpr std::string_view NumberPrompt = "Number of items            : ";

}  // namespace

TEST_F(PromptFixture, AcceptedIntegerEntries) {
  // Blanks are ignored even between digits, and an empty or erased entry counts as 0. Halves round
  // to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Hexadecimal values are 16-bit patterns, so
  // &HFFFF is 65535 - 65536 = -1, and & without H is octal, so &17 is 8 + 7 = 15.
  const std::vector<std::pair<std::string, int>> cases = {
      {"12", 12},         {"  12  ", 12},   {"1 2", 12},        {"+7", 7},      {"", 0},
      {"-32768", -32768}, {"32767", 32767}, {"2.5", 2},         {"3.5", 4},     {"-2.5", -2},
      {"1E1", 10},        {"1d1", 10},      {"&H1E", 30},       {"&HFFFF", -1}, {"&17", 15},
      {"12%", 12},        {"abc\x1b", 0},   {"32767.4", 32767},
  };
  for (const auto& [typed, value] : cases) {
    SCOPED_TRACE(typed);
    services::TextScreen caseScreen;
    ScriptedKeys caseKeys(typed + "\r");
    services::LineEditor caseEditor(caseScreen, caseKeys);
    EXPECT_EQ(services::inputInteger(caseEditor, NumberPrompt), value);
    EXPECT_EQ(caseScreen.cursorRow(), 2);
    EXPECT_EQ(caseScreen.cursorColumn(), 1);
  }
}

TEST_F(PromptFixture, PromptLeavesTheEntryInColumn30) {
  keys.type("5\r");
  EXPECT_EQ(services::inputInteger(editor, NumberPrompt), 5);
  EXPECT_EQ(screen.cell(1, 30).code, '5');
}

TEST_F(PromptFixture, OverflowAndTypeMismatchRows) {
  // The range is checked after rounding: 32767.5 becomes 32768 and overflows, while 32767.4 is
  // accepted above. With a % suffix, a fraction or a value out of range is a type mismatch, so
  // 40000% does not report an overflow.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"32768", "Overflow"},   {"-32769", "Overflow"},    {"32767.5", "Overflow"},
      {"&H10000", "Overflow"}, {"1.5%", "Type mismatch"}, {"40000%", "Type mismatch"},
  };
  for (const auto& [typed, message] : cases) {
    SCOPED_TRACE(typed);
    services::TextScreen caseScreen;
    // The second answer, 5, lets the prompt finish; without it the repeated question would run
    // into the end of input.
    ScriptedKeys caseKeys(typed + "\r5\r");
    services::LineEditor caseEditor(caseScreen, caseKeys);
    EXPECT_EQ(services::inputInteger(caseEditor, "N: "), 5);
    EXPECT_EQ(trimmedRow(caseScreen, 1), "N: " + typed);
    // The refused entry ends its own row and a blank one follows, so the message is on row 3 and
    // the question comes again on row 5.
    EXPECT_EQ(trimmedRow(caseScreen, 2), "");
    EXPECT_EQ(trimmedRow(caseScreen, 3), message);
    EXPECT_EQ(trimmedRow(caseScreen, 4), "Redo from start");
    EXPECT_EQ(trimmedRow(caseScreen, 5), "N: 5");
    EXPECT_EQ(caseScreen.cursorRow(), 6);
  }
}

TEST_F(PromptFixture, RedoFromStartAlone) {
  // The loop variable is a std::string, not a const char*, so that the line ends can be added to
  // it with +.
  for (const std::string typed : {"abc", "12abc", "1,2"}) {
    SCOPED_TRACE(typed);
    services::TextScreen caseScreen;
    ScriptedKeys caseKeys(typed + "\r7\r");
    services::LineEditor caseEditor(caseScreen, caseKeys);
    EXPECT_EQ(services::inputInteger(caseEditor, "N: "), 7);
    EXPECT_EQ(trimmedRow(caseScreen, 2), "");
    // No message comes before it, so the question is back on row 4, one row sooner than after an
    // overflow.
    EXPECT_EQ(trimmedRow(caseScreen, 3), "Redo from start");
    EXPECT_EQ(trimmedRow(caseScreen, 4), "N: 7");
    EXPECT_EQ(trimmedRow(caseScreen, 5), "");
  }
}

TEST_F(PromptFixture, TextEntries) {
  // Outer blanks are dropped, and quotes are removed but protect a comma inside them; a closing
  // quote may be missing.
  const std::vector<std::pair<std::string, std::string>> accepted = {
      {"  data.txt  ", "data.txt"},
      {"\"a,b\"", "a,b"},
      {"\"open", "open"},
      {"", ""},
      {"ab\x1d\x1d\x1c\x1c\x1c", "ab"},  // Right at the end adds a blank, which is removed
      {"x\x1b", ""},
  };
  for (const auto& [typed, value] : accepted) {
    SCOPED_TRACE(typed);
    services::TextScreen caseScreen;
    ScriptedKeys caseKeys(typed + "\r");
    services::LineEditor caseEditor(caseScreen, caseKeys);
    EXPECT_EQ(services::inputText(caseEditor, "T: "), value);
    EXPECT_EQ(caseScreen.cursorRow(), 2);
  }
  // A comma outside quotes and text after a closing quote are both refused, and the question is
  // asked again.
  for (const std::string typed : {"a,b", "\"x\" y"}) {
    SCOPED_TRACE(typed);
    services::TextScreen caseScreen;
    ScriptedKeys caseKeys(typed + "\rok\r");
    services::LineEditor caseEditor(caseScreen, caseKeys);
    EXPECT_EQ(services::inputText(caseEditor, "T: "), "ok");
    EXPECT_EQ(trimmedRow(caseScreen, 3), "Redo from start");
    EXPECT_EQ(trimmedRow(caseScreen, 4), "T: ok");
  }
}

TEST_F(PromptFixture, TranscriptOfARefusedEntry) {
  keys.type("abc\r32768\r7\r");
  EXPECT_EQ(services::inputInteger(editor, "N: "), 7);
  // Each refusal writes the entry's line end, an empty line and its messages. The overflow has a
  // line of its own before the common one, and the accepted 7 is followed by a single line end.
  EXPECT_EQ(output.stream,
            "N: abc\r\n\r\nRedo from start\r\n"
            "N: 32768\r\n\r\nOverflow\r\nRedo from start\r\n"
            "N: 7\r\n");
}

TEST_F(PromptFixture, EndOfInputAndBreakAreNotCaught) {
  keys.type("12");
  // The inner handler checks the error code and throws the same error on, since EXPECT_THROW sees
  // only its type.
  EXPECT_THROW(
      {
        try {
          services::inputInteger(editor, "N: ");
        } catch (const services::RuntimeError& e) {
          EXPECT_EQ(e.code(), services::ErrorCode::InputPastEndOfFile);
          throw;
        }
      },
      services::RuntimeError);
  // The first script is used up, so these keys are the next ones read. The break must leave the
  // prompt and not count as a refused entry.
  keys.type("x\x03");
  EXPECT_THROW(services::inputText(editor, "T: "), services::BreakRequest);
}
