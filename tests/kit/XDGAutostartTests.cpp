/*
 * Checks the rules that turn an autostart desktop entry on or off, first as pure functions and
 * then against real folders. The pure part covers how an entry is read as hidden and how the user
 * folder and system folders are ordered into one on/off state. It also covers which file change a
 * toggle needs, how the folders come from the environment and how an entry is written. The
 * AutostartFolders fixture then drives XDGAutostartLoginItem through those rules in a temporary
 * tree, including the error raised when the user folder cannot be made.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <optional>
#include <vector>

#include "VuroSettings/LoginItemError.hpp"
#include "VuroDesktop/XDGAutostart.hpp"
#include "VuroSettings/XDGAutostartLoginItem.hpp"

namespace vuro {
namespace {

// kOn and kHidden differ only in the trailing Hidden=true line.
const QByteArray kOn = "[Desktop Entry]\nType=Application\nName=App\nExec=/usr/bin/app\n";
const QByteArray kHidden = "[Desktop Entry]\nType=Application\nName=App\nExec=/usr/bin/app\nHidden=true\n";

// Hidden is true only for a Hidden key in the [Desktop Entry] group whose value is true. Spaces
// around the key and value and CRLF line ends are tolerated. Comment lines, later groups, keys
// that merely start with Hidden and other desktop-specific keys are not counted.
TEST(XDGAutostart, HiddenIsReadFromTheMainGroupOnly) {
  struct Case {
    QByteArray entry;
    bool hidden;
  };
  const std::vector<Case> cases = {
      {kOn, false},
      {kHidden, true},
      {"[Desktop Entry]\nHidden=false\n", false},
      {"[Desktop Entry]\n  Hidden = true  \n", true},
      {"[Desktop Entry]\r\nName=App\r\nHidden=true\r\n", true},
      {"[Desktop Entry]\n# Hidden=true\n", false},
      {"[Desktop Entry]\nName=App\n[Desktop Action quit]\nHidden=true\n", false},
      {"[Desktop Entry]\nHiddenness=true\n", false},
      // Desktops that ignore it would still start the program.
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(XDGAutostart::isHidden(c.entry), c.hidden) << c.entry.constData();
}

// The entries are searched in order, with std::nullopt meaning no file in that folder, and the
// first file found alone decides. For {nullopt, kHidden, kOn} the first system file is hidden, so
// the result is off. No folders means off.
TEST(XDGAutostart, TheFirstEntryFoundDecides) {
  using Entries = std::vector<std::optional<QByteArray>>;
  struct Case {
    const char* name;
    Entries entries;  // user's, then each system folder's
    bool on;
  };
  const std::vector<Case> cases = {
      {"no file", {std::nullopt, std::nullopt, std::nullopt}, false},
      {"user file", {kOn, std::nullopt, std::nullopt}, true},
      {"user file hidden", {kHidden, std::nullopt, std::nullopt}, false},
      {"system file only", {std::nullopt, kOn, std::nullopt}, true},
      {"system file only, hidden", {std::nullopt, kHidden, std::nullopt}, false},
      {"second system folder only", {std::nullopt, std::nullopt, kOn}, true},
      {"first system folder hides the second", {std::nullopt, kHidden, kOn}, false},
      {"both, user hides the system one", {kHidden, kOn, std::nullopt}, false},
      {"both, user's over a hidden system one", {kOn, kHidden, std::nullopt}, true},
      {"no folders at all", {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(XDGAutostart::reportedState(c.entries), c.on) << c.name;
}

// Turning on always writes the user's entry. Turning off removes the user's file when no system
// entry exists. When a system entry exists, a hidden user entry is written over it, since removing
// the user's file would let the system one start the program.
TEST(XDGAutostart, ChangesTouchOnlyTheUsersFile) {
  using Change = XDGAutostart::Change;
  struct Case {
    bool enable, userFile, systemFile;
    Change change;
  };
  const std::vector<Case> cases = {
      {true, false, false, Change::WriteEntry},       {true, true, false, Change::WriteEntry},
      {true, false, true, Change::WriteEntry},        {true, true, true, Change::WriteEntry},
      {false, false, false, Change::Nothing},         {false, true, false, Change::RemoveUserFile},
      {false, false, true, Change::WriteHiddenEntry}, {false, true, true, Change::WriteHiddenEntry},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XDGAutostart::changeFor(c.enable, c.userFile, c.systemFile), c.change)
        << c.enable << c.userFile << c.systemFile;
  }
}

// XDG_CONFIG_HOME falls back to $HOME/.config when unset, empty or relative, and XDG_CONFIG_DIRS
// falls back to /etc/xdg when unset or empty. Relative and empty parts of the list are dropped, so
// "relative:/b::" yields only /b/autostart.
TEST(XDGAutostart, FoldersFollowTheEnvironmentWithItsDefaults) {
  struct Case {
    std::optional<QString> configHome, configDirs;
    QString user;
    QStringList system;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "/home/u/.config/autostart", {"/etc/xdg/autostart"}},
      {"/cfg", "/a:/b", "/cfg/autostart", {"/a/autostart", "/b/autostart"}},
      {"", "", "/home/u/.config/autostart", {"/etc/xdg/autostart"}},
      {"relative/cfg", "relative:/b::", "/home/u/.config/autostart", {"/b/autostart"}},
  };
  for (const Case& c : cases) {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/home/u"));
    if (c.configHome) environment.insert(QStringLiteral("XDG_CONFIG_HOME"), *c.configHome);
    if (c.configDirs) environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), *c.configDirs);
    const auto folders = XDGAutostart::Folders::fromEnvironment(environment);
    EXPECT_EQ(folders.user, c.user);
    EXPECT_EQ(folders.system, c.system);
  }
}

// A plain path is written as is. A path with a space, $ or " is put in double quotes, and $ and "
// get a backslash that is itself doubled in the file. A % is doubled, quoted or not.
TEST(XDGAutostart, TheEntryQuotesTheProgramAsTheExecKeyRequires) {
  struct Case {
    QString program;
    QByteArray execLine;
  };
  const std::vector<Case> cases = {
      {"/usr/bin/tokvane", "Exec=/usr/bin/tokvane\n"},
      {"/opt/My App/tokvane", "Exec=\"/opt/My App/tokvane\"\n"},
      {"/opt/a$b/x", "Exec=\"/opt/a\\\\$b/x\"\n"},
      {"/opt/50%/x", "Exec=/opt/50%%/x\n"},
      {"/opt/say \"hi\"/x", "Exec=\"/opt/say \\\\\"hi\\\\\"/x\"\n"},
  };
  for (const Case& c : cases) {
    const QByteArray entry = XDGAutostart::entryFor(QStringLiteral("Tokvane"), c.program, false);
    EXPECT_TRUE(entry.contains(c.execLine)) << entry.constData();
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\nType=Application\nName=Tokvane\n"));
    EXPECT_FALSE(XDGAutostart::isHidden(entry));
  }
  // Passing true gives an entry that isHidden reports as hidden, and a newline in the name becomes
  // a space.
  EXPECT_TRUE(XDGAutostart::isHidden(XDGAutostart::entryFor("Two\nLines", "/x", true)));
  EXPECT_TRUE(XDGAutostart::entryFor("Two\nLines", "/x", true).contains("Name=Two Lines\n"));
}

// A user folder and two system folders in a temporary place.
class AutostartFolders : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    folders.user = root.filePath("home/autostart");
    folders.system = {root.filePath("sys1/autostart"), root.filePath("sys2/autostart")};
  }

  // Creates the folder if needed and writes the entry under the fixture's file name.
  static void put(const QString& folder, const QByteArray& entry) {
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + "/" + kName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(entry);
  }

  QString userFile() const { return folders.user + "/" + kName; }

  // A new item is built from the current folders on each call, so a test that changes folders must
  // do so before calling this.
  XDGAutostartLoginItem item() const {
    return XDGAutostartLoginItem(kName, folders, QStringLiteral("Tokvane"), QStringLiteral("/usr/bin/tokvane"));
  }

  static inline const QString kName = QStringLiteral("app.example.Example.desktop");
  QTemporaryDir root;
  XDGAutostart::Folders folders;
};

// With no system entry, turning off deletes the user's file. A second turn-off finds nothing to
// change and must not fail.
TEST_F(AutostartFolders, TurningOnWritesTheUsersEntryAndOffRemovesIt) {
  auto login = item();
  EXPECT_FALSE(login.isEnabled());
  login.setEnabled(true);
  EXPECT_TRUE(login.isEnabled());
  QFile file(userFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), XDGAutostart::entryFor("Tokvane", "/usr/bin/tokvane", false));
  file.close();

  login.setEnabled(false);
  EXPECT_FALSE(login.isEnabled());
  EXPECT_FALSE(QFileInfo::exists(userFile()));
  login.setEnabled(false);  // nothing left to do
  EXPECT_FALSE(login.isEnabled());
}

// An entry only in the second system folder reads as on. Turning off masks it with a hidden user
// file while the system file stays, and turning on again overwrites that user file with a shown
// entry.
TEST_F(AutostartFolders, ASystemEntryIsHiddenByTheUsersFileAndShownAgain) {
  put(folders.system[1], kOn);
  auto login = item();
  EXPECT_TRUE(login.isEnabled());
  login.setEnabled(false);
  EXPECT_FALSE(login.isEnabled());
  EXPECT_TRUE(QFileInfo::exists(userFile()));
  EXPECT_TRUE(QFileInfo::exists(folders.system[1] + "/" + kName));  // left alone
  login.setEnabled(true);
  EXPECT_TRUE(login.isEnabled());
}

// A plain file where a folder should be makes creating the user folder fail. The resulting
// LoginItemError carries a readable description that names the folder path, and the state stays
// off.
TEST_F(AutostartFolders, AFolderThatCannotBeMadeIsARefusalNamingThePath) {
  // The user's config folder is a plain file: nothing can be created in it.
  QFile blocker(root.filePath("blocked"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  folders.user = root.filePath("blocked/autostart");
  auto login = item();
  try {
    login.setEnabled(true);
    FAIL() << "no refusal";
  } catch (const LoginItemError& error) {
    EXPECT_FALSE(error.localizedDescription().isEmpty());
    EXPECT_TRUE(error.description().contains(folders.user)) << error.description().toStdString();
  }
  EXPECT_FALSE(login.isEnabled());
}

}  // namespace
}  // namespace vuro
