// Reading ahead: a chunk read in slices, and chunks handed over by parse
// threads, must be exactly what one tail read per chunk gives.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TokvaneEngine/Indexing/IndexJob.hpp"
#include "TokvaneEngine/Indexing/LogChunkProducer.hpp"
#include "TokvaneEngine/Indexing/LogFile.hpp"
#include "TokvaneEngine/Indexing/ParsePipeline.hpp"
#include "TokvaneCore/Logs/JSONLTail.hpp"
#include "TokvaneCore/Parsers/ClaudeLogParser.hpp"
#include "TokvaneCore/Parsers/CodexLogParser.hpp"
#include "TokvaneCore/Parsers/LogLineFilter.hpp"
#include "tests/support/LogLines.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

namespace fs = std::filesystem;
using testing::sizedClaudeLine;
using testing::TempDir;
using testing::writeFile;

// One fixed clock, given both to the reference parse and to the producer settings, so both judge
// event times against the same moment.
const Date clock = Date::fromUnix(1767225600.0);

// What one chunk gave, in a form two readings can be compared by.
struct Seen {
  std::vector<std::string> events;  // key, session and model of each event
  // The newest Codex limits record of the chunk as JSON; empty when the chunk held none.
  std::string limits;
  // Byte offset of the cursor after the chunk.
  int64_t offset = 0;
  // Cursor context after the chunk, provider key included.
  std::map<std::string, std::string> context;
  bool reset = false;
  bool last = false;
  std::vector<JSONLTail::SkippedLine> skipped;

  // Defaulted equality compares every field, so a single differing skipped range or context key
  // makes two readings unequal.
  friend bool operator==(const Seen&, const Seen&) = default;
  // Used by gtest in failure messages; it prints offset, flags, events and skipped ranges, but not
  // limits or context.
  friend std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    out << "{offset " << seen.offset << (seen.last ? " last" : "") << (seen.reset ? " reset" : "") << " events";
    for (const auto& event : seen.events) out << " " << event;
    for (const auto& skipped : seen.skipped) out << " skipped@" << skipped.offset << "+" << skipped.length;
    return out << "}";
  }
};

// Joins key, session and model with "/" so event lists compare as strings; key k, session s and
// model m give "k/s/m".
std::string describe(const UsageEvent& event) { return event.dedupKey + "/" + event.sessionID + "/" + event.model; }

// The reference: one tail read of the whole chunk per call, its lines
// filtered and parsed as the indexer does.
std::vector<Seen> readWhole(const fs::path& path, ProviderID provider, std::optional<FileCursor> cursor, int64_t chunk,
                            int64_t lineCap) {
  std::vector<Seen> chunks;
  for (;;) {
    // Each call reads up to `chunk` bytes from the cursor, which is empty on the first call, with
    // `lineCap` passed through.
    JSONLTail::Result read = JSONLTail::read(path, cursor, chunk, lineCap);
    Seen seen;
    seen.reset = read.reset;
    seen.last = read.atEOF;
    seen.skipped = read.skipped;
    seen.offset = read.cursor.offset;
    std::optional<ProviderLimits> limits;
    if (provider == ProviderID::codex) {
      // Codex parsing carries state: the parser starts from the cursor's context, and its context
      // is written back afterwards, so session and model carry into the next chunk.
      CodexLogParser parser(read.cursor.context, clock);
      for (const auto& line : read.lines) {
        if (!LogLineFilter::codex(line)) continue;
        const auto parsed = parser.consume(line);
        if (parsed && parsed->isUsage()) seen.events.push_back(describe(*parsed->usageEvent()));
        // Keeps the record with the newest fetchedAt; the comparison is strict, so on a tie the
        // earlier line stays.
        if (parsed && parsed->isLimits() && (!limits || parsed->limitsRecord()->fetchedAt > limits->fetchedAt)) {
          limits = *parsed->limitsRecord();
        }
      }
      read.cursor.context = parser.context();
    } else {
      // Claude lines are parsed one at a time, with no state between them.
      for (const auto& line : read.lines) {
        if (!LogLineFilter::claude(line)) continue;
        if (const auto event = ClaudeLogParser::event(line, clock)) seen.events.push_back(describe(*event));
      }
    }
    if (limits) seen.limits = limits->toJSON(DateCoding::referenceSeconds).dump();
    // Added after parsing, so the expected context holds the provider key as the producer's
    // cursors do.
    read.cursor.context["provider"] = std::string(rawValue(provider));
    seen.context = read.cursor.context;
    chunks.push_back(seen);
    // The last chunk is pushed before returning, so the list always ends with one whose `last` is
    // set.
    if (read.atEOF) return chunks;
    // The next read resumes from this cursor, context included.
    cursor = read.cursor;
  }
}

