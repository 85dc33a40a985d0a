// The key decoder, from a terminal's bytes to keys: the sequences of the usual terminals, other
// and unknown sequences as one key, Esc and Alt by the wait after Esc, and sequences split
// across reads.
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using services::Key;
using services::KeyDecoder;
using services::KeyName;

namespace {

// Feeds the bytes all at once at time 0, then lets any pending Esc time out.
std::vector<Key> decode(std::string_view bytes) {
  KeyDecoder decoder;
  for (unsigned char b : bytes) decoder.feed(b, 0);
  std::vector<Key> keys;
  while (auto key = decoder.next(0)) keys.push_back(*key);
  while (auto key = decoder.next(KeyDecoder::EscapeTimeoutMs)) keys.push_back(*key);
  return keys;
}

Key named(KeyName name, uint8_t code = 0) {
  return Key::named(name, code);
}
Key fn(uint8_t number) {
  return Key::named(KeyName::Function, number);
}
Key other() {
  return Key::named(KeyName::Other);
}

std::string printable(std::string_view bytes) {
  std::string text;
  for (unsigned char b : bytes)
    text += b == 27 ? std::string("ESC ") : std::string(1, static_cast<char>(b));
  return text;
}

struct Case {
  std::string bytes;
  Key key;
};

void expectOneKey(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.bytes));
    const std::vector<Key> keys = decode(c.bytes);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].name, c.key.name);
    EXPECT_EQ(keys[0].code, c.key.code);
  }
}

}  // namespace

TEST(KeyDecoder, XtermSequences) {
  expectOneKey({
      {"\x1b[A", named(KeyName::Up)},
      {"\x1b[B", named(KeyName::Down)},
      {"\x1b[C", named(KeyName::Right)},
      {"\x1b[D", named(KeyName::Left)},
      {"\x1bOA", named(KeyName::Up)},
      {"\x1bOD", named(KeyName::Left)},
      {"\x1b[H", named(KeyName::Home)},
      {"\x1b[F", named(KeyName::End)},
      {"\x1bOH", named(KeyName::Home)},
      {"\x1bOF", named(KeyName::End)},
      {"\x1b[2~", named(KeyName::Insert)},
      {"\x1b[3~", named(KeyName::Delete)},
      {"\x1b[5~", named(KeyName::PageUp)},
      {"\x1b[6~", named(KeyName::PageDown)},
      {"\x1bOP", fn(1)},
      {"\x1bOQ", fn(2)},
      {"\x1bOR", fn(3)},
      {"\x1bOS", fn(4)},
      {"\x1b[15~", fn(5)},
      {"\x1b[17~", fn(6)},
      {"\x1b[18~", fn(7)},
      {"\x1b[19~", fn(8)},
      {"\x1b[20~", fn(9)},
      {"\x1b[21~", fn(10)},
      {"\x1b[23~", fn(11)},
      {"\x1b[24~", fn(12)},
      {"\x1b[1;5D", named(KeyName::CtrlLeft)},
      {"\x1b[1;5C", named(KeyName::CtrlRight)},
      {"\x1b[1;5H", named(KeyName::CtrlHome)},
      {"\x1b[1;5F", named(KeyName::CtrlEnd)},
      {"\x1b[5;5~", named(KeyName::CtrlPageUp)},
      {"\x1b[6;5~", named(KeyName::CtrlPageDown)},
      {"\x1b[;5D", named(KeyName::CtrlLeft)},
  });
}

