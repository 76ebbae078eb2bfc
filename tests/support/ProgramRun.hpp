#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tokvane::testing {

// How a program that a test ran ended, and what it wrote.
struct ProgramRun {
  int exitStatus = -1;  // -1 when it did not exit by itself
  int signal = 0;       // the signal that ended it, if one did
  std::string out;
  std::string err;
};

// Runs `program` with `arguments` and exactly the environment `environment`
// (nothing of the test's own), standard input from `input`, and waits for
// it to end.
ProgramRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment, const std::string& input = {});

// A program left running, its standard output on a pipe the test reads line
// by line and its standard input on a pipe the test may close.
class RunningProgram {
 public:
  // With `ownSession`, the program leads a session of its own, and whatever
  // it starts goes with it when it is stopped.
  RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment, bool ownSession = false);
  // Stops what still runs (SIGTERM, then SIGKILL) and waits for it.
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // The next line it wrote (without its line feed), or none when none came
  // within `wait` or its output ended.
  std::optional<std::string> nextLine(std::chrono::milliseconds wait);
  // The test stops reading (the program's next write fails), or writing.
  void closeOutput();
  void closeInput();
  // How it ended, once it did within `wait`: its exit status, or -1 when a
  // signal ended it; none while it still runs.
  std::optional<int> waitForExit(std::chrono::milliseconds wait);
  // The processor time it has used so far, in user and system mode (its own
  // threads', not its children's), as the kernel counts it in
  // /proc/<pid>/stat; none once it ended.
  std::optional<std::chrono::milliseconds> cpuTime() const;

 private:
  void stop();

  pid_t pid_ = -1;
  bool ownSession_ = false;
  std::optional<int> exitStatus_;  // once it ended
  int output_ = -1;
  int input_ = -1;
  std::string pending_;
};

}  // namespace tokvane::testing