// With no cursor in the result, offset stays 0 and context stays empty.
Seen seenOf(const ChunkResult& result) {
  Seen seen;
  for (const auto& event : result.events) seen.events.push_back(describe(event));
  if (result.limits) seen.limits = result.limits->toJSON(DateCoding::referenceSeconds).dump();
  if (result.cursor) {
    seen.offset = result.cursor->offset;
    seen.context = result.cursor->context;
  }
  seen.reset = result.reset;
  seen.last = result.last;
  seen.skipped = result.skipped;
  return seen;
}

IndexJob jobFor(const fs::path& path, ProviderID provider, std::optional<FileCursor> cursor = {}) {
  IndexJob job;
  job.provider = provider;
  // The optional is dereferenced unchecked, so the file must exist when the job is built; that is
  // why the failing job below is built from a real file and then pointed elsewhere.
  job.file = *LogFile::at(path.string());
  job.cursor = std::move(cursor);
  return job;
}

// Pulls chunks until one is last, using a fresh reader for each call.
std::vector<Seen> readInSlices(const IndexJob& job, LogChunkProducer::Settings settings) {
  JSONLTail::Reader reader;
  LogChunkProducer producer(job, settings, reader);
  std::vector<Seen> chunks;
  for (;;) {
    const ChunkResult result = producer.next();
    // An error fails the test and cuts the list short, so the comparison with the reference fails
    // as well.
    EXPECT_FALSE(result.error);
    if (result.error) return chunks;
    chunks.push_back(seenOf(result));
    if (result.last) return chunks;
  }
}

// Lines of many lengths around the slice, the chunk and the line cap, some
// with usage, some ending in CR LF, empty lines, and an unfinished tail.
std::string mixedLog(int64_t slice, int64_t chunk, int64_t lineCap) {
  // Lengths sit one byte around the slice, the chunk and the line cap, so reads end just before,
  // at and just after line ends. With chunk 256, cap 100 and slice 64, they include 63, 64, 65,
  // 131, 255, 256, 257, 775, 109, 128, 99 and 200.
  const std::vector<int64_t> lengths = {5,         120,       slice - 1, slice,         slice + 1,   2 * slice + 3,
                                        chunk - 1, chunk,     chunk + 1, 3 * chunk + 7, lineCap + 9, 300,
                                        150,       chunk / 2, 7,         lineCap - 1,   160,         2 * lineCap};
  std::string log;
  int id = 0;
  for (int round = 0; round < 3; ++round) {
    for (const int64_t length : lengths) {
      // Clamped to at least one byte, so no length is zero or negative.
      const auto size = static_cast<size_t>(std::max<int64_t>(length, 1));
      // Only lines of 110 bytes or more may carry usage, and ids with id % 3 == 1 never do; id 1,
      // at 120 bytes, is plain.
      const bool usage = size >= 110 && (id % 3 != 1);
      // Every fifth line (id % 5 == 4) ends in CR LF.
      log += sizedClaudeLine("id" + std::to_string(id), size, usage, id % 5 == 4 ? "\r\n" : "\n");
      // Two empty lines follow every seventh line.
      if (id % 7 == 6) log += "\n\n";
      ++id;
    }
  }
  // An unterminated tail, so both readings must agree on where it leaves the last cursor.
  return log + R"({"type":"assistant","unfinished)";
}