TEST(KeyDecoder, TmuxScreenRxvtAndLinuxConsoleSequences) {
  expectOneKey({
      {"\x1b[1~", named(KeyName::Home)},
      {"\x1b[4~", named(KeyName::End)},
      {"\x1b[7~", named(KeyName::Home)},
      {"\x1b[8~", named(KeyName::End)},
      {"\x1b[11~", fn(1)},
      {"\x1b[12~", fn(2)},
      {"\x1b[13~", fn(3)},
      {"\x1b[14~", fn(4)},
      {"\x1b[1;5~", named(KeyName::CtrlHome)},
      {"\x1b[4;5~", named(KeyName::CtrlEnd)},
      {"\x1bOd", named(KeyName::CtrlLeft)},
      {"\x1bOc", named(KeyName::CtrlRight)},
      {"\x1b[7^", named(KeyName::CtrlHome)},
      {"\x1b[8^", named(KeyName::CtrlEnd)},
      {"\x1b[5^", named(KeyName::CtrlPageUp)},
      {"\x1b[6^", named(KeyName::CtrlPageDown)},
      {"\x1b[[A", fn(1)},
      {"\x1b[[B", fn(2)},
      {"\x1b[[C", fn(3)},
      {"\x1b[[D", fn(4)},
      {"\x1b[[E", fn(5)},
  });
}

TEST(KeyDecoder, OtherModifiersAndUnknownSequencesAreOneOtherKey) {
  expectOneKey({
      {"\x1b[1;3D", other()},   // Alt+Left
      {"\x1b[1;6D", other()},   // Ctrl+Shift+Left
      {"\x1b[1;5A", other()},   // Ctrl+Up: the editor has no such key
      {"\x1b[1;2P", other()},   // Shift+F1
      {"\x1b[15;2~", other()},  // Shift+F5
      {"\x1b[3;5~", other()},   // Ctrl+Del
      {"\x1b[2^", other()},     // rxvt Ctrl+Ins
      {"\x1b[11^", other()},    // rxvt Ctrl+F1
      {"\x1b[2$", other()},     // rxvt Shift+Ins
      {"\x1b[25~", other()},    // rxvt Shift+F3
      {"\x1b[a", other()},      // rxvt Shift+Up
      {"\x1bOa", other()},      // rxvt Ctrl+Up
      {"\x1b[99~", other()},
      {"\x1b[~", other()},
      {"\x1b[?1;2c", other()},     // a device attribute report
      {"\x1b[<0;12;5M", other()},  // a mouse report
      {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20z", other()},
      {"\x1b[5 q", other()},   // an intermediate byte
      {"\x1b[1 2~", other()},  // a parameter byte after an intermediate
      {"\x1b[[Z", other()},
      {"\x1bO5P", other()},  // old SS3 form with a modifier
      {"\x1bOZ", other()},
      {"\x1bOl", other()},   // the keypad's comma
      {"\x1bOX", other()},   // the keypad's equals sign
      {"\x1bO2p", other()},  // a keypad digit with a modifier
      {"\x1b"
       "a",
       other()},  // Alt+a
      {"\x1b"
       "1",
       other()},              // Alt+1
      {"\x1b\x7f", other()},  // Alt+Backspace
  });
}

// Shift (modifier 2) with an editing key is that key; with a function key it stays unknown.
TEST(KeyDecoder, ShiftWithAnEditingKeyIsThatKey) {
  expectOneKey({
      {"\x1b[1;2D", named(KeyName::Left)},
      {"\x1b[1;2C", named(KeyName::Right)},
      {"\x1b[1;2A", named(KeyName::Up)},
      {"\x1b[1;2B", named(KeyName::Down)},
      {"\x1b[1;2H", named(KeyName::Home)},
      {"\x1b[1;2F", named(KeyName::End)},
      {"\x1b[3;2~", named(KeyName::Delete)},
      {"\x1b[2;2~", named(KeyName::Insert)},
      {"\x1b[1;2~", named(KeyName::Home)},
      {"\x1b[4;2~", named(KeyName::End)},
      {"\x1b[5;2~", named(KeyName::PageUp)},
      {"\x1b[6;2~", named(KeyName::PageDown)},
      {"\x1b[;2D", named(KeyName::Left)},
      {"\x1b[1;2P", other()},   // Shift+F1
      {"\x1b[15;2~", other()},  // Shift+F5
      {"\x1b[24;2~", other()},  // Shift+F12
  });
}

// The application keypad, left on by an earlier program: its keys are what they are labelled.
TEST(KeyDecoder, ApplicationKeypadKeysAreTheirKeys) {
  std::vector<Case> cases;
  for (char digit = '0'; digit <= '9'; ++digit)
    cases.push_back({std::string("\x1bO") + static_cast<char>('p' + (digit - '0')),
                     Key::byte(static_cast<uint8_t>(digit))});
  for (const auto& [final, key] : std::vector<std::pair<char, Key>>{{'n', Key::byte('.')},
                                                                    {'k', Key::byte('+')},
                                                                    {'m', Key::byte('-')},
                                                                    {'j', Key::byte('*')},
                                                                    {'o', Key::byte('/')},
                                                                    {'M', Key::byte(13)}})
    cases.push_back({std::string("\x1bO") + final, key});
  expectOneKey(cases);
}

// Esc then Enter, Ctrl+C or Esc is two keys however fast the second follows, so that each keeps
// its meaning: erase and end, erase and break, erase twice. Alt with a sequence key sent behind
// an extra Esc is then Esc and that key.
TEST(KeyDecoder, EscThenEnterCtrlCOrEscIsAlwaysTwoKeys) {
  const Key esc = Key::byte(27);
  struct Pair {
    std::string bytes;
    std::vector<Key> keys;
  };
  const std::vector<Pair> pairs = {
      {"\x1b\r", {esc, Key::byte(13)}},
      {"\x1b\x03", {esc, Key::byte(3)}},
      {"\x1b\x1b", {esc, esc}},
      {"\x1b\x1b\x1b", {esc, esc, esc}},
      {"\x1b\x1b\r", {esc, esc, Key::byte(13)}},
      {"\x1b\x1b[A", {esc, named(KeyName::Up)}},
      {"\x1b\x1bOP", {esc, fn(1)}},
      {"\x1b\x1b"
       "a",
       {esc, other()}},
      {"\x1b\ra", {esc, Key::byte(13), Key::byte('a')}},
  };
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(printable(pair.bytes));
    for (int64_t gap : {0, 1, 10, 40, 49}) {
      KeyDecoder decoder;
      int64_t now = 0;
      for (unsigned char b : pair.bytes) {
        decoder.feed(b, now);
        now += gap;
      }
      std::vector<Key> keys;
      while (auto key = decoder.next(now)) keys.push_back(*key);
      while (auto key = decoder.next(now + KeyDecoder::EscapeTimeoutMs)) keys.push_back(*key);
      EXPECT_EQ(keys, pair.keys) << "bytes " << gap << " ms apart";
    }
  }
}

