/*
 * Starts programs with posix_spawn, giving each an environment built only from the supplied map.
 * runProgram runs a program to completion, with stdin, stdout and stderr in files of a scratch
 * directory, then returns its output and how it ended. RunningProgram keeps a program alive with
 * pipes on its stdin and stdout, reads its output line by line, and stops it when destroyed. stop,
 * waitForExit and cpuTime share the cached exit status, which tells them the process has already
 * been reaped.
 */
#include "tests/support/ProgramRun.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/TempDir.hpp"

namespace tokvane::testing {

namespace {

// The words as argv or envp: pointers into them, ended by a null one.
std::vector<char*> pointers(std::vector<std::string>& words) {
  // The pointers point into the strings' own buffers, so `words` must outlive the list and must
  // not be resized while the list is in use.
  std::vector<char*> list;
  list.reserve(words.size() + 1);
  for (auto& word : words) list.push_back(word.data());
  list.push_back(nullptr);
  return list;
}

// Entries come out sorted by name, because that is the map's order. Nothing from the test
// process's own environment is added.
std::vector<std::string> environmentEntries(const std::map<std::string, std::string>& environment) {
  std::vector<std::string> entries;
  entries.reserve(environment.size());
  for (const auto& [name, value] : environment) {
    std::string entry = name;
    entry += '=';
    entry += value;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

ProgramRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment, const std::string& input) {
  const TempDir scratch;
  const std::string inPath = (scratch / "stdin").string();
  const std::string outPath = (scratch / "stdout").string();
  const std::string errPath = (scratch / "stderr").string();
  writeFile(inPath, input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opens happen in the child before exec, so the child finds the files as descriptors 0, 1
  // and 2; stdout and stderr are truncated first.
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<std::string> entries = environmentEntries(environment);
  std::vector<char*> argv = pointers(words);
  std::vector<char*> envp = pointers(entries);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so `program` must be a usable path.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program.string());
  int status = 0;
  // Waits for the child to end, retrying when a signal interrupts the wait.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ProgramRun run;
  // exitStatus is set only on a normal exit and signal only on death by a signal; the other keeps
  // ProgramRun's default.
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.out = readFile(outPath);
  run.err = readFile(errPath);
  return run;
}

RunningProgram::RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment, bool ownSession)
    : ownSession_(ownSession) {
  int output[2];
  int input[2];
  // Close-on-exec keeps the parent's pipe ends out of the child. The dup2 copies at descriptors 0
  // and 1 do not carry the flag, so they survive exec, while stderr is inherited unchanged.
  if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A new session makes the child the leader of a process group whose id is its pid, which lets
  // stop signal the whole group through -pid_.
  if (ownSession) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<std::string> entries = environmentEntries(environment);
  std::vector<char*> argv = pointers(words);
  std::vector<char*> envp = pointers(entries);
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(output[1]);
  ::close(input[0]);
  // The parent keeps only the read end of the output pipe and the write end of the input pipe. The
  // child's ends were closed just above, so a read sees end of file once the child and its
  // descendants close their stdout.
  output_ = output[0];
  input_ = input[1];
  if (spawned != 0) {
    ::close(output_);
    ::close(input_);
    throw std::runtime_error("cannot start " + program.string());
  }
}

// Closing input first gives the program end of file on its stdin before it is signalled.
RunningProgram::~RunningProgram() {
  closeInput();
  closeOutput();
  stop();
}

void RunningProgram::stop() {
  // A negative pid makes kill address the whole process group.
  const pid_t target = ownSession_ ? -pid_ : pid_;
  // What the program started may outlive it in its session.
  if (exitStatus_ && !ownSession_) return;
  ::kill(target, SIGTERM);
  // Once the program itself has been reaped, only its group needed the signal, so there is nothing
  // to wait for.
  if (exitStatus_) return;
  // The program gets five seconds to leave after SIGTERM. After that it is killed, waited for
  // without a limit, and recorded as -1.
  if (!waitForExit(std::chrono::seconds(5))) {
    ::kill(target, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exitStatus_ = -1;
  }
}

// Reads until pending_ holds a line feed or `wait` runs out, and returns the first line without
// its feed. Bytes after that line stay for later calls: pending "a\nb" returns "a" and keeps "b".
// A timeout, closed output, end of file or read error gives nullopt and keeps any partial line.
std::optional<std::string> RunningProgram::nextLine(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (pending_.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || output_ < 0) return std::nullopt;
    pollfd ready{output_, POLLIN, 0};
    // A poll that times out or is interrupted loops back, where the remaining time is measured
    // again.
    if (::poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
  std::string line = pending_.substr(0, pending_.find('\n'));
  pending_.erase(0, line.size() + 1);
  return line;
}

void RunningProgram::closeOutput() {
  // Setting -1 keeps a later call, such as the destructor's, from closing the descriptor twice.
  if (output_ >= 0) ::close(output_);
  output_ = -1;
}

void RunningProgram::closeInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

// Polls with WNOHANG every 10 ms. A program ended by a signal is recorded as -1, and a status
// already cached is returned at once.
std::optional<int> RunningProgram::waitForExit(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!exitStatus_) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exitStatus_;
}

// Answers only while the program has not been reaped, reading the kernel's per-process stat file
// under /proc.
std::optional<std::chrono::milliseconds> RunningProgram::cpuTime() const {
  if (exitStatus_) return std::nullopt;
  const std::string stat = readFile("/proc/" + std::to_string(pid_) + "/stat");
  // "pid (name) state ...": the fields after the name, whose 12th and 13th
  // are utime and stime, in clock ticks. The name may hold spaces and
  // parentheses; it ends at the last ')'.
  const std::size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(nameEnd + 1));
  std::string field;
  long long ticks = 0;
  for (int index = 1; index <= 13 && fields >> field; ++index) {
    if (index >= 12) ticks += std::stoll(field);
  }
  // If fewer than 13 fields could be read, the stream has failed, and the result is nullopt.
  if (!fields) return std::nullopt;
  // Multiplying before dividing keeps sub-second precision: 250 ticks at 100 ticks per second give
  // 2500 ms.
  return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

}  // namespace tokvane::testing
