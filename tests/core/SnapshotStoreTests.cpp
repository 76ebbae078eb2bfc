/*
 * Tests how SnapshotStore places its folder, writes snapshot.json and reads it back. The folder
 * comes from XDG_DATA_HOME and HOME. A write replaces the file whole, with owner-only permissions,
 * and leaves no other entry. A read gives nothing for a file that is missing, not regular,
 * unreadable, oversized or not a valid snapshot. ScopedEnv drives the environment case by case,
 * entriesOf checks what a folder holds, and otherSnapshot gives a second value distinct from the
 * placeholder. Failures are provoked through bad values, blocked paths, a read-only folder and an
 * injected file layer, and a last test races a writer against a reader.
 */
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Foundation/KeyedJSON.hpp"
#include "TokvaneCore/Snapshot/SnapshotStore.hpp"
#include "tests/support/UnprivilegedUser.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Sets (or, with none, unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is saved first so the destructor can put back exactly what was there, including
  // its absence. It is copied into a std::string because the pointer getenv returns need not
  // survive the setenv that follows.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // Undoes the constructor: restores the saved value, or unsets the variable when none was saved.
  // Two ScopedEnv objects in one scope are undone in reverse order of construction, so each
  // variable ends as it began.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // Copying is deleted so a single saved value can never be restored twice by two objects.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Points at the caller's string, which must outlive this object; the string literals used in
  // this file always do.
  const char* name_;
  std::optional<std::string> old_;
};

// Collects bare file names in directory-iterator order, which is unspecified; the tests only
// compare against zero or one name, so order never matters. Throws if the folder does not exist.
std::vector<std::string> entriesOf(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// Differs from the placeholder in three ways: it is 60 seconds later, has one provider fewer and a
// different cost for today. A read can therefore tell which of the two was written.
Snapshot otherSnapshot() {
  Snapshot snapshot = Snapshot::placeholder();
  snapshot.generatedAt = snapshot.generatedAt + 60;
  snapshot.providers.pop_back();
  snapshot.costTodayUSD = 1;
  return snapshot;
}

// The cases set the rules. An absolute XDG_DATA_HOME is used as is, and HOME is not needed then. A
// relative or empty one falls back to HOME plus .local/share. That HOME must itself be absolute
// and non-empty, otherwise there is no container.
TEST(SnapshotStore, AppGroupContainerFollowsTheDataHome) {
  EXPECT_EQ(SnapshotStore::appGroup, "K7QX4TLM2B.app.tokvane");
  struct Case {
    const char* name;
    std::optional<std::string> xdgDataHome;
    std::optional<std::string> home;
    std::optional<fs::path> expected;
  };
  const std::vector<Case> cases = {
      {"XDG_DATA_HOME when absolute", "/data/xdg", "/home/u", fs::path("/data/xdg/K7QX4TLM2B.app.tokvane")},
      {"relative XDG_DATA_HOME falls back to HOME", "rel/xdg", "/home/u",
       fs::path("/home/u/.local/share/K7QX4TLM2B.app.tokvane")},
      {"empty XDG_DATA_HOME", "", "/home/u", fs::path("/home/u/.local/share/K7QX4TLM2B.app.tokvane")},
      {"no XDG_DATA_HOME", std::nullopt, "/home/u", fs::path("/home/u/.local/share/K7QX4TLM2B.app.tokvane")},
      {"XDG_DATA_HOME without HOME", "/data/xdg", std::nullopt, fs::path("/data/xdg/K7QX4TLM2B.app.tokvane")},
      {"relative HOME", std::nullopt, "home/u", std::nullopt},
      {"empty HOME", "relative", "", std::nullopt},
      {"neither", std::nullopt, std::nullopt, std::nullopt},
  };
  // Both variables are reset at the start of each iteration and restored at its end, so no case
  // leaks into the next. The static lookup and a default-constructed store must agree.
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdgDataHome);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(SnapshotStore::appGroupContainer(), c.expected) << c.name;
    EXPECT_EQ(SnapshotStore().directory(), c.expected) << c.name;
  }
}