TEST(KeyDecoder, PlainBytesAndBackspace) {
  EXPECT_EQ(decode("a\r\x03\xe9 \t"),
            (std::vector<Key>{Key::byte('a'), Key::byte(13), Key::byte(3), Key::byte(0xe9),
                              Key::byte(' '), Key::byte(9)}));
  EXPECT_EQ(decode("\x7f\b"),
            (std::vector<Key>{named(KeyName::Backspace), named(KeyName::Backspace)}));
}

// Nothing asks the terminal where its cursor is: a report of it, with numbers of any length, is
// one unknown sequence like any other, and the keys after it still count.
TEST(KeyDecoder, ACursorReportIsOneUnknownSequence) {
  const std::vector<std::string> reports = {
      "\x1b[12;34R",
      "\x1b[24;80R",
      "\x1b[000000000000000000000024;0000000000000000000000001R",
      "\x1b[99999999999999999999999;5R",
      "\x1b[;R",
      "\x1b[5R",
  };
  for (const std::string& report : reports) {
    SCOPED_TRACE(printable(report));
    EXPECT_EQ(decode(report + "a"), (std::vector<Key>{other(), Key::byte('a')}));
  }
}

TEST(KeyDecoder, SequencesBetweenTypedCharacters) {
  EXPECT_EQ(decode("a\x1b[Db\x1b[3~c"),
            (std::vector<Key>{Key::byte('a'), named(KeyName::Left), Key::byte('b'),
                              named(KeyName::Delete), Key::byte('c')}));
  // A control byte cannot belong to a sequence: the sequence is one Other and the byte counts.
  EXPECT_EQ(decode("\x1b[12\r"), (std::vector<Key>{other(), Key::byte(13)}));
  EXPECT_EQ(decode("\x1b[1;\x1b[A"), (std::vector<Key>{other(), named(KeyName::Up)}));
  EXPECT_EQ(decode("\x1bO\x03"), (std::vector<Key>{other(), Key::byte(3)}));
}