TEST(IndexerServiceReading, AChunkReadInSlicesIsTheChunkOfOneTailRead) {
  TempDir dir;
  struct Case {
    int64_t chunk;
    int64_t lineCap;
  };
  // The line cap lies above the chunk, below it, and equal to it.
  for (const Case c : {Case{256, 1000}, Case{256, 100}, Case{1000, 300}, Case{4096, 4096}}) {
    const fs::path path = dir / ("log-" + std::to_string(c.chunk) + "-" + std::to_string(c.lineCap) + ".jsonl");
    // Line lengths are built around a quarter chunk (64 for chunk 256), while the producer's own
    // slice varies below.
    writeFile(path, mixedLog(c.chunk / 4, c.chunk, c.lineCap));
    const auto expected = readWhole(path, ProviderID::claude, std::nullopt, c.chunk, c.lineCap);
    // More than five chunks, so the comparison crosses many chunk boundaries.
    ASSERT_GT(expected.size(), 5u);
    // Slices from the whole chunk down to one byte; Settings take chunk, line cap, clock and slice
    // in that order.
    for (const int64_t slice : {c.chunk, c.chunk / 2, c.chunk / 4, c.chunk / 16, int64_t{1}}) {
      SCOPED_TRACE(path.filename().string() + " slice " + std::to_string(slice));
      const auto slices = readInSlices(jobFor(path, ProviderID::claude), {c.chunk, c.lineCap, clock, slice});
      EXPECT_EQ(slices, expected);
    }
  }
}

TEST(IndexerServiceReading, SlicesKeepTheCodexContextAndLimitsOfTheChunk) {
  TempDir dir;
  const fs::path path = dir / "rollout.jsonl";
  std::string log;
  // Twelve turns, with a session_meta on every fourth and a model on every turn. Usage stamps run
  // forward while limits stamps run backward (minute 9 - turn % 10), so a chunk's newest limits
  // are often not its last line.
  for (int turn = 0; turn < 12; ++turn) {
    const std::string t = std::to_string(turn);
    if (turn % 4 == 0)
      log += R"({"timestamp":"2025-12-31T10:00:00Z","type":"session_meta","payload":{"id":"s)" + t + "\"}}\n";
    log += R"({"timestamp":"2025-12-31T10:00:00Z","type":"turn_context","payload":{"model":"m)" + t + "\"}}\n";
    // Padding grows by 37 bytes per turn, from 20 to 427, so lines end at shifting places across
    // 512-byte chunks.
    log += R"({"type":"response_item","payload":{"output":")" + std::string(37 * turn + 20, 'o') + "\"}}\n";
    log += R"({"timestamp":"2025-12-31T10:0)" + std::to_string(turn % 10) +
           R"(:00Z","type":"token_usage_record","payload":{"response_id":"r)" + t +
           R"(","usage":{"input_tokens":5}}})" + "\n";
    log += R"({"timestamp":"2025-12-31T10:0)" + std::to_string(9 - turn % 10) +
           R"(:00Z","type":"event_msg","payload":{"type":"token_count","rate_limits":{"primary":{"used_percent":)" + t +
           "}}}}\n";
  }
  writeFile(path, log);
  // Resumed from a cursor that already holds a context.
  const FileCursor start{path.string(), LogFile::at(path.string())->inode, 0, {{"session", "earlier"}, {"x", "y"}}};
  const auto expected = readWhole(path, ProviderID::codex, start, 512, 4096);
  // Slices of 512, 64 and 8 bytes inside chunks of 512.
  for (const int64_t slice : {int64_t{512}, int64_t{64}, int64_t{8}}) {
    SCOPED_TRACE(slice);
    EXPECT_EQ(readInSlices(jobFor(path, ProviderID::codex, start), {512, 4096, clock, slice}), expected);
  }
}