TEST(SnapshotStore, WritesCompactTextAndReadsItBack) {
  TempDir temp;
  const SnapshotStore store(temp.path());
  EXPECT_EQ(store.read(), std::nullopt) << "nothing written yet";

  // The file holds byte for byte the text encoded() returns, and reading parses it back to an
  // equal value.
  store.write(Snapshot::placeholder());
  EXPECT_EQ(readFile(temp / "snapshot.json"), Snapshot::placeholder().encoded());
  EXPECT_EQ(store.read(), Snapshot::placeholder());

  // A second write replaces the first rather than appending to it.
  store.write(otherSnapshot());
  EXPECT_EQ(store.read(), otherSnapshot());
  EXPECT_EQ(entriesOf(temp.path()), std::vector<std::string>{"snapshot.json"}) << "no temporary file is left";
  // Masking with 0777 drops the file-type bits, leaving the permission triples; 0600 is read and
  // write for the owner only.
  struct stat info {};
  ASSERT_EQ(stat((temp / "snapshot.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the user's alone";
}

TEST(SnapshotStore, CreatesAMissingDirectoryFirst) {
  TempDir temp;
  const fs::path folder = temp / "share" / "K7QX4TLM2B.app.tokvane";
  // The store creates both missing levels, share and the folder under it, before writing the file.
  SnapshotStore(folder).write(Snapshot::placeholder());
  EXPECT_TRUE(fs::is_regular_file(folder / "snapshot.json"));
  EXPECT_EQ(SnapshotStore(folder).read(), Snapshot::placeholder());
}

TEST(SnapshotStore, WithoutAContainerWritingThrowsAndCreatesNothing) {
  TempDir temp;
  // With XDG_DATA_HOME unset and HOME empty there is no container, as in the last cases of the
  // lookup test.
  ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  ScopedEnv home("HOME", "");
  const std::string cwd = fs::current_path().string();
  fs::current_path(temp.path());  // a relative path would land here
  const SnapshotStore store;
  EXPECT_FALSE(store.directory().has_value());
  try {
    store.write(Snapshot::placeholder());
    ADD_FAILURE() << "expected noContainer";
  } catch (const SnapshotStore::StoreError& error) {
    // StoreError compares equal by its code, so both checks describe the same error.
    EXPECT_EQ(error, SnapshotStore::StoreError(SnapshotStore::StoreError::Code::noContainer));
    EXPECT_EQ(error.code(), SnapshotStore::StoreError::Code::noContainer);
  }
  // Reading without a container gives no snapshot rather than throwing.
  EXPECT_EQ(store.read(), std::nullopt);
  fs::current_path(cwd);
  // Checked after the working directory is restored; the temp path is absolute, so the listing
  // still finds the right folder.
  EXPECT_TRUE(entriesOf(temp.path()).empty());

  // An explicit nullopt directory behaves the same as a missing container.
  EXPECT_THROW(SnapshotStore(std::nullopt).write(Snapshot::placeholder()), SnapshotStore::StoreError);
}

TEST(SnapshotStore, AFailedWriteLeavesTheOldFile) {
  TempDir temp;
  const SnapshotStore store(temp.path());
  store.write(Snapshot::placeholder());
  const std::string before = readFile(temp / "snapshot.json");

  Snapshot bad = otherSnapshot();
  // A NaN cost makes encoding throw EncodingError, and this happens before the file is touched, so
  // the old text and the single entry remain.
  bad.cost30dUSD = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(store.write(bad), EncodingError);
  EXPECT_EQ(readFile(temp / "snapshot.json"), before);
  EXPECT_EQ(entriesOf(temp.path()), std::vector<std::string>{"snapshot.json"});

  // The directory's place is taken by a file: the file system's error.
  writeFile(temp / "blocked", "not a folder");
  // A regular file in the folder's place, or above it, makes directory creation fail with
  // std::system_error rather than StoreError. The blocking file itself is left unchanged.
  EXPECT_THROW(SnapshotStore(temp / "blocked").write(Snapshot::placeholder()), std::system_error);
  EXPECT_THROW(SnapshotStore(temp / "blocked" / "below").write(Snapshot::placeholder()), std::system_error);
  EXPECT_EQ(readFile(temp / "blocked"), "not a folder");
}

TEST(SnapshotStore, AWriteIntoAReadOnlyFolderFailsAndKeepsTheOldFile) {
  TempDir temp;
  const SnapshotStore store(temp.path());
  store.write(Snapshot::placeholder());
  // Owner read and execute only, so no new entry can be created in the folder.
  fs::permissions(temp.path(), fs::perms::owner_read | fs::perms::owner_exec);
  // Runs as an unprivileged user because a privileged process would bypass the folder's
  // permissions and the write would succeed.
  testing::asUnprivilegedUser([&] { EXPECT_THROW(store.write(otherSnapshot()), std::system_error); });
  // Write permission is restored before reading and before TempDir removes the folder.
  fs::permissions(temp.path(), fs::perms::owner_all);
  EXPECT_EQ(store.read(), Snapshot::placeholder());
  EXPECT_EQ(entriesOf(temp.path()), std::vector<std::string>{"snapshot.json"});
}

TEST(SnapshotStore, ADamagedFileReadsAsNoSnapshot) {
  const std::string good = Snapshot::placeholder().encoded();
  JSON withoutApproximate = Snapshot::placeholder().toJSON();
  // Index 2 exists because the placeholder holds three providers; dropping a required key from the
  // last one must make the whole file unreadable.
  withoutApproximate["providers"][2].erase("approximate");
  JSON withExtra = Snapshot::placeholder().toJSON();
  withExtra["theme"] = "dark";
  withExtra["providers"][0]["badge"] = 3;

  struct Case {
    const char* name;
    std::string content;
    bool readable;
  };
  // The readable cases show that decoding ignores unknown keys at any depth and accepts whitespace
  // around the text. The size bound is inclusive: padding to (1 << 20) bytes, 1,048,576 in total,
  // is read, and one byte more is refused.
  const std::vector<Case> cases = {
      {"the written text", good, true},
      {"an unknown key", withExtra.dump(), true},
      {"pretty printed with a newline", Snapshot::placeholder().toJSON().dump(2) + "\n", true},
      {"truncated", good.substr(0, good.size() / 2), false},
      {"one byte short", good.substr(0, good.size() - 1), false},
      {"no approximate in a provider", withoutApproximate.dump(), false},
      {"empty", "", false},
      {"not JSON", "snapshot", false},
      {"binary", std::string("\0\xff\xfe{", 4), false},
      {"a JSON array", "[]", false},
      {"trailing garbage", good + "}", false},
      {"just over 1 MiB", good + std::string((1 << 20) - good.size() + 1, ' '), false},
      {"exactly 1 MiB", good + std::string((1 << 20) - good.size(), ' '), true},
  };
  for (const auto& c : cases) {
    TempDir temp;
    writeFile(temp / "snapshot.json", c.content);
    const auto read = SnapshotStore(temp.path()).read();
    if (c.readable) {
      EXPECT_EQ(read, Snapshot::placeholder()) << c.name;
    } else {
      EXPECT_EQ(read, std::nullopt) << c.name;
    }
  }
}

TEST(SnapshotStore, OnlyARegularFileIsRead) {
  TempDir temp;
  // A missing folder reads as no snapshot, not as an error.
  EXPECT_EQ(SnapshotStore(temp / "absent").read(), std::nullopt) << "a folder that does not exist";

  fs::create_directory(temp / "folder");
  fs::create_directory(temp / "folder" / "snapshot.json");
  EXPECT_EQ(SnapshotStore(temp / "folder").read(), std::nullopt);

  fs::create_directory(temp / "fifo");
  // A FIFO named snapshot.json must be refused without opening it for reading, which would wait
  // for a writer.
  ASSERT_EQ(mkfifo((temp / "fifo" / "snapshot.json").c_str(), 0600), 0);
  EXPECT_EQ(SnapshotStore(temp / "fifo").read(), std::nullopt) << "and does not block";

  // A link to a good file is followed; a dangling one is no snapshot.
  SnapshotStore(temp / "real").write(Snapshot::placeholder());
  fs::create_directory(temp / "linked");
  // The link sits in its own folder so the store under test sees only the link, and the target's
  // contents come from a real write.
  fs::create_symlink(temp / "real" / "snapshot.json", temp / "linked" / "snapshot.json");
  EXPECT_EQ(SnapshotStore(temp / "linked").read(), Snapshot::placeholder());
  fs::create_directory(temp / "dangling");
  fs::create_symlink(temp / "nowhere", temp / "dangling" / "snapshot.json");
  EXPECT_EQ(SnapshotStore(temp / "dangling").read(), std::nullopt);
}

// readResult splits "no snapshot" into cases. Missing covers no file, no folder or a dangling
// link. Unreadable covers something present that is not a valid snapshot, including an oversized
// file and a directory. noContainer means there is no folder at all. A snapshot is carried only in
// the snapshot state.
TEST(SnapshotStore, ReadTellsAMissingFileFromOneThatIsNoSnapshot) {
  using State = SnapshotStore::ReadState;
  const std::string good = Snapshot::placeholder().encoded();
  struct Case {
    const char* name;
    void (*layOut)(const fs::path& folder, const std::string& good);
    State state;
  };
  const std::vector<Case> cases = {
      {"a snapshot", [](const fs::path& f, const std::string& g) { writeFile(f / "snapshot.json", g); },
       State::snapshot},
      {"no file", [](const fs::path&, const std::string&) {}, State::missing},
      {"no folder", [](const fs::path& f, const std::string&) { fs::remove(f); }, State::missing},
      {"a dangling link",
       [](const fs::path& f, const std::string&) { fs::create_symlink(f / "nowhere", f / "snapshot.json"); },
       State::missing},
      {"damaged", [](const fs::path& f, const std::string& g) { writeFile(f / "snapshot.json", g.substr(1)); },
       State::unreadable},
      {"empty", [](const fs::path& f, const std::string&) { writeFile(f / "snapshot.json", ""); }, State::unreadable},
      {"wrongly typed",
       [](const fs::path& f, const std::string&) { writeFile(f / "snapshot.json", R"({"generatedAt":7})"); },
       State::unreadable},
      {"oversized",
       [](const fs::path& f, const std::string& g) {
         // Appending maxFileSize spaces pushes the file past the limit whatever the encoded length
         // is.
         writeFile(f / "snapshot.json", g + std::string(SnapshotStore::maxFileSize, ' '));
       },
       State::unreadable},
      {"a folder", [](const fs::path& f, const std::string&) { fs::create_directory(f / "snapshot.json"); },
       State::unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    // Each case lays out its files in a fresh TempDir; the no folder case removes the folder
    // itself.
    c.layOut(temp.path(), good);
    const SnapshotStore::ReadResult result = SnapshotStore(temp.path()).readResult();
    EXPECT_EQ(result.state, c.state);
    EXPECT_EQ(result.snapshot.has_value(), c.state == State::snapshot);
  }
  EXPECT_EQ(SnapshotStore(std::nullopt).readResult().state, State::noContainer);
}

TEST(SnapshotStore, AFailingFileLayerLeavesTheOldFile) {
  TempDir temp;
  bool full = false;
  // The second constructor argument replaces the file layer with a function taking a path and the
  // bytes. Throwing ENOSPC while full is set stands in for a full disk.
  const SnapshotStore store(temp.path(), [&full](const fs::path& path, std::string_view bytes) {
    if (full) throw std::system_error(ENOSPC, std::generic_category(), "write " + path.string());
    writeFile(path, std::string(bytes));
  });
  store.write(Snapshot::placeholder());
  full = true;
  EXPECT_THROW(store.write(otherSnapshot()), std::system_error);
  // The failed write leaves the earlier snapshot readable.
  EXPECT_EQ(store.read(), Snapshot::placeholder());
  full = false;
  // The store keeps no broken state after a failure: the next write succeeds.
  store.write(otherSnapshot());
  EXPECT_EQ(store.read(), otherSnapshot());
}

TEST(SnapshotStore, UnreadableFileIsNoSnapshot) {
  TempDir temp;
  SnapshotStore(temp.path()).write(Snapshot::placeholder());
  // No permissions at all on the file, for anyone.
  fs::permissions(temp / "snapshot.json", fs::perms::none);
  // Only the file's own permissions refuse the read: its folders stay open.
  for (fs::path folder = temp.path(); folder != folder.root_path(); folder = folder.parent_path()) {
    // Adds execute for others on every ancestor up to the root, so the unprivileged user can reach
    // the file; the loop stops when parent_path reaches the root path.
    fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
  }
  // Run unprivileged, since a privileged process would read the file regardless of its
  // permissions.
  testing::asUnprivilegedUser([&] { EXPECT_EQ(SnapshotStore(temp.path()).read(), std::nullopt); });
  // Readable again, it is the snapshot it was.
  fs::permissions(temp / "snapshot.json", fs::perms::owner_read | fs::perms::owner_write);
  // A refused read does not change or remove the file.
  EXPECT_EQ(SnapshotStore(temp.path()).read(), Snapshot::placeholder());
}

// The reader must only ever see a whole snapshot, one of the two values, and never a missing or
// partial file. That holds only if each write replaces the file in one step rather than rewriting
// it in place.
TEST(SnapshotStore, AReaderSeesTheOldOrTheNewSnapshotNeverAPart) {
  TempDir temp;
  const SnapshotStore store(temp.path());
  const Snapshot a = Snapshot::placeholder();
  const Snapshot b = otherSnapshot();
  store.write(a);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // Sixty writes alternating between the two values, starting with b since i = 0 is even.
    for (int i = 0; i < 60; ++i) store.write(i % 2 ? a : b);
    done = true;
  });
  int reads = 0;
  // The reads == 0 term guarantees at least one read even when the writer finishes before the loop
  // starts.
  while (!done || reads == 0) {
    const auto read = store.read();
    ++reads;
    if (!read) {
      ADD_FAILURE() << "no snapshot at read " << reads;
      // Stops at the first missing snapshot so one fault does not flood the output.
      break;
    }
    EXPECT_TRUE(*read == a || *read == b);
  }
  writer.join();
}

}  // namespace
}  // namespace tokvane