TEST(KeyDecoder, EscWithAnotherControlKeyWithinTheWaitIsAltWithThatKey) {
  // Like every other Alt combination, one key the editor does not know.
  for (int control : {8, 9, 1, 0, 10})
    EXPECT_EQ(decode(std::string{'\x1b', static_cast<char>(control)}), std::vector<Key>{other()})
        << int(control);
  // Past the wait, Esc is a key of its own and the control key another.
  KeyDecoder decoder;
  decoder.feed(27, 0);
  decoder.feed(9, KeyDecoder::EscapeTimeoutMs);
  EXPECT_EQ(decoder.next(KeyDecoder::EscapeTimeoutMs), Key::byte(27));
  EXPECT_EQ(decoder.next(KeyDecoder::EscapeTimeoutMs), Key::byte(9));
}

TEST(KeyDecoder, SequenceSplitAcrossFeeds) {
  KeyDecoder decoder;
  decoder.feed(27, 0);
  EXPECT_EQ(decoder.next(10), std::nullopt);
  decoder.feed('[', 40);
  EXPECT_EQ(decoder.next(60), std::nullopt);  // the wait starts again with every byte
  decoder.feed('1', 80);
  decoder.feed(';', 81);
  EXPECT_EQ(decoder.next(100), std::nullopt);
  decoder.feed('5', 120);
  decoder.feed('C', 160);
  EXPECT_EQ(decoder.next(160), named(KeyName::CtrlRight));
  EXPECT_EQ(decoder.next(1000), std::nullopt);
  EXPECT_EQ(decoder.deadline(), std::nullopt);
}

TEST(KeyDecoder, LoneEscAfterTheTimeout) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  decoder.feed(27, 1000);
  EXPECT_EQ(decoder.deadline(), 1000 + KeyDecoder::EscapeTimeoutMs);
  EXPECT_EQ(decoder.next(1000 + KeyDecoder::EscapeTimeoutMs - 1), std::nullopt);
  EXPECT_EQ(decoder.next(1000 + KeyDecoder::EscapeTimeoutMs), Key::byte(27));
  EXPECT_EQ(decoder.next(2000), std::nullopt);
  EXPECT_EQ(decoder.deadline(), std::nullopt);
}

TEST(KeyDecoder, EscThenALetter) {
  KeyDecoder quick;
  quick.feed(27, 0);
  quick.feed('x', 5);
  EXPECT_EQ(quick.next(5), other());  // Alt+x
  EXPECT_EQ(quick.next(100), std::nullopt);

  // Past the wait the Esc is a key of its own, even when no one asked in between.
  KeyDecoder slow;
  slow.feed(27, 0);
  slow.feed('x', 70);
  EXPECT_EQ(slow.next(70), Key::byte(27));
  EXPECT_EQ(slow.next(70), Key::byte('x'));
}

TEST(KeyDecoder, UnfinishedSequenceTimesOutAsOneOther) {
  KeyDecoder decoder;
  for (unsigned char b : std::string("\x1b[12;4")) decoder.feed(b, 0);
  EXPECT_EQ(decoder.next(KeyDecoder::EscapeTimeoutMs), other());
  EXPECT_EQ(decoder.next(1000), std::nullopt);
  decoder.feed('~', 1000);
  EXPECT_EQ(decoder.next(1000), Key::byte('~'));
}

TEST(KeyDecoder, ClearDropsKeysAndTheUnfinishedSequence) {
  KeyDecoder decoder;
  decoder.feed('a', 0);
  decoder.feed(27, 0);
  decoder.feed('[', 0);
  decoder.clear();
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  EXPECT_EQ(decoder.next(1000), std::nullopt);
  decoder.feed('A', 1000);
  EXPECT_EQ(decoder.next(1000), Key::byte('A'));
}
