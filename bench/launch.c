/* Runs one command with redirected standard input and output and reports its wall time and
 * peak resident memory on a single line: "<nanoseconds> <max rss KiB> <exit code>".
 *
 * The harness is a large interpreter process; a child it starts inherits that process's memory
 * map until exec, and the kernel counts that map into the child's peak resident size. Starting
 * the measured command from this small program keeps that inherited floor far below the
 * figures being measured, and keeps the interpreter's start-up cost out of the timing.
 *
 * usage: launch <directory> <stdin file> <stdout file> <program> [arguments...]
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static void redirect(const char* path, int flags, int target) {
  int fd = open(path, flags, 0644);
  if (fd < 0 || dup2(fd, target) < 0) {
    perror(path);
    _exit(126);
  }
  close(fd);
}

static void run_child(char** argv) {
  if (chdir(argv[1]) != 0) {
    perror(argv[1]);
    _exit(126);
  }
  redirect(argv[2], O_RDONLY, STDIN_FILENO);
  redirect(argv[3], O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
  execvp(argv[4], argv + 4);
  perror(argv[4]);
  _exit(127);
}

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s <directory> <stdin> <stdout> <program> [arguments...]\n", argv[0]);
    return 2;
  }
  long long start = now_ns();
  pid_t child = fork();
  if (child < 0) {
    perror("fork");
    return 2;
  }
  if (child == 0) run_child(argv);
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child) {
    perror("wait4");
    return 2;
  }
  long long elapsed = now_ns() - start;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  printf("%lld %ld %d\n", elapsed, usage.ru_maxrss, code);
  return 0;
}
