/*
 * Starts, watches and ends the programs that crash and desktop tests run, on POSIX process calls
 * and Linux's /proc. Both run and RunningProgram start children through spawn, which puts standard
 * input on /dev/null and standard output and error into files, so the error file can be read back
 * into Exit::log once the child has ended. run waits for one child in the foreground and polls
 * only when it has a kill deadline. RunningProgram leads a process group of its own and keeps the
 * reaped wait status in status_, so the child is reaped once and later calls on it stop early.
 */
#include "tests/crash/support/ChildProcess.hpp"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/TempDir.hpp"

extern char** environ;

namespace tokvane::testing {

namespace fs = std::filesystem;

namespace {

// Steady time, so a change of the wall clock does not move a deadline; only differences of two
// readings are used.
double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Spawns `arguments` with its standard streams on /dev/null, `output` and
// `errors`; -1 (and a failure) when it cannot start.
pid_t spawn(const std::vector<std::string>& arguments, char* const* environment, const fs::path& output,
            const fs::path& errors, bool ownGroup) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group number of 0 makes the child's own pid its group's number, which lets stop kill the
  // whole group as -pid_.
  if (ownGroup) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH for argv[0] and returns an error number rather than setting errno,
  // hence strerror(spawned); argv points into `arguments`, which outlives the call.
  const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environment);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    ADD_FAILURE() << "starting " << arguments[0] << " failed: " << std::strerror(spawned);
    return -1;
  }
  return pid;
}

}  // namespace

// True only for SIGKILL: a child ended by any other signal is neither killed nor ended.
bool Exit::killed() const { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

bool Exit::ended() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

std::string Exit::describe() const {
  std::string text = WIFEXITED(status)     ? "exit status " + std::to_string(WEXITSTATUS(status))
                     : WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                           : "status " + std::to_string(status);
  return text + " after " + std::to_string(seconds) + " s; log:\n" + log;
}

Exit run(const std::vector<std::string>& arguments, const fs::path& output, const fs::path& errors,
         std::optional<double> killAfter) {
  Exit exit;
  const double start = secondsNow();
  const pid_t pid = spawn(arguments, environ, output, errors, false);
  if (pid < 0) {
    exit.status = -1;
    return exit;
  }
  for (;;) {
    // Without a deadline this blocks until the child ends; with one, WNOHANG returns 0 while it
    // runs and the loop polls.
    const pid_t done = waitpid(pid, &exit.status, killAfter ? WNOHANG : 0);
    if (done == pid) break;
    // EINTR falls through and the loop waits again.
    if (done < 0 && errno != EINTR) {
      ADD_FAILURE() << "waiting for " << arguments[0] << " failed: " << std::strerror(errno);
      break;
    }
    if (killAfter && secondsNow() - start >= *killAfter) {
      ::kill(pid, SIGKILL);
      // The blocking wait after SIGKILL reaps the child, so the status records the signal and no
      // zombie is left.
      while (waitpid(pid, &exit.status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    // 100 microseconds between polls, also reached after an EINTR when there is no deadline.
    const struct timespec pause = {0, 100'000};
    nanosleep(&pause, nullptr);
  }
  exit.seconds = secondsNow() - start;
  // Read only after the child has ended, so everything it wrote is in the file.
  exit.log = readFile(errors);
  return exit;
}

RunningProgram::RunningProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                               const fs::path& output, const fs::path& errors)
    : errors_(errors), startedAt_(secondsNow()) {
  // The pointers refer into `environment` and are needed only until spawn returns.
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  pid_ = spawn(arguments, envp.data(), output, errors, true);
}

RunningProgram::~RunningProgram() {
  if (pid_ > 0) stop();
}

bool RunningProgram::running() {
  // Once status_ is set the pid has been reaped, and waiting on it again could fail or reach an
  // unrelated process with a reused number.
  if (pid_ <= 0 || status_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
  return !status_;
}

Exit RunningProgram::stop() {
  Exit exit;
  if (pid_ <= 0) {
    exit.status = -1;
    return exit;
  }
  if (!status_) {
    // The group's leader is not reaped yet, so its number is still the group's.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    // Only the leader is waited for; the rest of the group is sent SIGKILL but not reaped here.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
  }
  exit.status = *status_;
  exit.seconds = secondsNow() - startedAt_;
  exit.log = readFile(errors_);
  // -1 keeps the destructor from stopping again; a second stop returns status -1.
  pid_ = -1;
  return exit;
}

std::vector<pid_t> RunningProgram::group() const {
  std::vector<pid_t> members;
  if (pid_ <= 0 || status_) return members;
  std::error_code ignored;
  // When /proc cannot be read the loop does nothing and the list comes back empty.
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // "pid (comm) state ppid pgrp ...": the command may hold spaces.
    const std::string stat = readFile(entry.path() / "stat");
    // The last ')' ends the command name, so "123 (a b) S 1 123" yields state S, parent 1 and
    // group 123, which matches when pid_ is 123.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0, group = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &parent, &group) == 3 && group == pid_) {
      members.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return members;
}

size_t inotifyWatches(pid_t pid) {
  size_t most = 0;
  std::error_code ignored;
  const fs::path process = "/proc/" + std::to_string(pid);
  for (const auto& entry : fs::directory_iterator(process / "fd", ignored)) {
    std::error_code unreadable;
    // Only inotify instances have this link target; fdinfo lists one "inotify wd:" line per watch.
    if (fs::read_symlink(entry.path(), unreadable).string() != "anon_inode:inotify") continue;
    const std::string info = readFile(process / "fdinfo" / entry.path().filename());
    size_t watches = 0;
    // Starting the next search one past the last match counts each line once.
    for (size_t at = info.find("inotify wd:"); at != std::string::npos; at = info.find("inotify wd:", at + 1)) {
      ++watches;
    }
    // The largest instance, not the sum over instances.
    most = std::max(most, watches);
  }
  return most;
}

std::vector<std::string> environmentWithout(const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    // An entry without '=' is taken whole as its name.
    const std::string name = text.substr(0, text.find('='));
    bool dropped = false;
    for (const std::string& unwanted : names) dropped = dropped || name == unwanted;
    if (!dropped) kept.push_back(text);
  }
  return kept;
}

}  // namespace tokvane::testing
