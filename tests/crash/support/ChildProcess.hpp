#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tokvane::testing {

// How a program the test started ended.
struct Exit {
  int status = 0;  // as waitpid gives it
  double seconds = 0;
  std::string log;  // what the program wrote to standard error

  bool killed() const;
  bool ended() const;
  std::string describe() const;
};

// Runs a program with its standard output going to `output` and its
// standard error to `errors`, in the test's environment. With `killAfter`,
// sends it SIGKILL once that many seconds have passed, unless it ended
// before.
Exit run(const std::vector<std::string>& arguments, const std::filesystem::path& output,
         const std::filesystem::path& errors, std::optional<double> killAfter = {});

// A program started in the background with the environment given (each
// entry "NAME=value"), in a process group of its own, so that it goes with
// what it started (a session bus and its daemon); killed with that group
// when it goes, as a user's session ends it.
class RunningProgram {
 public:
  RunningProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 const std::filesystem::path& output, const std::filesystem::path& errors);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool started() const { return pid_ > 0; }
  // The processes of its group still there (itself, and what it started).
  std::vector<pid_t> group() const;
  // Whether it has not ended yet.
  bool running();
  // Kills its group with SIGKILL, waits for it and says how it ended.
  Exit stop();

 private:
  pid_t pid_ = -1;
  std::filesystem::path errors_;
  std::optional<int> status_;
  double startedAt_ = 0;
};

// The most folders one inotify instance of process `pid` watches (0 when
// it has none, or is gone).
size_t inotifyWatches(pid_t pid);

// The environment of this process, as "NAME=value" entries, without the
// names listed.
std::vector<std::string> environmentWithout(const std::vector<std::string>& names);

}  // namespace tokvane::testing
