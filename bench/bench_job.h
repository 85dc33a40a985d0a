/* What the benchmark's two C programs share: opening a file or ending, and running the command
 * interpreter once with a command and waiting for it, as mkfreq hands it its one command. */
#ifndef MKFREQ_BENCH_JOB_H
#define MKFREQ_BENCH_JOB_H

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

static int open_or_die(const char* path, int flags) {
  int fd = open(path, flags, 0644);
  if (fd < 0) {
    perror(path);
    exit(1);
  }
  return fd;
}

static void run_interpreter(const char* interpreter, const char* command) {
  pid_t child = fork();
  if (child == 0) {
    execl(interpreter, interpreter, command, (char*)NULL);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

#endif
