// The shells' completions and the manual page that `make install` installs,
// tried in the programs that read them. The install itself is tried as the
// README runs it, by scripts/test-install.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ProgramRun.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;

const fs::path packaging = TOKVANE_SOURCE_DIR "/TokvaneCLI/Packaging";
const fs::path zshComplete = TOKVANE_SOURCE_DIR "/tests/cli/zsh-complete.zsh";

std::set<std::string> words(const std::string& text) {
  std::set<std::string> found;
  std::istringstream stream(text);
  for (std::string word; stream >> word;) found.insert(word);
  return found;
}

bool installed(const char* program) { return access(program, X_OK) == 0; }

struct Completion {
  std::string line;  // what was typed, the cursor at its end
  std::set<std::string> offered;
};

// The same lines completed the same way by bash, fish and zsh.
const Completion completions[] = {
    {"tokvane ", {"report", "status", "share", "open", "refresh", "help"}},
    {"tokvane re", {"report", "refresh"}},
    {"tokvane s", {"status", "share"}},
    {"tokvane report ", {"daily", "weekly", "monthly", "models", "sessions", "machines"}},
    {"tokvane report --format ", {"table", "json", "csv"}},
    {"tokvane report daily --machines ", {"this", "all"}},
    {"tokvane report --ma", {"--machines"}},
    {"tokvane report weekly --provider ", {"claude", "codex", "grok", "cursor"}},
    {"tokvane report --since ", {"1d", "7d", "30d", "90d"}},
    {"tokvane status --format ", {"plain", "waybar", "i3blocks", "json"}},
    {"tokvane status --fo", {"--format", "--follow"}},
    {"tokvane share ", {"on", "off"}},
    {"tokvane share on --", {"--folder", "--name", "--help"}},
    {"tokvane help ", {"report", "status", "share", "open", "refresh", "help"}},
};

// Options come with the values where the cursor may also begin one; only
// those the case names are kept.
std::set<std::string> withoutOtherOptions(std::set<std::string> offered, const Completion& c) {
  std::erase_if(offered, [&](const std::string& word) {
    return word.rfind("--", 0) == 0 && c.offered.count(word) == 0 && c.line.back() == ' ';
  });
  return offered;
}

TEST(Completions, BashOffersTheCommandsOptionsAndValues) {
  for (const Completion& c : completions) {
    SCOPED_TRACE(c.line);
    const ProgramRun run =
        testing::runProgram("/bin/bash",
                            {"-c",
                             "source \"$0\"; read -ra COMP_WORDS <<<\"$1\"; [[ $1 == *' ' ]] && COMP_WORDS+=(''); "
                             "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _tokvane; printf '%s\\n' \"${COMPREPLY[@]}\"",
                             (packaging / "tokvane.bash").string(), c.line},
                            {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(withoutOtherOptions(words(run.out), c), c.offered);
  }
}

TEST(Completions, FishOffersTheCommandsOptionsAndValues) {
  if (!installed("/usr/bin/fish")) GTEST_SKIP() << "needs fish (scripts/install-deps --test)";
  for (const Completion& c : completions) {
    SCOPED_TRACE(c.line);
    const ProgramRun run = testing::runProgram(
        "/usr/bin/fish",
        {"--no-config", "-c", "source $argv[1]; complete -C $argv[2]", (packaging / "tokvane.fish").string(), c.line},
        {{"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent"}});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    std::set<std::string> offered;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) offered.insert(line.substr(0, line.find('\t')));
    EXPECT_EQ(withoutOtherOptions(std::move(offered), c), c.offered);
  }
}

// An interactive zsh on a terminal of its own (zpty), Tab pressed at the end
// of each line; tests/cli/zsh-complete.zsh notes what compadd was given.
TEST(Completions, ZshOffersTheCommandsOptionsAndValues) {
  if (!installed("/usr/bin/zsh")) GTEST_SKIP() << "needs zsh (scripts/install-deps --test)";
  const testing::TempDir dir;
  for (const Completion& c : completions) {
    SCOPED_TRACE(c.line);
    const ProgramRun run = testing::runProgram(
        "/usr/bin/zsh", {"-f", zshComplete.string(), packaging.string(), c.line, (dir / "offered").string()},
        {{"PATH", "/usr/bin:/bin"}, {"HOME", dir.path().string()}});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(withoutOtherOptions(words(run.out), c), c.offered);
  }
}

TEST(Completions, ZshReadsItsCompletionWhichNamesEachOptionAsTheManualPageDoes) {
  if (!installed("/usr/bin/zsh")) GTEST_SKIP() << "needs zsh (scripts/install-deps --test)";
  const ProgramRun syntax = testing::runProgram("/usr/bin/zsh", {"-n", (packaging / "_tokvane").string()}, {});
  EXPECT_EQ(syntax.exitStatus, 0) << syntax.err;
  // Every command, option and value of the command line, in zsh's file
  // and in the manual page.
  const std::vector<std::string> named = {"report",   "status",   "share",      "open",     "refresh",  "help",
                                          "--since",  "--until",  "--provider", "--format", "--follow", "--machines",
                                          "--folder", "--name",   "daily",      "weekly",   "monthly",  "models",
                                          "sessions", "machines", "table",      "csv",      "plain",    "waybar",
                                          "i3blocks", "this",     "all",        "on",       "off"};
  for (const char* file : {"_tokvane", "tokvane.1"}) {
    std::string text = testing::readFile(packaging / file);
    // The manual page writes a dash as "\-".
    for (std::size_t at; (at = text.find("\\-")) != std::string::npos;) text.erase(at, 1);
    for (const std::string& name : named) {
      EXPECT_NE(text.find(name), std::string::npos) << file << " lacks " << name;
    }
  }
}

// The README shows the bar blocks the tests run, word for word.
TEST(Readme, ItShowsTheBarBlocksTheTestsRun) {
  const std::string readme = testing::readFile(TOKVANE_SOURCE_DIR "/README.md");
  for (const char* block : {"tests/desktop/waybar/config.jsonc", "tests/cli/i3blocks/config"}) {
    SCOPED_TRACE(block);
    std::string shown;
    std::istringstream lines(testing::readFile(fs::path(TOKVANE_SOURCE_DIR) / block));
    for (std::string line; std::getline(lines, line);) shown += (line.empty() ? "" : "    " + line) + "\n";
    EXPECT_NE(readme.find(shown), std::string::npos) << shown;
  }
}

// The anchor GitHub gives a heading: lower case, spaces as dashes, other
// punctuation dropped.
std::string headingAnchor(const std::string& heading) {
  std::string anchor;
  for (const char c : heading) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '-' || c == '_' || byte >= 0x80) {
      anchor += static_cast<char>(std::tolower(byte));
    } else if (c == ' ') {
      anchor += '-';
    }
  }
  return anchor;
}

