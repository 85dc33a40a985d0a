/* The least work a run of mkfreq must do by its own rules, without any of its logic: the raw
 * data file read twice in 512-byte transfers, a scratch file of the result's size written,
 * read back and copied to a result file in 512-byte transfers, and the command interpreter
 * started once to delete the scratch file. Its time is the floor under mkfreq's time. Like
 * mkfreq it leaves its result file (floor.txt) behind, for the harness to remove untimed.
 *
 * usage: io_floor <raw data file> <result bytes> <command interpreter>
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "bench_job.h"

enum { Block = 512 };

static void read_all(const char* path) {
  char block[Block];
  int fd = open_or_die(path, O_RDONLY);
  while (read(fd, block, Block) > 0) {
  }
  close(fd);
}

static void write_blocks(int fd, long bytes) {
  char block[Block] = {0};
  for (long done = 0; done < bytes; done += Block) {
    long piece = bytes - done < Block ? bytes - done : Block;
    if (write(fd, block, (size_t)piece) != piece) {
      perror("write");
      exit(1);
    }
  }
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s <raw data file> <result bytes> <command interpreter>\n", argv[0]);
    return 2;
  }
  long result_bytes = atol(argv[2]);
  read_all(argv[1]);
  read_all(argv[1]);
  int scratch = open_or_die("floor.001", O_WRONLY | O_CREAT | O_TRUNC);
  write_blocks(scratch, result_bytes);
  close(scratch);
  int result = open_or_die("floor.txt", O_WRONLY | O_CREAT | O_TRUNC);
  read_all("floor.001");
  write_blocks(result, result_bytes);
  close(result);
  run_interpreter(argv[3], "/C del floor.001");
  return 0;
}
