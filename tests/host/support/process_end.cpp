/*
 * Forks a child that runs the body with its standard streams sent into pipes, while the parent
 * drains the pipes to their end and then collects the exit status. A third pipe tells a body that
 * returned from one that called exit(0): the child writes one byte to it only after the body has
 * come back.
 */
#include "support/process_end.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "fake/fake.h"

namespace {
std::string drain(int fd) {
  std::string data;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) data.append(buffer, static_cast<size_t>(got));
  return data;
}
}  // namespace

ProcessEnd run_until_end(const std::function<void()>& body, unsigned timeout_seconds) {
  int out[2], err[2], done[2];
  if (pipe(out) != 0 || pipe(err) != 0 || pipe(done) != 0) std::abort();
  // Whatever the test runner has buffered would otherwise be written a second time by the child.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    alarm(timeout_seconds);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]), close(err[0]), close(done[0]);
    fake::machine().stdout_text.clear();
    fake::machine().stderr_text.clear();
    body();
    fake::flush_captured_streams();
    if (write(done[1], "r", 1) != 1) _exit(120);
    // _exit skips the exit handlers and stdio buffers that the child inherited from the test
    // runner.
    _exit(0);
  }
  // A pipe reads as ended only once every write end is closed, so the parent's own copies must go
  // first or drain would wait for ever.
  close(out[1]), close(err[1]), close(done[1]);
  ProcessEnd end;
  // Streams are small in these tests; read them one after the other.
  end.out = drain(out[0]);
  end.err = drain(err[0]);
  end.returned = drain(done[0]) == "r";
  close(out[0]), close(err[0]), close(done[0]);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  if (WIFEXITED(wait_status)) end.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) end.signal = WTERMSIG(wait_status);
  end.aborted = end.signal == SIGABRT;
  return end;
}

std::string describe(const ProcessEnd& end) {
  std::string how = end.returned  ? "returned"
                    : end.aborted ? "aborted"
                    : end.signal != 0 ? "killed by signal " + std::to_string(end.signal)
                                      : "exited";
  return how + " status=" + std::to_string(end.status) + " out=[" + end.out + "] err=[" +
         end.err + "]";
}
