/*
 * Checks ProviderLocations, which derives every tool's log folders, login files and home from a
 * single home folder and checks presence against the file system. The derivation test uses a fixed
 * home that need not exist. The other tests build layouts in a fresh TempDir with
 * create_directories and writeFile. Together they check which layouts count as present and that
 * presence is checked again on every call. They also check that every path able to make a tool
 * present lies under a watched folder, and that live() is one shared instance rooted at HOME.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "TokvaneCore/Providers/ProviderLocations.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

TEST(ProviderLocations, DerivesEveryLocationFromTheHomeFolder) {
  const ProviderLocations locations("/home/dev");
  EXPECT_EQ(locations.claudeProjects(), fs::path("/home/dev/.claude/projects"));
  // Codex has two session folders, returned in this order: live sessions first, then archived.
  EXPECT_EQ(locations.codexSessions()[0], fs::path("/home/dev/.codex/sessions"));
  EXPECT_EQ(locations.codexSessions()[1], fs::path("/home/dev/.codex/archived_sessions"));
  EXPECT_EQ(locations.grokSessions(), fs::path("/home/dev/.grok/sessions"));
  EXPECT_EQ(locations.cursorStateDB(), fs::path("/home/dev/.config/Cursor/User/globalStorage/state.vscdb"));
  EXPECT_EQ(locations.codexHome(), fs::path("/home/dev/.codex"));
  EXPECT_EQ(locations.grokHome(), fs::path("/home/dev/.grok"));
  using Root = ProviderLocations::LogRoot;
  // Codex appears once per session folder, and Cursor has no log root at all.
  EXPECT_EQ(locations.logRoots(), (std::vector<Root>{{ProviderID::claude, "/home/dev/.claude/projects"},
                                                     {ProviderID::codex, "/home/dev/.codex/sessions"},
                                                     {ProviderID::codex, "/home/dev/.codex/archived_sessions"},
                                                     {ProviderID::grok, "/home/dev/.grok/sessions"}}));
  // Only Codex and Cursor have login folders; Cursor's is the folder that holds state.vscdb.
  EXPECT_EQ(locations.loginFolders(),
            (std::vector<fs::path>{"/home/dev/.codex", "/home/dev/.config/Cursor/User/globalStorage"}));
  // Claude's and Grok's logins alone do not make them present; Cursor writes no logs.
  EXPECT_EQ(locations.loginFile(ProviderID::claude), std::nullopt);
  EXPECT_EQ(locations.loginFile(ProviderID::grok), std::nullopt);
  EXPECT_TRUE(locations.logFolders(ProviderID::cursor).empty());
  // Cursor's tool home sits above globalStorage rather than at the database's folder.
  EXPECT_EQ(locations.toolHome(ProviderID::cursor), fs::path("/home/dev/.config/Cursor"));
}

// Each file or folder that alone makes a tool present lies at or under a log
// root or a login folder, so watching those sees every tool come and go.
TEST(ProviderLocations, EveryPathThatMakesAToolPresentIsWatched) {
  struct Case {
    const char* path;
    bool folder;
    ProviderID provider;
  };
  const Case cases[] = {
      {".claude/projects", true, ProviderID::claude},
      {".codex/sessions", true, ProviderID::codex},
      {".codex/auth.json", false, ProviderID::codex},
      {".grok/sessions", true, ProviderID::grok},
      {".config/Cursor/User/globalStorage/state.vscdb", false, ProviderID::cursor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TempDir home;
    const ProviderLocations locations(home.path());
    if (c.folder) {
      fs::create_directories(home / c.path);
    } else {
      writeFile(home / c.path, "x");
    }
    // Asserted so that the coverage check below only runs for a layout that really makes the
    // provider present.
    ASSERT_TRUE(locations.isPresent(c.provider));
    std::vector<fs::path> watched = locations.loginFolders();
    for (const auto& root : locations.logRoots()) watched.push_back(root.folder);
    const fs::path path = home / c.path;
    const bool covered = std::any_of(watched.begin(), watched.end(), [&](const fs::path& folder) {
      // lexically_relative compares the paths as text. An empty result means no relation, and a
      // leading ".." means the path lies outside the folder. For example, home/.codex/auth.json
      // against home/.codex gives "auth.json", which counts as covered. A path equal to the folder
      // gives ".", which also counts, so .claude/projects is covered by its own log root.
      const auto relative = path.lexically_relative(folder);
      return !relative.empty() && *relative.begin() != "..";
    });
    EXPECT_TRUE(covered);
  }
}

TEST(ProviderLocations, AToolIsPresentWhenItsFilesExistNow) {
  struct Case {
    const char* what;
    std::vector<std::string> folders;
    std::vector<std::string> files;
    std::vector<ProviderID> present;
  };
  const Case cases[] = {
      {"nothing", {}, {}, {}},
      {"every tool",
       {".claude/projects", ".codex/sessions", ".grok/sessions"},
       {".config/Cursor/User/globalStorage/state.vscdb"},
       {ProviderID::claude, ProviderID::codex, ProviderID::grok, ProviderID::cursor}},
      {"a file where Claude's folder should be", {}, {".claude/projects"}, {ProviderID::claude}},
      {"Claude's folder but no projects", {".claude"}, {}, {}},
      {"only archived Codex sessions", {".codex/archived_sessions"}, {}, {}},
      {"only the Codex login", {}, {".codex/auth.json"}, {ProviderID::codex}},
      {"a Grok folder without sessions", {".grok"}, {".grok/settings.json"}, {}},
      {"Cursor's folder without its database", {".config/Cursor/User/globalStorage"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    for (const auto& folder : c.folders) fs::create_directories(home / folder);
    for (const auto& file : c.files) writeFile(home / file, "x");
    const ProviderLocations locations(home.path());
    for (const ProviderID provider : allProviders) {
      // Any provider not listed for the case must be reported absent.
      const bool expected = std::find(c.present.begin(), c.present.end(), provider) != c.present.end();
      EXPECT_EQ(locations.isPresent(provider), expected) << rawValue(provider);
    }
  }
}

TEST(ProviderLocations, PresenceIsAskedAtEachCall) {
  TempDir home;
  const ProviderLocations locations(home.path());
  EXPECT_FALSE(locations.isPresent(ProviderID::grok));
  fs::create_directories(home / ".grok/sessions");
  EXPECT_TRUE(locations.isPresent(ProviderID::grok));
  // This removes only the empty sessions folder; .grok itself remains, and that alone does not
  // make Grok present.
  fs::remove(home / ".grok/sessions");
  EXPECT_FALSE(locations.isPresent(ProviderID::grok));
}

TEST(ProviderLocations, TheLiveLocationsAreTheUsersHome) {
  const ProviderLocations& live = ProviderLocations::live();
  // The same address on each call shows live() hands out one shared instance.
  EXPECT_EQ(&live, &ProviderLocations::live());
  // When HOME is unset or empty, the test only requires that some non-empty home was chosen.
  if (const char* home = std::getenv("HOME"); home && *home) {
    EXPECT_EQ(live.home(), fs::path(home));
  } else {
    EXPECT_FALSE(live.home().empty());
  }
}

}  // namespace
}  // namespace tokvane