TEST(IndexerServiceReading, ParseThreadsHandOverEveryFilesChunksInOrder) {
  TempDir dir;
  std::vector<IndexJob> jobs;
  for (int file = 0; file < 24; ++file) {
    const fs::path path = dir / ("f" + std::to_string(file) + ".jsonl");
    std::string log;
    // Files hold 3 to 19 lines (3 + file * 5 % 17); file 4 has 3 + 20 % 17 = 6.
    for (int line = 0; line < 3 + file * 5 % 17; ++line) {
      log += sizedClaudeLine("f" + std::to_string(file) + "-" + std::to_string(line), 120 + line * 13, true);
    }
    writeFile(path, log);
    jobs.push_back(jobFor(path, ProviderID::claude));
  }
  // A 25th job is built from an existing file so LogFile::at succeeds, then pointed at a missing
  // path so opening it fails.
  jobs.push_back(jobFor(dir / "f0.jsonl", ProviderID::claude));
  jobs.back().file.path = (dir / "gone.jsonl").string();  // fails to open
  const LogChunkProducer::Settings settings{300, 4096, clock, 64};

  // Takes every file's chunks in job order and records an error as a one-event "error" entry.
  // `abandonAt` gives that file up after its first chunk unless that chunk was last.
  const auto readAll = [&](ParsePipeline& pipeline, std::optional<size_t> abandonAt) {
    std::vector<std::vector<Seen>> files;
    pipeline.start(jobs, settings);
    for (size_t index = 0; index < jobs.size(); ++index) {
      files.emplace_back();
      for (;;) {
        ChunkResult result = pipeline.next(index);
        if (result.error) {
          files.back().push_back(Seen{{"error"}});
          break;
        }
        files.back().push_back(seenOf(result));
        // As the writer does: the events go back to be freed off its path.
        pipeline.release(std::move(result.events));
        // Read after the events were moved out; `last` itself is untouched by the release.
        if (result.last) break;
        if (abandonAt == index) {
          pipeline.abandon(index);
          break;
        }
      }
    }
    // `finish` ends each pass; the same parallel pipeline is started again for the abandoning
    // pass.
    pipeline.finish();
    return files;
  };
  // With no threads, the writer reads each chunk itself inside `next`; this is the reference.
  ParsePipeline serial(0);
  const auto expected = readAll(serial, std::nullopt);
  // The missing file's only entry is the error marker, so the failing job was reached.
  ASSERT_EQ(expected.back().front().events, std::vector<std::string>{"error"});
  // From one event read ahead to more than all files hold, on three threads.
  for (const size_t eventsAhead : {size_t{1}, size_t{8}, size_t{4096}}) {
    SCOPED_TRACE(eventsAhead);
    ParsePipeline parallel(3, eventsAhead);
    EXPECT_EQ(readAll(parallel, std::nullopt), expected);
    // A file given up after its first chunk: the files after it are whole.
    auto abandoned = readAll(parallel, 7);
    // The abandoned file keeps exactly its first chunk. Once the expected entries are spliced
    // back, everything must match, so giving up one file shifts no other file's chunks.
    ASSERT_EQ(abandoned[7].size(), 1u);
    EXPECT_EQ(abandoned[7][0], expected[7][0]);
    abandoned[7] = expected[7];
    EXPECT_EQ(abandoned, expected);
  }
}

// However many long lines the files hold, the parse threads hold at most
// their budget of them at once (one larger than the whole budget alone),
// and every line is still read.
TEST(IndexerServiceReading, ParseThreadsHoldLongLinesWithinTheirBudget) {
  TempDir dir;
  std::vector<IndexJob> jobs;
  for (int file = 0; file < 8; ++file) {
    const std::string id = "f" + std::to_string(file);
    const fs::path path = dir / (id + ".jsonl");
    writeFile(path, sizedClaudeLine(id + "-a", 200, true) + sizedClaudeLine(id + "-long", size_t{5} << 20, true) +
                        sizedClaudeLine(id + "-b", 200, true));
    jobs.push_back(jobFor(path, ProviderID::claude));
  }
  // Chunks of 2 MiB with slices of 1 MiB and the default line cap; each 5 MiB line spans several
  // chunks yet is still read.
  const LogChunkProducer::Settings settings{int64_t{2} << 20, JSONLTail::defaultLineCap, clock, int64_t{1} << 20};
  const auto readAll = [&](ParsePipeline& pipeline) {
    std::vector<std::string> keys;
    pipeline.start(jobs, settings);
    for (size_t index = 0; index < jobs.size(); ++index) {
      for (;;) {
        ChunkResult result = pipeline.next(index);
        EXPECT_FALSE(result.error);
        for (const auto& event : result.events) keys.push_back(event.dedupKey);
        if (result.last || result.error) break;
      }
    }
    pipeline.finish();
    return keys;
  };
  ParsePipeline serial(0);
  const auto expected = readAll(serial);
  // Eight files of three lines each.
  ASSERT_EQ(expected.size(), 24u);

  // A long line's buffer is charged a little over twice 5 MiB.
  const size_t oneLine = JSONLTail::Reader::charge(size_t{5} << 20);
  struct Case {
    size_t budget;
    size_t most;  // the most the threads may hold at once
  };
  // 40 MiB holds fewer than four charged lines at once. 1 MiB is smaller than one line, and `most`
  // 0 selects the alone branch.
  for (const Case c : {Case{40 << 20, 40 << 20}, Case{1 << 20, 0}}) {
    SCOPED_TRACE(c.budget);
    ParsePipeline parallel(6, 6144, c.budget);
    EXPECT_EQ(readAll(parallel), expected);
    // At least one long line was held whole.
    EXPECT_GE(parallel.textBudget().peak(), oneLine);
    if (c.most > 0) {
      EXPECT_LE(parallel.textBudget().peak(), c.most);
    } else {
      // Larger than the whole budget: each line went alone.
      EXPECT_LT(parallel.textBudget().peak(), 2 * oneLine);
    }
    // After `finish`, every charge has been returned.
    EXPECT_EQ(parallel.textBudget().held(), 0u);
  }
}

