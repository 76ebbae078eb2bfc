#pragma once

#include <filesystem>
#include <map>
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

}  // namespace tokvane::testing