std::set<std::string> headingAnchors(const fs::path& file) {
  std::set<std::string> anchors;
  std::istringstream lines(testing::readFile(file));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t text = line.find_first_not_of('#');
    if (text == 0 || text == std::string::npos || line[text] != ' ') continue;
    anchors.insert(headingAnchor(line.substr(text + 1)));
  }
  return anchors;
}

// The README and the documents beside it link one another: each link to a
// file of the repository names one that is there, and each link to a
// heading names a heading of its file.
TEST(Readme, EveryLinkOfTheDocumentsLeadsSomewhere) {
  const fs::path root = TOKVANE_SOURCE_DIR;
  std::vector<fs::path> documents = {root / "README.md"};
  for (const fs::directory_entry& entry : fs::directory_iterator(root / "docs")) {
    if (entry.path().extension() == ".md") documents.push_back(entry.path());
  }
  ASSERT_GT(documents.size(), 1U);
  for (const fs::path& document : documents) {
    SCOPED_TRACE(document.filename().string());
    const std::string text = testing::readFile(document);
    for (std::size_t at = 0; (at = text.find("](", at)) != std::string::npos;) {
      const std::size_t start = at + 2;
      at = text.find(')', start);
      ASSERT_NE(at, std::string::npos);
      const std::string link = text.substr(start, at - start);
      if (link.starts_with("http://") || link.starts_with("https://")) continue;
      SCOPED_TRACE(link);
      const std::size_t hash = link.find('#');
      const fs::path target = hash == 0 ? document : document.parent_path() / link.substr(0, hash);
      if (!fs::exists(target)) {
        ADD_FAILURE() << "no such file: " << target;
        continue;
      }
      if (hash != std::string::npos) {
        EXPECT_TRUE(headingAnchors(target).contains(link.substr(hash + 1)));
      }
    }
  }
}

TEST(ManualPage, ItRendersWithoutAWarning) {
  if (!installed("/usr/bin/man")) GTEST_SKIP() << "needs man-db (scripts/install-deps --test)";
  const ProgramRun run = testing::runProgram(
      "/usr/bin/man", {"--warnings", "-E", "UTF-8", "-l", (packaging / "tokvane.1").string()},
      {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C.UTF-8"}, {"MANWIDTH", "80"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("tokvane report"), std::string::npos);
}

}  // namespace
}  // namespace tokvane
