// Runs a program as a child process with a given environment and folder, collecting its standard
// error; the child is killed when it runs too long.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace marrowby::testing {

// Every run is killed after this; none takes more than a moment.
constexpr auto kRunLimit = std::chrono::seconds(30);

struct Outcome {
  int exit_code = -1;   // -1 when a signal ended the child
  int signal = 0;       // the signal that ended it
  std::string errors;   // standard error
  bool killed = false;  // still running, or standard error still held, after kRunLimit
};

// How the child is started and ended: by default with standard input and output on /dev/null
// and standard error collected up to its end, and left to end by itself.
struct Conditions {
  std::vector<int> closed;           // descriptors among 0, 1 and 2 the child starts without
  bool nobody_reads_errors = false;  // standard error is a pipe whose reading end is closed
  // When not zero: the child is killed this long after its start, and standard error is still
  // read up to its end, which comes when nothing the child started holds it any more.
  std::chrono::milliseconds kill_after{0};
};

// Runs program with args and exactly the environment env, in folder cwd.
inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, const std::string& cwd,
                          const Conditions& conditions = {}) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 2);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    for (const int fd : conditions.closed) close(fd);
    signal(SIGPIPE, SIG_DFL);  // as a hook runner starts it, whatever the test runner ignores
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  Outcome run;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + kRunLimit;
  int status = 0;
  if (conditions.nobody_reads_errors) {
    close(pipe_fds[0]);
    // The child's end cannot be seen on the pipe: wait for it in steps.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid, SIGKILL);
        run.killed = true;
        waitpid(pid, &status, 0);
        break;
      }
      poll(nullptr, 0, 10);
    }
  } else {
    const bool ends_early = conditions.kill_after.count() > 0;
    bool ended = false;
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (ends_early && !ended && now >= start + conditions.kill_after) {
        kill(pid, SIGKILL);
        ended = true;
      }
      const auto until =
          ends_early && !ended ? std::min(deadline, start + conditions.kill_after) : deadline;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
      pollfd p{pipe_fds[0], POLLIN, 0};
      const int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
      if (ready == 0 && until != deadline) continue;  // time to end the child
      if (ready == 0) {
        kill(pid, SIGKILL);
        run.killed = true;
        break;
      }
      char block[4096];
      const ssize_t n = read(pipe_fds[0], block, sizeof block);
      if (n <= 0) break;
      run.errors.append(block, static_cast<std::size_t>(n));
    }
    close(pipe_fds[0]);
    waitpid(pid, &status, 0);
  }
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

}  // namespace marrowby::testing