TEST(IndexerServiceReading, AChunkIsReadyOnlyOnceAParseThreadHasMadeIt) {
  // The writer asks whether the next chunk is there before it decides to
  // wait for it; the answer must not wait itself, nor say yes too early.
  TempDir dir;
  std::vector<IndexJob> jobs;
  for (int file = 0; file < 2; ++file) {
    const fs::path path = dir / ("f" + std::to_string(file) + ".jsonl");
    // One line of 150 bytes per file, so each file is a single chunk.
    writeFile(path, sizedClaudeLine("f" + std::to_string(file), 150, true));
    jobs.push_back(jobFor(path, ProviderID::claude));
  }
  const LogChunkProducer::Settings settings{4096, 4096, clock, 4096};
  // Polls `ready` every millisecond for up to ten seconds; the final call gives the answer at the
  // deadline.
  const auto eventually = [](ParsePipeline& pipeline, size_t index) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pipeline.ready(index) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pipeline.ready(index);
  };

  // One thread that reads no further ahead while one event waits for the writer.
  ParsePipeline pipeline(1, 1);
  pipeline.start(jobs, settings);
  ASSERT_TRUE(eventually(pipeline, 0));
  EXPECT_FALSE(pipeline.ready(1)) << "the second file waits until the first file's chunk is taken";
  // Taking this chunk frees the one-event allowance, so the thread can go on to the second file.
  EXPECT_EQ(pipeline.next(0).events.at(0).dedupKey, "f0");
  ASSERT_TRUE(eventually(pipeline, 1));
  EXPECT_EQ(pipeline.next(1).events.at(0).dedupKey, "f1");
  pipeline.finish();

  // Without threads the writer reads each chunk itself when it asks.
  ParsePipeline serial(0);
  serial.start(jobs, settings);
  // True at once for both files, since `next` reads on demand.
  EXPECT_TRUE(serial.ready(0));
  EXPECT_TRUE(serial.ready(1));
  EXPECT_EQ(serial.next(0).events.at(0).dedupKey, "f0");
  serial.finish();
}

TEST(IndexerServiceReading, AGrokCursorsLastTurnTextParsesOnlyAsAStrictDecimal) {
  // The accepted form is an optional sign and decimal digits within int64. Spaces, fractions, hex,
  // two signs, a lone sign, empty text and overflow all give nullopt.
  const std::vector<std::pair<const char*, std::optional<int64_t>>> cases = {
      {"0", 0},
      {"42", 42},
      {"+7", 7},
      {"-3", -3},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"0x10", std::nullopt},
      {"+-1", std::nullopt},
      {"seven", std::nullopt},
  };
  // The text is streamed after a failure to name the case.
  for (const auto& [text, expected] : cases) EXPECT_EQ(LogChunkProducer::parseTurn(text), expected) << text;
}

}  // namespace
}  // namespace tokvane
