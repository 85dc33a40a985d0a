/* The same job as a run of mkfreq, written plainly and under the same rules: the raw data file
 * read twice in 512-byte transfers with one line in memory at a time, the pattern lines written
 * to a scratch file and copied behind the count line into the result file in 512-byte
 * transfers, the two counters written to standard output at every record and every new run as
 * the screen's plain stream carries them ("%6d" and CR LF), and the command interpreter started
 * once to delete the scratch file. Its time says how close to the transfer floor a program can
 * come on this machine; it is a reference, not a goal.
 *
 * Only what the benchmark's files hold is handled: one-digit to five-digit non-negative items
 * separated by blanks, CR LF line ends, no empty line before the end.
 *
 * usage: plain_job <raw data file> <items> <command interpreter>
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "bench_job.h"

enum { Block = 512, StreamBlock = 8192, MaxItems = 256 };

struct reader {
  int fd;
  unsigned char block[Block];
  int at, fill;
};

struct writer {
  int fd;
  int size;
  int held;
  char block[StreamBlock];
};

static void die(const char* what) {
  perror(what);
  exit(1);
}

static int refill(struct reader* r) {
  r->fill = (int)read(r->fd, r->block, Block);
  r->at = 0;
  if (r->fill <= 0) {
    r->fill = 0;
    return -1;
  }
  return r->block[r->at++];
}

/* The next byte, or -1 at the end of the file. */
static inline int next_byte(struct reader* r) {
  if (r->at < r->fill) return r->block[r->at++];
  return refill(r);
}

static void flush_writer(struct writer* w) {
  if (w->held > 0 && write(w->fd, w->block, (size_t)w->held) != w->held) die("write");
  w->held = 0;
}

static void put_bytes(struct writer* w, const char* bytes, int n) {
  if (w->size - w->held >= n) {
    memcpy(w->block + w->held, bytes, (size_t)n);
    w->held += n;
    return;
  }
  for (int i = 0; i < n; ++i) {
    if (w->held == w->size) flush_writer(w);
    w->block[w->held++] = bytes[i];
  }
}

/* value right-aligned in `width` positions */
static void put_field(struct writer* w, int value, int width) {
  char field[16];
  int at = width;
  memset(field, ' ', (size_t)width);
  do {
    field[--at] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0 && at > 0);
  put_bytes(w, field, width);
}

static void put_counter(struct writer* screen, int value) {
  put_field(screen, value, 6);
  put_bytes(screen, "\r\n", 2);
}

/* A whole line into `line` (without its CR LF); its length, or -1 at the end of the file. */
static int read_line(struct reader* r, char* line, int room) {
  int n = 0;
  int c = next_byte(r);
  if (c < 0) return -1;
  while (c >= 0 && c != '\r' && c != '\n') {
    if (n < room) line[n++] = (char)c;
    c = next_byte(r);
  }
  if (c == '\r') {
    c = next_byte(r);
    if (c != '\n' && c >= 0) --r->at;
  }
  return n;
}

static int count_records(const char* path) {
  struct reader r = {open_or_die(path, O_RDONLY), {0}, 0, 0};
  char line[4096];
  int records = 0;
  while (read_line(&r, line, sizeof line) > 0) ++records;
  close(r.fd);
  return records;
}

static int read_item(struct reader* r) {
  int c = next_byte(r);
  while (c == ' ' || c == ',' || c == '\r' || c == '\n') c = next_byte(r);
  int value = 0;
  while (c >= '0' && c <= '9') {
    value = value * 10 + (c - '0');
    c = next_byte(r);
  }
  return value;
}

static void write_pattern_line(struct writer* scratch, const int* pattern, int items, int length) {
  for (int i = 0; i < items; ++i) put_field(scratch, pattern[i], 2);
  put_field(scratch, length, 5);
  put_bytes(scratch, "\r\n", 2);
}

static int run_pass(const char* path, int items, int records, struct writer* screen) {
  static struct writer scratch;
  scratch.fd = open_or_die("tempxx.001", O_WRONLY | O_CREAT | O_TRUNC);
  scratch.size = Block;
  struct reader r = {open_or_die(path, O_RDONLY), {0}, 0, 0};
  int current[MaxItems], run[MaxItems];
  int length = 0, unique = 0;
  for (int record = 1; record <= records; ++record) {
    put_counter(screen, record);
    for (int i = 0; i < items; ++i) current[i] = read_item(&r);
    if (record > 1 && memcmp(current, run, sizeof(int) * (size_t)items) == 0) {
      ++length;
    } else {
      if (record > 1) write_pattern_line(&scratch, run, items, length);
      memcpy(run, current, sizeof(int) * (size_t)items);
      length = 1;
      put_counter(screen, ++unique);
    }
  }
  if (records > 0) write_pattern_line(&scratch, run, items, length);
  flush_writer(&scratch);
  close(scratch.fd);
  close(r.fd);
  return unique;
}

static void write_result(int unique) {
  static struct writer result;
  result.fd = open_or_die("patterns.txt", O_WRONLY | O_CREAT | O_TRUNC);
  result.size = Block;
  char count[32];
  int n = snprintf(count, sizeof count, " %d \r\n", unique);
  put_bytes(&result, count, n);
  struct reader r = {open_or_die("tempxx.001", O_RDONLY), {0}, 0, 0};
  char line[4096];
  for (int length; (length = read_line(&r, line, sizeof line)) >= 0;) {
    put_bytes(&result, line, length);
    put_bytes(&result, "\r\n", 2);
  }
  flush_writer(&result);
  close(result.fd);
  close(r.fd);
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s <raw data file> <items> <command interpreter>\n", argv[0]);
    return 2;
  }
  int items = atoi(argv[2]);
  if (items < 1 || items > MaxItems) return 2;
  static struct writer screen;
  screen.fd = STDOUT_FILENO;
  screen.size = StreamBlock;
  int records = count_records(argv[1]);
  int unique = run_pass(argv[1], items, records, &screen);
  flush_writer(&screen);
  write_result(unique);
  run_interpreter(argv[3], "/C del tempxx.001");
  return 0;
}
