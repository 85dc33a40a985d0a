/* The least a program can do for a run of mkfreq: the same job, the same bytes and the same
 * transfers, with nothing else. It is the reference mkfreq's time and instructions are held to.
 *
 * Like mkfreq it takes its answers from standard input (the item count, the raw data file's
 * name, Enter at the closing prompt, each ended by CR) and writes the same transcript to
 * standard output, in 8 KiB writes and once more before the command interpreter starts. The
 * raw data file is read twice in 512-byte reads: once to count its lines, once to read its
 * items as numeric fields without regard to lines. The pattern lines go to the scratch file
 * in 512-byte writes; the scratch file is then read back in 512-byte reads and copied behind
 * the count line into the result file, again in 512-byte writes. The command interpreter is
 * started once to delete the scratch file.
 *
 * It keeps only what the job needs and does it the cheapest way it knows: four one-digit
 * fields are taken from one 8-byte word where the file holds them so, the counters on the
 * transcript are counted up in their text, and the result is copied block by block. It reads
 * what the benchmark's files hold: decimal items separated by blanks or commas, lines ending
 * in CR LF or CR, no empty line before the end, at most 32,766 records. It checks nothing
 * that mkfreq checks on top (file identities, a second run, limits, signals).
 *
 * usage: minimal_job <command interpreter>    (answers on standard input)
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

enum { Block = 512, StreamBlock = 8192, MaxItems = 30, MaxLine = 8 * MaxItems + 16 };

extern char** environ;

struct writer {
  int fd;
  int size;
  int held;
  long written; /* bytes handed to the file so far */
  char block[StreamBlock];
};

struct reader {
  int fd;
  int at, fill;
  unsigned char block[Block];
};

static void die(const char* what) {
  perror(what);
  exit(1);
}

static int open_file(const char* path, int flags) {
  int fd = open(path, flags | O_CLOEXEC, 0644);
  if (fd < 0) die(path);
  return fd;
}

/* ---------------------------------------------------------------- writing */

static void flush_writer(struct writer* w) {
  if (w->held > 0 && write(w->fd, w->block, (size_t)w->held) != w->held) die("write");
  w->written += w->held;
  w->held = 0;
}

/* A full buffer goes out when more bytes come, as a channel writes out at its 513th byte. */
static void put_bytes(struct writer* w, const char* bytes, int n) {
  while (n > 0) {
    if (w->held == w->size) flush_writer(w);
    int room = w->size - w->held;
    int piece = n < room ? n : room;
    memcpy(w->block + w->held, bytes, (size_t)piece);
    w->held += piece;
    bytes += piece;
    n -= piece;
  }
}

static void put_text(struct writer* w, const char* text) {
  put_bytes(w, text, (int)strlen(text));
}

