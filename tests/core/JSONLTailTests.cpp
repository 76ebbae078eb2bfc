/*
 * Tests JSONLTail::read and the reusable JSONLTail::Reader, which read a file onward from a
 * FileCursor in bounded chunks and return the complete lines found, the next cursor, any over-long
 * lines skipped, a reset flag and an end-of-file flag. The cursor holds path, inode, offset and a
 * context map, in which the reader stores a fingerprint of the bytes just before the offset under
 * fingerprintKey. A cursor whose inode, offset or fingerprint no longer fits the file makes the
 * next read start over from byte 0 with a fresh context. Callers pass each result's cursor back in
 * until atEOF. The Reader returns a result that refers into its own reused buffer and can charge
 * that buffer to a shared ByteBudget.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "TokvaneCore/Logs/JSONLTail.hpp"
#include "TokvaneCore/Parsers/LogJSON.hpp"
#include "tests/support/UnprivilegedUser.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// Each test gets a fresh temporary directory; log() names a file inside it, "session.jsonl" by
// default.
class JSONLTailTest : public ::testing::Test {
 protected:
  fs::path log(std::string_view name = "session.jsonl") const { return dir_ / name; }

  // The inode is read directly through stat so it can be compared with the inode the cursor
  // recorded.
  static uint64_t inodeOf(const fs::path& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) throw std::runtime_error("stat failed");
    return status.st_ino;
  }

  // Reads from `cursor` until the end of the file, collecting every line.
  static JSONLTail::Result readToEnd(const fs::path& path, std::optional<FileCursor> cursor, int64_t maxBytes,
                                     int64_t lineCap = JSONLTail::defaultLineCap) {
    // Lines and skipped entries are gathered across calls, reset is set if any call reset, and the
    // cursor is the last call's; the limit of 10000 calls stops a read that never reports end of
    // file from hanging the test.
    JSONLTail::Result all;
    for (int call = 0; call < 10000; ++call) {
      auto result = JSONLTail::read(path, cursor, maxBytes, lineCap);
      all.lines.insert(all.lines.end(), result.lines.begin(), result.lines.end());
      all.skipped.insert(all.skipped.end(), result.skipped.begin(), result.skipped.end());
      all.reset = all.reset || result.reset;
      all.cursor = result.cursor;
      cursor = result.cursor;
      if (result.atEOF) {
        all.atEOF = true;
        return all;
      }
    }
    ADD_FAILURE() << "no end of file after 10000 reads";
    return all;
  }

  testing::TempDir dir_;
};

TEST_F(JSONLTailTest, SplitsLinesAndDropsOneTrailingCarriageReturn) {
  struct Case {
    const char* name;
    std::string content;
    Lines lines;
    int64_t offset;
  };
  // The offset always lands just past the last line feed, so unfinished trailing bytes are not
  // consumed; empty lines are dropped, and only one CR before the LF is removed, e.g. "a\n\r\nb\n"
  // gives "a" and "b" with offset 6, the CR-only line becoming empty and being dropped.
  const Case cases[] = {
      {"empty file", "", {}, 0},
      {"LF", "a\nbc\n", {"a", "bc"}, 5},
      {"CRLF", "a\r\nbc\r\n", {"a", "bc"}, 7},
      {"mixed endings", "a\r\nb\nc\r\n", {"a", "b", "c"}, 8},
      {"line of only CR", "a\n\r\nb\n", {"a", "b"}, 6},
      {"double CR keeps one", "a\r\r\n", {"a\r"}, 4},
      {"CR inside a line stays", "a\rb\n", {"a\rb"}, 4},
      {"runs of LF", "\n\n\na\n\n\nb\n\n", {"a", "b"}, 10},
      {"unfinished last line", "a\nbc", {"a"}, 2},
      {"only an unfinished line", "abc", {}, 0},
      {"lone CR without LF", "\r", {}, 0},
      {"NUL bytes are kept", std::string("a\0b\n", 4), {std::string("a\0b", 3)}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::writeFile(log(), c.content);
    const auto result = JSONLTail::read(log(), std::nullopt, 1024);
    EXPECT_EQ(result.lines, c.lines);
    EXPECT_EQ(result.cursor.offset, c.offset);
    EXPECT_EQ(result.cursor.path, log().string());
    EXPECT_EQ(result.cursor.inode, inodeOf(log()));
    // Nothing but the fingerprint of the bytes before the offset, once it moved.
    EXPECT_EQ(result.cursor.context.size(), c.offset > 0 ? 1u : 0u);
    EXPECT_EQ(result.cursor.context.count(JSONLTail::fingerprintKey), c.offset > 0 ? 1u : 0u);
    EXPECT_FALSE(result.reset);
    EXPECT_TRUE(result.atEOF);
    EXPECT_THAT(result.skipped, IsEmpty());
  }
}

// Whatever the chunk size, reading to the end yields the same lines and
// stops at the same offset, through the copying call and a reused reader.
TEST_F(JSONLTailTest, EveryChunkSizeYieldsTheSameLines) {
  // The 37 x's with "\r\r\n" take 40 bytes, so chunk sizes of 38 and 39 are too small to hold that
  // line and the chunk must grow to reach its line feed.
  const std::string content = "{\"a\":1}\r\n\n\nbb\n" + std::string(37, 'x') + "\r\r\nc\nunfinished";
  const Lines expected = {"{\"a\":1}", "bb", std::string(37, 'x') + "\r", "c"};
  const auto expectedOffset = static_cast<int64_t>(content.size() - std::string_view("unfinished").size());
  testing::writeFile(log(), content);
  // One Reader is reused for every chunk size, so no state may carry over from one pass to the
  // next.
  JSONLTail::Reader reader;
  for (const int64_t maxBytes : {1, 2, 3, 5, 8, 13, 38, 39, 64, 4096}) {
    SCOPED_TRACE(maxBytes);
    const auto copied = readToEnd(log(), std::nullopt, maxBytes);
    EXPECT_EQ(copied.lines, expected);
    EXPECT_EQ(copied.cursor.offset, expectedOffset);

    Lines viewed;
    std::optional<FileCursor> cursor;
    for (int call = 0; call < 1000; ++call) {
      // The result refers into the reader and is overwritten by its next read, so its lines are
      // copied into strings at once.
      const auto& chunk = reader.read(log(), cursor, maxBytes);
      viewed.insert(viewed.end(), chunk.lines.begin(), chunk.lines.end());
      cursor = chunk.cursor;
      if (chunk.atEOF) break;
    }
    EXPECT_EQ(viewed, expected);
    EXPECT_EQ(cursor->offset, expectedOffset);
  }
}

TEST_F(JSONLTailTest, ChunkSmallerThanTheFirstLineGrowsUntilALineFeedFits) {
  // 4 bytes hold no line feed; the doubled chunk of 8 holds two lines.
  testing::writeFile(log(), "abcde\nf\nghijklmnop\nqrstu\n");
  const auto first = JSONLTail::read(log(), std::nullopt, 4);
  EXPECT_THAT(first.lines, ElementsAre("abcde", "f"));
  EXPECT_EQ(first.cursor.offset, 8);
  EXPECT_FALSE(first.atEOF);

  // From offset 8, chunks of 4 and 8 hold no line feed; the chunk of 16 covers bytes 8 to 23 and
  // holds "ghijklmnop\n", so the offset becomes 8 + 11 = 19.
  const auto second = JSONLTail::read(log(), first.cursor, 4);
  EXPECT_THAT(second.lines, ElementsAre("ghijklmnop"));
  EXPECT_EQ(second.cursor.offset, 19);
  EXPECT_FALSE(second.atEOF);  // the grown chunk of 16 came back full

  // From 19, 4 bytes hold no line feed; the chunk of 8 returns only the 6 bytes left, and that
  // short read is what reports end of file at 25.
  const auto third = JSONLTail::read(log(), second.cursor, 4);
  EXPECT_THAT(third.lines, ElementsAre("qrstu"));
  EXPECT_EQ(third.cursor.offset, 25);
  EXPECT_TRUE(third.atEOF);
}

// End of file is reported only after a short read: a chunk that exactly fills the file counts as
// full, and only the next read, which returns no bytes, sets atEOF and leaves the cursor
// unchanged.
TEST_F(JSONLTailTest, ChunkEndingExactlyAtTheEndOfTheFileIsNotShort) {
  testing::writeFile(log(), "ab\ncd\n");
  const auto first = JSONLTail::read(log(), std::nullopt, 6);
  EXPECT_THAT(first.lines, ElementsAre("ab", "cd"));
  EXPECT_EQ(first.cursor.offset, 6);
  EXPECT_FALSE(first.atEOF);

  const auto second = JSONLTail::read(log(), first.cursor, 6);
  EXPECT_THAT(second.lines, IsEmpty());
  EXPECT_EQ(second.cursor, first.cursor);
  EXPECT_FALSE(second.reset);
  EXPECT_TRUE(second.atEOF);
}

// The first read stops at offset 2, before the unfinished "bc"; once "d\r\n" is appended, the line
// "bcd" is read from bytes that lie on both sides of that earlier end.
TEST_F(JSONLTailTest, ContinuesFromAFittingCursorAndKeepsItsPathAndContext) {
  testing::writeFile(log(), "a\nbc");
  const auto first = JSONLTail::read(log(), std::nullopt, 1024);
  EXPECT_THAT(first.lines, ElementsAre("a"));

  // The stored cursor's own path and context travel on unchanged.
  FileCursor stored = first.cursor;
  stored.path = "/elsewhere/alias.jsonl";
  stored.context = {{"provider", "codex"}, {"session", "s-1"}};

  testing::appendFile(log(), "d\r\n");
  const auto second = JSONLTail::read(log(), stored, 1024);
  EXPECT_THAT(second.lines, ElementsAre("bcd"));
  EXPECT_FALSE(second.reset);
  EXPECT_TRUE(second.atEOF);
  EXPECT_EQ(second.cursor.path, stored.path);
  auto expected = stored.context;
  // The new fingerprint covers the bytes before the new offset 7, which here is the whole file.
  expected[JSONLTail::fingerprintKey] = *JSONLTail::fingerprint("a\nbcd\r\n", 7);
  EXPECT_EQ(second.cursor.context, expected);
  EXPECT_EQ(second.cursor.offset, 7);

  // An offset equal to the size is continued from and yields nothing.
  const auto third = JSONLTail::read(log(), second.cursor, 1024);
  EXPECT_THAT(third.lines, IsEmpty());
  EXPECT_FALSE(third.reset);
  EXPECT_TRUE(third.atEOF);
  EXPECT_EQ(third.cursor, second.cursor);
}

// A file can be made again under the same inode (ext4 hands a freed one
// out again), or truncated and rewritten longer (an editor's save): the
// bytes before the stored offset then differ from those that were read, and
// the file is read again from its start.
TEST_F(JSONLTailTest, AFileRewrittenUnderTheSameInodeStartsOver) {
  struct Case {
    const char* name;
    std::string first;
    std::string rewritten;
    bool startsOver;
    Lines lines;
  };
  const std::string longLine(400, 'x');
  // After "aaaa\n" the offset is 5. With the 406-byte first version, the fingerprint covers only
  // the last 256 bytes before the offset, bytes 150 to 405: "HEAD" at bytes 0 to 3 lies outside it
  // and goes unnoticed, while the "y" at byte 404 lies inside it and forces a start over.
  const Case cases[] = {
      {"other bytes before the offset", "aaaa\n", "bbbb\ncc\n", true, {"bbbb", "cc"}},
      {"the same bytes before the offset, more after", "aaaa\n", "aaaa\ncc\n", false, {"cc"}},
      {"a change far before the offset", "head\n" + longLine + "\n", "HEAD\n" + longLine + "\nmore\n", false, {"more"}},
      {"a change inside the fingerprint",
       "head\n" + longLine + "\n",
       "head\n" + longLine.substr(1) + "y\nmore\n",
       true,
       {"head", longLine.substr(1) + "y", "more"}},
      {"rewritten as it was, longer", "one\ntwo\n", "one\ntwo\nthree\n", false, {"three"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::writeFile(log(), c.first);
    const auto first = JSONLTail::read(log(), std::nullopt, 1024);
    testing::writeFile(log(), c.rewritten);  // truncates and rewrites the same inode
    ASSERT_EQ(inodeOf(log()), first.cursor.inode);
    auto stored = first.cursor;
    // The extra context key survives only when reading continues; a start over rebuilds the
    // context with just the fingerprint.
    stored.context["provider"] = "claude";
    const auto second = JSONLTail::read(log(), stored, 1024);
    EXPECT_EQ(second.reset, c.startsOver);
    EXPECT_EQ(second.lines, c.lines);
    EXPECT_EQ(second.cursor.offset, static_cast<int64_t>(c.rewritten.size()));
    EXPECT_EQ(second.cursor.context.count("provider"), c.startsOver ? 0u : 1u);
    // Whether or not it started over, each read ends with a fingerprint of the rewritten file's
    // bytes up to its size.
    EXPECT_EQ(second.cursor.context.at(JSONLTail::fingerprintKey),
              *JSONLTail::fingerprint(c.rewritten, static_cast<int64_t>(c.rewritten.size())));
  }
}

TEST_F(JSONLTailTest, ACursorWithoutOrWithAnUnreadableFingerprintIsTrustedAsBefore) {
  // A missing entry, unparsable text, a count larger than the bytes before the offset, and non-hex
  // digits are all ignored, and the cursor is then trusted on inode and offset alone, so reading
  // goes on from offset 5 and gives only "cc"; only the well-formed mismatch resets.
  for (const char* stored : {"", "garbage", "999:0000000000000000", "5:zz", "5:0000000000000000"}) {
    SCOPED_TRACE(stored);
    testing::writeFile(log(), "aaaa\n");
    auto cursor = JSONLTail::read(log(), std::nullopt, 1024).cursor;
    testing::writeFile(log(), "bbbb\ncc\n");
    // The empty entry stands for a cursor without any fingerprint, so the key is erased rather
    // than set.
    if (*stored) {
      cursor.context[JSONLTail::fingerprintKey] = stored;
    } else {
      cursor.context.erase(JSONLTail::fingerprintKey);
    }
    const auto result = JSONLTail::read(log(), cursor, 1024);
    // "5:" and 16 hex digits is a well-formed fingerprint that does not match.
    const bool wellFormed = std::string_view(stored) == "5:0000000000000000";
    EXPECT_EQ(result.reset, wellFormed);
    EXPECT_EQ(result.lines, (wellFormed ? Lines{"bbbb", "cc"} : Lines{"cc"}));
    // The offset it moved to carries a fingerprint of its own.
    EXPECT_EQ(result.cursor.context.at(JSONLTail::fingerprintKey), *JSONLTail::fingerprint("bbbb\ncc\n", 8));

    // At the end of the file, a read that consumes nothing hands such a
    // cursor back as it came, the stored text included.
    if (!wellFormed) {
      auto atEnd = result.cursor;
      if (*stored) {
        atEnd.context[JSONLTail::fingerprintKey] = stored;
      } else {
        atEnd.context.erase(JSONLTail::fingerprintKey);
      }
      // The appended bytes have no line feed, so the read has data past the offset but no complete
      // line and consumes nothing.
      testing::appendFile(log(), "unfinished");
      const auto idle = JSONLTail::read(log(), atEnd, 1024);
      EXPECT_THAT(idle.lines, IsEmpty());
      EXPECT_FALSE(idle.reset);
      EXPECT_EQ(idle.cursor, atEnd);
    }
  }
}

TEST_F(JSONLTailTest, TheFingerprintCoversTheLastBytesBeforeTheOffset) {
  // The second argument is the offset: the fingerprint covers the last min(offset, 256) bytes of
  // the data given, which must hold at least that many, and reads as the count, a colon and 16 hex
  // digits.
  EXPECT_EQ(JSONLTail::fingerprint("", 0), std::nullopt);
  EXPECT_EQ(JSONLTail::fingerprint("ab", 5), std::nullopt) << "fewer bytes than it covers";
  EXPECT_EQ(JSONLTail::fingerprint("zzab\n", 3), JSONLTail::fingerprint("ab\n", 3));
  const std::string many(1000, 'q');
  // Both inputs end in at least 256 q's, so the covered bytes and the fingerprints are the same.
  EXPECT_EQ(JSONLTail::fingerprint("x" + many, 5000), JSONLTail::fingerprint(many, 5000));
  EXPECT_EQ(JSONLTail::fingerprint(many, 5000)->rfind("256:", 0), 0u);
  EXPECT_EQ(JSONLTail::fingerprint(many, 5000)->size(), 4u + 16u);
  EXPECT_NE(JSONLTail::fingerprint("ab\n", 3), JSONLTail::fingerprint("ac\n", 3));
  // Skipped over-long lines and every chunk size leave the fingerprint a
  // single read of the whole file leaves.
  testing::writeFile(log(), "one\n" + many + "\ntwo\n");
  const auto whole = JSONLTail::read(log(), std::nullopt, 4096);
  for (const int64_t maxBytes : {1, 7, 64, 300}) {
    SCOPED_TRACE(maxBytes);
    // With a line cap of 100 the chunked reads skip the 1000-byte line that the single read keeps,
    // yet the fingerprint comes out equal because it is taken over file bytes, not over the lines
    // returned.
    const auto chunked = readToEnd(log(), std::nullopt, maxBytes, 100);
    EXPECT_EQ(chunked.cursor.offset, whole.cursor.offset);
    EXPECT_EQ(chunked.cursor.context, whole.cursor.context);
  }
  // fingerprintOfFile reads the bytes from the file itself; a different inode or a missing file
  // gives nullopt.
  EXPECT_EQ(JSONLTail::fingerprintOfFile(log(), whole.cursor.inode, whole.cursor.offset),
            whole.cursor.context.at(JSONLTail::fingerprintKey));
  EXPECT_EQ(JSONLTail::fingerprintOfFile(log(), whole.cursor.inode + 1, whole.cursor.offset), std::nullopt);
  EXPECT_EQ(JSONLTail::fingerprintOfFile(dir_ / "gone.jsonl", 1, 4), std::nullopt);
}

TEST_F(JSONLTailTest, CursorThatNoLongerFitsStartsOverWithAnEmptyContext) {
  struct Case {
    const char* name;
    // Changes the file and/or the stored cursor after a first full read.
    std::function<void(const fs::path&, FileCursor&)> change;
  };
  // Each change makes the stored cursor fail a different check: a new inode, a size below the
  // offset, an inode mismatch, negative offsets, or an offset past the end.
  const Case cases[] = {
      {"replaced by rename (new inode)",
       [](const fs::path& path, FileCursor&) {
         const fs::path replacement = path.string() + ".new";
         testing::writeFile(replacement, "one\ntwo\nthree\n");
         // The rename puts a different file in place under the same name, with a new inode.
         fs::rename(replacement, path);
       }},
      {"truncated below the offset",
       [](const fs::path& path, FileCursor&) { testing::writeFile(path, "one\ntwo\nthree\n"); }},
      {"stored inode differs", [](const fs::path&, FileCursor& cursor) { cursor.inode += 1; }},
      {"negative offset", [](const fs::path&, FileCursor& cursor) { cursor.offset = -1; }},
      {"most negative offset",
       [](const fs::path&, FileCursor& cursor) { cursor.offset = std::numeric_limits<int64_t>::min(); }},
      {"offset beyond the size", [](const fs::path&, FileCursor& cursor) { cursor.offset += 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = "one\ntwo\nthree\nfour and more text\n";
    testing::writeFile(log(), original);
    auto stored = JSONLTail::read(log(), std::nullopt, 1024).cursor;
    stored.path = "/old/path.jsonl";
    stored.context = {{"provider", "claude"}};
    c.change(log(), stored);

    const auto result = JSONLTail::read(log(), stored, 1024);
    EXPECT_TRUE(result.reset);
    ASSERT_FALSE(result.lines.empty());
    EXPECT_EQ(result.lines.front(), "one");
    // After a start over the lines must equal a fresh read's, the path becomes the one actually
    // read, and the offset reaches the file's size.
    EXPECT_EQ(result.lines, JSONLTail::read(log(), std::nullopt, 1024).lines);
    EXPECT_EQ(result.cursor.path, log().string());
    EXPECT_EQ(result.cursor.inode, inodeOf(log()));
    EXPECT_EQ(result.cursor.context.size(), 1u) << "only the new fingerprint";
    EXPECT_EQ(result.cursor.offset, static_cast<int64_t>(fs::file_size(log())));
  }
}

TEST_F(JSONLTailTest, FailuresThrowTheSystemError) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path&)> make;
    int code;
    std::string what;
  };
  // Each failure is a std::system_error whose message is the failing step, a colon and the
  // system's text for the code; a directory opens, and only the read fails, with EISDIR.
  const Case cases[] = {
      {"missing file", [](const fs::path& dir) { return dir / "gone.jsonl"; }, ENOENT,
       "open: No such file or directory"},
      {"vanished file",
       [](const fs::path& dir) {
         testing::writeFile(dir / "vanished.jsonl", "a\n");
         fs::remove(dir / "vanished.jsonl");
         return dir / "vanished.jsonl";
       },
       ENOENT, "open: No such file or directory"},
      {"directory",
       [](const fs::path& dir) {
         fs::create_directories(dir / "folder.jsonl");
         return dir / "folder.jsonl";
       },
       EISDIR, "read: Is a directory"},
      // A named pipe must not block the reader waiting for a writer.
      {"named pipe",
       [](const fs::path& dir) {
         auto path = dir / "pipe.jsonl";
         // mkfifo makes a named pipe with no writer, which read must report as ESPIPE rather than
         // waiting on.
         if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
         return path;
       },
       ESPIPE, "read: Illegal seek"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = c.make(dir_.path());
    try {
      (void)JSONLTail::read(path, std::nullopt, 1024);
      // Reached only if read returned instead of throwing.
      ADD_FAILURE() << "no error thrown";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), c.code);
      EXPECT_EQ(std::string(error.what()), c.what);
    }
  }
}

TEST_F(JSONLTailTest, UnreadableFileThrowsOnOpen) {
  testing::writeFile(log(), "a\n");
  // The file gets no permissions at all, and the read runs as an unprivileged user, since a
  // privileged one could read it regardless.
  fs::permissions(log(), fs::perms::none);
  // The folders stay open to everyone, so that only the file's own
  // permissions refuse the read.
  for (fs::path folder = log().parent_path(); folder != folder.root_path(); folder = folder.parent_path()) {
    // Execute permission for others is added, never removed, on each folder from the file's own up
    // to, but not including, the root.
    fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
  }
  testing::asUnprivilegedUser([&] {
    try {
      (void)JSONLTail::read(log(), std::nullopt, 1024);
      ADD_FAILURE() << "no error thrown";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), EACCES);
    }
  });
}

TEST_F(JSONLTailTest, MaxBytesBelowOneBehavesAsOne) {
  testing::writeFile(log(), "ab\ncd\n");
  // Traced with maxBytes 1: chunks of 1 ("a"), 2 ("ab") and 4 ("ab\nc") are tried, giving "ab" and
  // offset 3, and the full chunk of 4 leaves atEOF false.
  const auto one = JSONLTail::read(log(), std::nullopt, 1);
  EXPECT_THAT(one.lines, ElementsAre("ab"));  // chunks of 1, 2, 4 bytes
  EXPECT_EQ(one.cursor.offset, 3);
  EXPECT_FALSE(one.atEOF);
  // Zero, a negative value and the most negative int64 must each behave exactly like 1.
  for (const int64_t maxBytes : {int64_t{0}, int64_t{-7}, std::numeric_limits<int64_t>::min()}) {
    SCOPED_TRACE(maxBytes);
    const auto result = JSONLTail::read(log(), std::nullopt, maxBytes);
    EXPECT_EQ(result.lines, one.lines);
    EXPECT_EQ(result.cursor, one.cursor);
    EXPECT_EQ(result.atEOF, one.atEOF);
  }
}

TEST_F(JSONLTailTest, HugeMaxBytesDoesNotAllocateTheWholeChunk) {
  testing::writeFile(log(), "ab\ncd\n");
  JSONLTail::Reader reader;
  const auto& chunk = reader.read(log(), std::nullopt, std::numeric_limits<int64_t>::max());
  EXPECT_THAT(chunk.lines, ElementsAre("ab", "cd"));
  EXPECT_TRUE(chunk.atEOF);
  // The buffer stays under 1 MiB although maxBytes is the largest int64, so it is not sized from
  // maxBytes alone.
  EXPECT_LT(reader.buffer().size(), size_t{1} << 20);
}

// A line longer than the cap is passed over once its line feed is there; the
// lines around it are read as usual, and the reader never holds it whole.
TEST_F(JSONLTailTest, LineLongerThanTheCapIsSkippedOnceFinished) {
  constexpr int64_t cap = 8;
  struct Case {
    const char* name;
    std::string content;
    int64_t maxBytes;
    Lines lines;
    std::vector<JSONLTail::SkippedLine> skipped;
  };
  // SkippedLine holds the line's offset and its length without the LF but with any CR, so
  // "12345678\r" counts 9 bytes and exceeds the cap of 8; a line already held whole in the first
  // chunk is kept whatever its length.
  const Case cases[] = {
      {"line of exactly the cap is kept", "short\n12345678\nend\n", 2, {"short", "12345678", "end"}, {}},
      {"one byte over the cap is skipped", "short\n123456789\nend\n", 2, {"short", "end"}, {{6, 9}}},
      {"CR counts toward the length", "12345678\r\nend\n", 2, {"end"}, {{0, 9}}},
      {"much longer line", "a\n" + std::string(1000, 'x') + "\nb\n", 3, {"a", "b"}, {{2, 1000}}},
      {"two long lines in a row",
       std::string(20, 'x') + "\n" + std::string(30, 'y') + "\nz\n",
       1,
       {"z"},
       {{0, 20}, {21, 30}}},
      {"first chunk larger than the cap keeps its lines",
       std::string(20, 'x') + "\nz\n",
       64,
       {std::string(20, 'x'), "z"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::writeFile(log(), c.content);
    const auto result = readToEnd(log(), std::nullopt, c.maxBytes, cap);
    EXPECT_EQ(result.lines, c.lines);
    EXPECT_EQ(result.skipped, c.skipped);
    // Skipped lines are consumed too, so the offset always reaches the end.
    EXPECT_EQ(result.cursor.offset, static_cast<int64_t>(c.content.size()));
  }
}

TEST_F(JSONLTailTest, UnfinishedOverlongLineConsumesNothingUntilItsLineFeed) {
  constexpr int64_t cap = 16;
  testing::writeFile(log(), "first\n" + std::string(100, 'x'));
  JSONLTail::Reader reader;

  // The cap is 16, and the 100 x's after "first\n" have no line feed yet.
  const auto& start = reader.read(log(), std::nullopt, 4, cap);
  EXPECT_THAT(start.lines, ElementsAre("first"));
  const FileCursor afterFirst = start.cursor;

  for (int pass = 0; pass < 2; ++pass) {
    // Each repeated read finds only the unfinished long line, so it consumes nothing, skips
    // nothing, keeps the cursor and reports end of file.
    const auto& waiting = reader.read(log(), afterFirst, 4, cap);
    EXPECT_THAT(waiting.lines, IsEmpty());
    EXPECT_THAT(waiting.skipped, IsEmpty());
    EXPECT_EQ(waiting.cursor, afterFirst);
    EXPECT_TRUE(waiting.atEOF);
  }

  testing::appendFile(log(), std::string(50, 'x') + "\nnext\n");
  const auto& skipping = reader.read(log(), afterFirst, 4, cap);
  EXPECT_THAT(skipping.lines, IsEmpty());
  // With 150 x's and a line feed, the line at offset 6 is skipped whole; the new offset is 6 + 150
  // + 1 = 157, and "next\n" is still left, so end of file is not reached.
  EXPECT_THAT(skipping.skipped, ElementsAre(JSONLTail::SkippedLine{6, 150}));
  EXPECT_EQ(skipping.cursor.offset, 157);
  EXPECT_FALSE(skipping.atEOF);
  // Memory stays bounded by the cap, not by the line.
  EXPECT_LE(reader.buffer().size(), 2 * (cap + 1) + JSONLTail::padding);

  const auto& next = reader.read(log(), skipping.cursor, 4, cap);
  EXPECT_THAT(next.lines, ElementsAre("next"));
}

TEST_F(JSONLTailTest, ReaderBufferStaysBoundedOnALongLine) {
  constexpr int64_t cap = 1024;
  testing::writeFile(log(), std::string(1 << 20, 'x') + "\nok\n");
  JSONLTail::Reader reader;
  const auto& skipped = reader.read(log(), std::nullopt, 64, cap);
  // A 1 MiB line with a cap of 1024 and chunks of 64 is skipped within one call, while the buffer
  // stays within 2 × 1025 bytes plus the padding.
  EXPECT_THAT(skipped.skipped, ElementsAre(JSONLTail::SkippedLine{0, 1 << 20}));
  EXPECT_LE(reader.buffer().size(), 2 * (cap + 1) + JSONLTail::padding);
}

// A reader sharing a budget holds a long line's buffer only once the budget
// grants it, and gives the bytes back when it lets go of the buffer. One
// whose buffer cannot grow beside what others hold waits holding nothing,
// and reads what it had read again.
TEST_F(JSONLTailTest, ReaderChargesItsLargeBufferToItsBudget) {
  const std::string longLine = std::string(6 << 20, 'x');
  testing::writeFile(log(), "first\n" + longLine + "\nlast\n");
  // The line's buffer (a little over 6 MiB) fits the budget alone, but not
  // beside the 2 MiB another holder holds.
  ByteBudget budget(JSONLTail::Reader::charge(size_t{7} << 20));
  ByteShare other(&budget);
  ASSERT_TRUE(other.resize(size_t{2} << 20));

  JSONLTail::Reader reader(&budget);
  const auto& first = reader.read(log(), std::nullopt, 1 << 20);
  EXPECT_THAT(first.lines, ElementsAre("first"));
  EXPECT_EQ(budget.held(), size_t{2} << 20);  // a small buffer is the reader's own

  // The second read needs a buffer of over 6 MiB, which fits only once the other share drops to
  // zero, so that read can only finish after this thread releases its bytes.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    other.resize(0);
  });
  const auto& second = reader.read(log(), first.cursor, 1 << 20);
  releaser.join();
  ASSERT_EQ(second.lines.size(), 2u);
  EXPECT_EQ(second.lines[0], longLine);
  EXPECT_EQ(second.lines[1], "last");
  // Capacity excludes the padding; the budget holds exactly what charge gives for it, and its peak
  // never went past the total.
  const size_t capacity = reader.buffer().size() - JSONLTail::padding;
  EXPECT_GT(capacity, size_t{6} << 20);
  EXPECT_EQ(budget.held(), JSONLTail::Reader::charge(capacity));
  EXPECT_LE(budget.peak(), budget.total());

  // shrink frees the buffer and hands every charged byte back to the budget.
  reader.shrink();
  EXPECT_EQ(budget.held(), 0u);
  EXPECT_TRUE(reader.buffer().empty());
}

// Every line the reader returns can be parsed in place: padding bytes follow
// it inside the reader's buffer, on every call, as the buffer is reused.
TEST_F(JSONLTailTest, ReaderLinesAreFollowedByParserPadding) {
  // Checked at compile time, so every line the reader returns has at least the padding the parser
  // needs.
  static_assert(JSONLTail::padding >= simdjson::SIMDJSON_PADDING);
  std::string content;
  for (int i = 0; i < 200; ++i) {
    content += "{\"n\":" + std::to_string(i) + ",\"text\":\"" + std::string(static_cast<size_t>(i % 37), 'q') + "\"}";
    // Every third line ends in CRLF, so some lines lose a CR at their end while others do not.
    content += (i % 3 == 0) ? "\r\n" : "\n";
  }
  testing::writeFile(log(), content);
  JSONLTail::Reader reader;
  std::optional<FileCursor> cursor;
  int seen = 0;
  for (int call = 0; call < 1000; ++call) {
    const auto& chunk = reader.read(log(), cursor, 100);
    const auto buffer = reader.buffer();
    for (const std::string_view line : chunk.lines) {
      // Each line must lie inside the reader's buffer with the padding bytes after it, because the
      // parse below is told the input is padded.
      ASSERT_GE(line.data(), buffer.data());
      ASSERT_LE(line.data() + line.size() + JSONLTail::padding, buffer.data() + buffer.size());
      const auto root = logjson::threadParser().parse(line, /*padded=*/true);
      ASSERT_TRUE(root.has_value()) << line;
      // The field n must equal the running count, which checks that the lines come in file order,
      // with none lost or repeated.
      EXPECT_EQ(logjson::count(*root, "n"), std::optional<int64_t>(seen));
      ++seen;
    }
    cursor = chunk.cursor;
    if (chunk.atEOF) break;
  }
  EXPECT_EQ(seen, 200);
}

TEST_F(JSONLTailTest, ReusedReaderKeepsNothingFromTheLastFile) {
  // The 300-byte line in a.jsonl makes the reader's buffer hold more than b.jsonl needs, so
  // anything left behind would show up in b's result.
  testing::writeFile(log("a.jsonl"), std::string(300, 'a') + "\nA\n");
  testing::writeFile(log("b.jsonl"), "b\nunfinished");
  JSONLTail::Reader reader;
  EXPECT_THAT(reader.read(log("a.jsonl"), std::nullopt, 4096).lines, ElementsAre(std::string(300, 'a'), "A"));
  const auto& b = reader.read(log("b.jsonl"), std::nullopt, 4096);
  EXPECT_THAT(b.lines, ElementsAre("b"));
  EXPECT_EQ(b.cursor.path, log("b.jsonl").string());
  // Offset 2 stops before "unfinished", and b's cursor shows no path, skipped line or reset
  // carried over from a.
  EXPECT_EQ(b.cursor.offset, 2);
  EXPECT_THAT(b.skipped, IsEmpty());
  EXPECT_FALSE(b.reset);
}

}  // namespace
}  // namespace tokvane