/* The digits of a value with its minus sign; their count. */
static int digits_of(int value, char* out) {
  char reversed[8];
  unsigned magnitude = value < 0 ? 0u - (unsigned)value : (unsigned)value;
  int n = 0;
  do {
    reversed[n++] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int length = 0;
  if (value < 0) out[length++] = '-';
  while (n > 0) out[length++] = reversed[--n];
  return length;
}

/* A digit field of `width` positions: right-aligned, or "%" and the whole number. */
static int digit_field(int value, int width, char* out) {
  char digits[8];
  int n = digits_of(value, digits);
  if (n > width) {
    out[0] = '%';
    memcpy(out + 1, digits, (size_t)n);
    return n + 1;
  }
  memset(out, ' ', (size_t)(width - n));
  memcpy(out + width - n, digits, (size_t)n);
  return width;
}

/* ---------------------------------------------------------------- the transcript's counters */

/* A counter as the transcript shows it: six positions right-aligned, then CR LF. It is counted
 * up in its text, so no number is ever formatted. */
struct counter {
  char text[8];
};

static void counter_start(struct counter* c) {
  memcpy(c->text, "      \r\n", 8);
}

static void counter_up(struct counter* c) {
  int at = 5;
  while (c->text[at] == '9') c->text[at--] = '0';
  c->text[at] = c->text[at] == ' ' ? '1' : (char)(c->text[at] + 1);
}

static void put_counter(struct writer* screen, const struct counter* c) {
  if (screen->size - screen->held >= 8) {
    memcpy(screen->block + screen->held, c->text, 8);
    screen->held += 8;
  } else {
    put_bytes(screen, c->text, 8);
  }
}

/* ---------------------------------------------------------------- reading */

static void refill(struct reader* r) {
  ssize_t got = read(r->fd, r->block, Block);
  if (got < 0) die("read");
  r->fill = (int)got;
  r->at = 0;
}

/* The next byte, or -1 at the end of the file. */
static inline int next_byte(struct reader* r) {
  if (r->at == r->fill) {
    refill(r);
    if (r->fill == 0) return -1;
  }
  return r->block[r->at++];
}

static inline void put_back(struct reader* r) {
  --r->at;
}

/* Non-empty lines up to the first empty one or the end of the file; a line ends at CR, and an
 * LF right behind the CR belongs to that line end. */
static int count_records(int fd) {
  struct reader r = {fd, 0, 0, {0}};
  int records = 0;
  int line_started = 0; /* a byte of the current line has been seen */
  int skip_lf = 0;      /* the last block ended with a CR */
  for (refill(&r); r.fill > 0; refill(&r)) {
    const unsigned char* at = r.block;
    const unsigned char* end = r.block + r.fill;
    if (skip_lf && *at == '\n') ++at;
    skip_lf = 0;
    for (;;) {
      const unsigned char* cr = memchr(at, '\r', (size_t)(end - at));
      if (cr == NULL) {
        line_started |= at < end;
        break;
      }
      if (cr == at && !line_started) goto done;
      ++records;
      line_started = 0;
      at = cr + 1;
      if (at == end) {
        skip_lf = 1;
        break;
      }
      if (*at == '\n') ++at;
    }
  }
  records += line_started;
done:
  return records;
}

/* One numeric field, as a channel reads it: blanks skipped before it; it ends at a blank (and
 * any blanks and one comma or CR LF behind it), a comma, or a CR with its LF. */
static int16_t read_field(struct reader* r) {
  int c = next_byte(r);
  while (c == ' ') c = next_byte(r);
  if (c < 0) {
    fputs("minimal_job: input past end of file\n", stderr);
    exit(1);
  }
  int negative = 0, value = 0, in_number = 1;
  if (c == '-') {
    negative = 1;
    c = next_byte(r);
  }
  for (;; c = next_byte(r)) {
    if (c < 0 || c == ',') break;
    if (c == '\r') {
      if (next_byte(r) != '\n' && r->fill > 0) put_back(r);
      break;
    }
    if (c == ' ') {
      do c = next_byte(r);
      while (c == ' ');
      if (c == '\r') {
        if (next_byte(r) != '\n' && r->fill > 0) put_back(r);
      } else if (c >= 0 && c != ',') {
        put_back(r);
      }
      break;
    }
    if (c >= '0' && c <= '9' && in_number) {
      value = value * 10 + (c - '0');
    } else if (c != 0) {
      in_number = 0;
    }
  }
  return (int16_t)(negative ? -value : value);
}

static const uint64_t HighNibbles = 0xFFF0FFF0FFF0FFF0u;
static const uint64_t DigitBlankHighs = 0x2030203020302030u;
static const uint64_t LowNibbles = 0x000F000F000F000Fu;
static const uint64_t NibbleCarries = 0x0010001000100010u;

/* Four fields of one digit each from the 8 bytes at the reader's position ("d d d d "), as
 * four 16-bit values; 0 when the bytes are not so, or the byte behind them would belong to the
 * fourth field's end (a blank, a comma or a CR), or the block ends too soon. */
static inline int read_four_digits(struct reader* r, int16_t* out) {
  if (r->fill - r->at < 9) return 0;
  const unsigned char* at = r->block + r->at;
  uint64_t word;
  memcpy(&word, at, 8);
  /* Blanks in the odd bytes and 0x30 to 0x3F in the even ones, then no low nibble above 9. */
  if ((word & HighNibbles) != DigitBlankHighs) return 0;
  uint64_t digits = word & LowNibbles;
  if (((digits + 0x0006000600060006u) & NibbleCarries) != 0) return 0;
  unsigned char behind = at[8];
  if (behind == ' ' || behind == ',' || behind == '\r') return 0;
  memcpy(out, &digits, 8);
  r->at += 8;
  return 1;
}

/* One field of one digit ("d" and a CR LF, or "d " and a byte that starts the next field); -1
 * when the bytes are not so, or the block ends too soon. */
static inline int read_one_digit(struct reader* r) {
  if (r->fill - r->at < 3) return -1;
  const unsigned char* at = r->block + r->at;
  unsigned digit = (unsigned)at[0] - '0';
  if (digit > 9) return -1;
  if (at[1] == '\r' && at[2] == '\n') {
    r->at += 3;
    return (int)digit;
  }
  if (at[1] != ' ' || at[2] == ' ' || at[2] == ',' || at[2] == '\r') return -1;
  r->at += 2;
  return (int)digit;
}

static void read_record(struct reader* r, int16_t* items, int count) {
  int i = 0;
  while (count - i >= 4 && read_four_digits(r, items + i)) i += 4;
  for (; i < count; ++i) {
    int digit = read_one_digit(r);
    items[i] = digit >= 0 ? (int16_t)digit : read_field(r);
  }
}

/* ---------------------------------------------------------------- pattern lines */

/* The run length, 1 to 32766, right-aligned in five positions, then CR LF. */
static void put_length_field(char* out, int length) {
  memcpy(out, "    ", 4);
  int at = 4;
  do {
    out[at--] = (char)('0' + length % 10);
    length /= 10;
  } while (length != 0);
  out[5] = '\r';
  out[6] = '\n';
}

static const uint64_t LaneSigns = 0x8000800080008000u;
static const uint64_t LaneAboveFifteen = 0xFFF0FFF0FFF0FFF0u;

/* The fields of four items of one digit each, a blank and the digit, as one 8-byte word; 0
 * when an item is not so. */
static inline int four_fields(const int16_t* items, char* out) {
  uint64_t values;
  memcpy(&values, items, 8);
  if ((values & LaneSigns) != 0 || ((values + 0x0006000600060006u) & LaneAboveFifteen) != 0)
    return 0;
  uint64_t text = (values << 8) + 0x3020302030203020u;
  memcpy(out, &text, 8);
  return 1;
}

static void write_pattern_line(struct writer* scratch, const int16_t* pattern, int items,
                               int length) {
  char line[MaxLine];
  int n = 0, i = 0;
  while (items - i >= 4 && four_fields(pattern + i, line + n)) {
    i += 4;
    n += 8;
  }
  for (; i < items; ++i) {
    if ((uint16_t)pattern[i] <= 9) {
      line[n++] = ' ';
      line[n++] = (char)('0' + pattern[i]);
    } else {
      n += digit_field(pattern[i], 2, line + n);
    }
  }
  put_length_field(line + n, length);
  put_bytes(scratch, line, n + 7);
}

static int run_pass(const char* path, int items, int records, struct writer* scratch,
                    struct writer* screen) {
  struct reader r = {open_file(path, O_RDONLY), 0, 0, {0}};
  int16_t current[MaxItems + 4], run[MaxItems + 4];
  struct counter record_counter, unique_counter;
  counter_start(&record_counter);
  counter_start(&unique_counter);
  int length = 0, unique = 0;
  size_t bytes = sizeof(int16_t) * (size_t)items;
  for (int record = 1; record <= records; ++record) {
    counter_up(&record_counter);
    put_counter(screen, &record_counter);
    read_record(&r, current, items);
    if (record > 1 && memcmp(current, run, bytes) == 0) {
      ++length;
      continue;
    }
    if (record > 1) write_pattern_line(scratch, run, items, length);
    memcpy(run, current, bytes);
    length = 1;
    ++unique;
    counter_up(&unique_counter);
    put_counter(screen, &unique_counter);
  }
  if (records > 0) write_pattern_line(scratch, run, items, length);
  close(r.fd);
  return unique;
}

/* ---------------------------------------------------------------- the result file */

/* The count line, then the scratch file's bytes block by block: the same bytes and the same
 * transfers as copying its lines one by one. */
static void write_result(int result_fd, int unique, long scratch_bytes) {
  static struct writer result;
  result.fd = result_fd;
  result.size = Block;
  char count[16];
  int n = 0;
  count[n++] = ' ';
  n += digits_of(unique, count + n);
  memcpy(count + n, " \r\n", 3);
  put_bytes(&result, count, n + 3);
  struct reader scratch = {open_file("tempxx.001", O_RDONLY), 0, 0, {0}};
  for (long copied = 0; copied < scratch_bytes; copied += scratch.fill) {
    refill(&scratch);
    if (scratch.fill == 0) break;
    put_bytes(&result, (const char*)scratch.block, scratch.fill);
  }
  close(scratch.fd);
  flush_writer(&result);
}

/* ---------------------------------------------------------------- the dialogue */

/* The answers typed ahead: the entries up to each CR, LF ignored. */
struct answers {
  char entry[3][256];
};

static void read_answers(struct answers* a) {
  char typed[1024];
  size_t held = 0;
  for (ssize_t got; held < sizeof typed && (got = read(0, typed + held, sizeof typed - held)) > 0;)
    held += (size_t)got;
  int which = 0;
  size_t length = 0;
  memset(a, 0, sizeof *a);
  for (size_t i = 0; i < held && which < 3; ++i) {
    if (typed[i] == '\r') {
      a->entry[which++][length] = 0;
      length = 0;
    } else if (typed[i] != '\n' && length < 255) {
      a->entry[which][length++] = typed[i];
    }
  }
}

/* The command interpreter, started once with its command, standard input /dev/null as a
 * redirected run gives it. */
static void run_interpreter(const char* interpreter, const char* command) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  char* argv[] = {(char*)interpreter, (char*)command, NULL};
  pid_t child;
  if (posix_spawn(&child, interpreter, &actions, NULL, argv, environ) != 0) die(interpreter);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(child, &status, 0);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <command interpreter>   (answers on standard input)\n", argv[0]);
    return 2;
  }
  static struct writer screen, scratch;
  screen.fd = STDOUT_FILENO;
  screen.size = StreamBlock;
  struct answers typed;
  read_answers(&typed);
  int items = atoi(typed.entry[0]);
  if (items < 1 || items > MaxItems) {
    fputs("minimal_job: the item count must be 1 to 30\n", stderr);
    return 2;
  }
  const char* raw = typed.entry[1][0] ? typed.entry[1] : "sorted.txt";
  put_text(&screen, "Make indexed frequency data file\r\n\r\nNumber of items            : ");
  put_text(&screen, typed.entry[0]);
  put_text(&screen, "\r\nRaw data file [sorted.txt] : ");
  put_text(&screen, typed.entry[1]);
  put_text(&screen, "\r\n");

  /* The raw data file is opened first, as the tool opens it before its output files. */
  int raw_fd = open_file(raw, O_RDONLY);
  scratch.fd = open_file("tempxx.001", O_WRONLY | O_CREAT | O_TRUNC);
  scratch.size = Block;
  int result_fd = open_file("patterns.txt", O_WRONLY | O_CREAT | O_TRUNC);

  int records = count_records(raw_fd);
  close(raw_fd);
  char count[16];
  int n = 0;
  count[n++] = ' ';
  n += digits_of(records, count + n);
  memcpy(count + n, " \r\n", 4);
  put_text(&screen, "Counting records...        :");
  put_text(&screen, count);

  int unique = run_pass(raw, items, records, &scratch, &screen);
  flush_writer(&scratch);
  close(scratch.fd);
  write_result(result_fd, unique, scratch.written);
  close(result_fd);

  put_text(&screen,
           "raw data records\r\nunique response patterns\r\n"
           "Results written to file: patterns.txt\r\n \r\nDone!\r\n \r\n");
  flush_writer(&screen);
  run_interpreter(argv[1], "/C del tempxx.001");
  put_text(&screen, "press enter to continue...");
  put_text(&screen, typed.entry[2]);
  put_text(&screen, "\r\n");
  flush_writer(&screen);
  return 0;
}
