// The machine file: what one machine hands its other machines, written and
// read back, and every way a file that is not whole, not ours or not sane
// is refused.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <variant>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/FNV1a.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Machines/MachineFile.hpp"

namespace tokvane {
namespace {

const FixedOffsetCalendar utc;
// 2026-12-13 12:00:00 UTC.
const Date now = *ISO8601::parse("2026-12-13T12:00:00Z");

// A file that uses every field: a name with quotes and a two-byte UTF-8 letter, a row without a
// cost and one with 0.125, which binary floating point holds exactly, a session row, and a
// fingerprint holding a 64-bit value with its top bit set.
MachineFile sample() {
  MachineFile file;
  file.machineID = "0123456789abcdef0123456789abcdef";
  file.name = "Desk \"big\" \xC3\xA9";
  file.madeAt = *ISO8601::parse("2026-12-13T11:59:00Z");
  file.rows.daily = {
      {ProviderID::claude, "claude-sonnet-4-5", "2026-12-12", TokenCounts{1, 2, 3, 4, 5, 6}, std::nullopt},
      {ProviderID::grok, "grok-4", "2026-12-13", TokenCounts{10, 0, 0, 0, 20, 0}, 0.125},
  };
  file.rows.sessions = {{ProviderID::claude, "2026-12-12", 3}};
  file.fingerprint = {1, 0xfedcba9876543210ull};
  return file;
}

// Every read is judged against the same moment and calendar, so the day and time bounds give fixed
// answers.
MachineFile::Read decode(const std::string& bytes) { return MachineFile::decode(bytes, now, utc); }

// A file whose body is `body`, with a header that fits it.
std::string withHeader(const std::string& body, int format = MachineFile::format) {
  return "tokvane-machine " + std::to_string(format) + " " + std::to_string(body.size()) + " " +
         FNV1a::hex16(FNV1a::hash64(body)) + "\n" + body;
}

// Rows are arrays of provider, model, day, six counts and a cost or null; extra text goes in
// before the closing brace, and the trailing newline counts toward the body size.
std::string body(const std::string& rows, const std::string& extra = "") {
  return R"({"machine":"0123456789abcdef0123456789abcdef","name":"Desk","madeAt":"2026-12-13T11:00:00Z","rows":[)" +
         rows + R"(],"sessions":[],"fingerprint":[])" + extra + "}\n";
}

TEST(MachineFile, WrittenFileReadsBackEqual) {
  const MachineFile file = sample();
  const std::string bytes = file.encoded();
  // rfind from position 0 is a starts-with test on the header.
  EXPECT_EQ(bytes.rfind("tokvane-machine 1 ", 0), 0u);
  const MachineFile::Read read = decode(bytes);
  ASSERT_TRUE(std::holds_alternative<MachineFile>(read));
  EXPECT_EQ(std::get<MachineFile>(read), file);
}

// A key it does not know and a row for a provider it does not know are skipped, not refused, which
// leaves only the claude row.
TEST(MachineFile, UnknownKeysAndProvidersOfANewerProgramAreLeftOut) {
  const std::string rows =
      R"(["claude","m","2026-12-12",1,0,0,0,0,0,null],["gemini","m","2026-12-12",1,0,0,0,0,0,null])";
  const MachineFile::Read read = decode(withHeader(body(rows, R"(,"later":{"x":1})")));
  ASSERT_TRUE(std::holds_alternative<MachineFile>(read));
  ASSERT_EQ(std::get<MachineFile>(read).rows.daily.size(), 1u);
  EXPECT_EQ(std::get<MachineFile>(read).rows.daily[0].provider, ProviderID::claude);
}

// Bytes to decode and the problem the refusal must name.
struct RefusalCase {
  const char* name;
  std::string bytes;
  MachineFile::Problem problem;
};

// By stage: empty input or bytes that are not the header word are notOurs; a non-empty prefix of a
// header, or fewer body bytes than it counts, is truncated; more bytes or a wrong hash is damaged;
// a higher format number is newerFormat even when the rest of the header is unreadable; a wrong
// JSON shape is unreadable; values out of bounds are absurd, with days held to the file's own
// madeAt, so 2026-12-19 is absurd beside a madeAt of 2026-12-16.
TEST(MachineFile, RefusesEveryFileThatIsNotWholeOursAndSane) {
  const std::string whole = sample().encoded();
  const std::string row = R"(["claude","m","2026-12-12",1,0,0,0,0,0,null])";
  using P = MachineFile::Problem;
  const RefusalCase cases[] = {
      {"empty", "", P::notOurs},
      {"someone else's JSON", R"({"machine":"x"})", P::notOurs},
      {"a text file", "hello\nworld\n", P::notOurs},
      {"cut inside the header word", "tokvane-ma", P::truncated},
      {"cut inside the header", "tokvane-machine 1 12", P::truncated},
      {"cut in the body", whole.substr(0, whole.size() - 10), P::truncated},
      {"bytes appended", whole + "x", P::damaged},
      {"one byte changed",
       [&] {
         std::string changed = whole;
         // Flipping the low bit of a byte inside the body keeps the length, so only the hash can
         // catch it.
         changed[changed.size() - 5] ^= 1;
         return changed;
       }(),
       P::damaged},
      {"a newer format", withHeader("anything at all", MachineFile::format + 1), P::newerFormat},
      {"a newer format with another header", "tokvane-machine 2 something else entirely\n", P::newerFormat},
      {"format zero", withHeader(body(row), 0), P::unreadable},
      {"a header without a checksum", "tokvane-machine 1 2\n{}", P::unreadable},
      {"a body that is not JSON", withHeader("{not json\n"), P::unreadable},
      {"a key missing",
       withHeader(
           R"({"machine":"0123456789abcdef0123456789abcdef","name":"D","madeAt":"2026-12-13T11:00:00Z","rows":[]})"),
       P::unreadable},
      {"a bad machine id",
       withHeader(
           R"({"machine":"../../etc","name":"D","madeAt":"2026-12-13T11:00:00Z","rows":[],"sessions":[],"fingerprint":[]})"),
       P::unreadable},
      {"a row too short", withHeader(body(R"(["claude","m","2026-12-12",1])")), P::unreadable},
      {"a count as text", withHeader(body(R"(["claude","m","2026-12-12","1",0,0,0,0,0,null])")), P::unreadable},
      {"a negative count", withHeader(body(R"(["claude","m","2026-12-12",-1,0,0,0,0,0,null])")), P::absurd},
      {"a count beyond the ledger's bound",
       withHeader(body(R"(["claude","m","2026-12-12",1000000000001,0,0,0,0,0,null])")), P::absurd},
      {"a count beyond 64 bits", withHeader(body(R"(["claude","m","2026-12-12",1,0,0,0,0,99999999999999999999,null])")),
       P::absurd},
      {"a fractional count", withHeader(body(R"(["claude","m","2026-12-12",1.5,0,0,0,0,0,null])")), P::absurd},
      {"a negative cost", withHeader(body(R"(["claude","m","2026-12-12",1,0,0,0,0,0,-2])")), P::absurd},
      {"a cost beyond a billion dollars", withHeader(body(R"(["claude","m","2026-12-12",1,0,0,0,0,0,1e12])")),
       P::absurd},
      {"a day in the far future", withHeader(body(R"(["claude","m","9999-12-31",1,0,0,0,0,0,null])")), P::absurd},
      {"a day three days ahead", withHeader(body(R"(["claude","m","2026-12-16",1,0,0,0,0,0,null])")), P::absurd},
      {"a day that does not exist", withHeader(body(R"(["claude","m","2026-02-30",1,0,0,0,0,0,null])")), P::absurd},
      {"a day before the epoch of dates", withHeader(body(R"(["claude","m","1999-01-01",1,0,0,0,0,0,null])")),
       P::absurd},
      {"a model name with a control character",
       withHeader(body(R"(["claude","m\u0007","2026-12-12",1,0,0,0,0,0,null])")), P::absurd},
      {"an empty model name", withHeader(body(R"(["claude","","2026-12-12",1,0,0,0,0,0,null])")), P::absurd},
      {"a model name of 300 bytes",
       withHeader(body(R"(["claude",")" + std::string(300, 'm') + R"(","2026-12-12",1,0,0,0,0,0,null])")), P::absurd},
      {"one model twice on a day", withHeader(body(row + "," + row)), P::absurd},
      {"made later than any wrong clock explains",
       withHeader(
           R"({"machine":"0123456789abcdef0123456789abcdef","name":"D","madeAt":"2099-01-01T00:00:00Z","rows":[],"sessions":[],"fingerprint":[]})"),
       P::absurd},
      {"made before 2001",
       withHeader(
           R"({"machine":"0123456789abcdef0123456789abcdef","name":"D","madeAt":"1969-12-31T23:59:59Z","rows":[],"sessions":[],"fingerprint":[]})"),
       P::absurd},
      {"a day three days past the time of a clock ahead",
       withHeader(
           R"({"machine":"0123456789abcdef0123456789abcdef","name":"D","madeAt":"2026-12-16T12:00:00Z","rows":[["claude","m","2026-12-19",1,0,0,0,0,0,null]],"sessions":[],"fingerprint":[]})"),
       P::absurd},
      {"a name that reorders text",
       withHeader(
           R"({"machine":"0123456789abcdef0123456789abcdef","name":"a\u202Eb","madeAt":"2026-12-13T11:00:00Z","rows":[],"sessions":[],"fingerprint":[]})"),
       P::absurd},
      {"a fingerprint hash of the wrong length",
       withHeader(
           R"({"machine":"0123456789abcdef0123456789abcdef","name":"D","madeAt":"2026-12-13T11:00:00Z","rows":[],"sessions":[],"fingerprint":["abc"]})"),
       P::unreadable},
  };
  for (const RefusalCase& c : cases) {
    const MachineFile::Read read = decode(c.bytes);
    ASSERT_TRUE(std::holds_alternative<MachineFile::Refusal>(read)) << c.name;
    EXPECT_EQ(std::get<MachineFile::Refusal>(read).problem, c.problem) << c.name;
  }
}

// A machine whose clock is days off is read: its time and its days are
// held to its own clock, not to this one's.
TEST(MachineFile, AClockDaysAheadIsStillRead) {
  // madeAt is the writing machine's own clock and each row's day is judged against it, so a day
  // one past a madeAt nine days ahead is read, as are a madeAt a year ahead and one ten days slow.
  const struct {
    const char* what;
    const char* madeAt;
    const char* day;
  } cases[] = {
      {"three days ahead, today by its clock", "2026-12-16T11:00:00Z", "2026-12-16"},
      {"nine days ahead, a row of its tomorrow", "2026-12-22T11:00:00Z", "2026-12-23"},
      {"a year ahead", "2027-12-13T11:00:00Z", "2027-12-13"},
      {"ten days slow", "2026-12-03T11:00:00Z", "2026-12-03"},
  };
  for (const auto& c : cases) {
    MachineFile file = sample();
    file.madeAt = *ISO8601::parse(c.madeAt);
    file.rows.daily[0].day = c.day;
    // The read must equal the written file, so nothing is shifted to this machine's clock.
    const MachineFile::Read read = decode(file.encoded());
    ASSERT_TRUE(std::holds_alternative<MachineFile>(read)) << c.what;
    EXPECT_EQ(std::get<MachineFile>(read), file) << c.what;
  }
}

// One rule for a name where it enters and where a file is read: every name
// it lets in is read back by every other machine, every other is refused
// with words that say why.
TEST(MachineFile, TheNameRuleIsTheReadersRule) {
  // taken says whether the rule accepts the name: the limit is maxNameBytes bytes, not characters,
  // and control characters such as newline and tab are refused.
  const struct {
    std::string name;
    bool taken;
  } cases[] = {
      {"Desk", true},
      {"Bureau d\xE2\x80\x99\xC3\xA9t\xC3\xA9 \xF0\x9F\x92\xBB", true},
      {std::string(MachineFile::maxNameBytes, 'n'), true},
      {"", false},
      {std::string(MachineFile::maxNameBytes + 1, 'n'), false},
      {std::string(300, 'n'), false},
      {"desk\nlaptop", false},
      {"desk\tlaptop", false},
      {"a\xE2\x80\xAE"
       "b",
       false},              // U+202E
      {"\xFF\xFE", false},  // not UTF-8
  };
  for (const auto& c : cases) {
    // nameProblem returns nothing for an accepted name and otherwise a sentence starting "A
    // machine name ".
    const std::optional<std::string> problem = MachineFile::nameProblem(c.name);
    EXPECT_EQ(!problem, c.taken) << c.name;
    if (problem) {
      EXPECT_EQ(problem->rfind("A machine name ", 0), 0u) << *problem;
    }
    // encoded writes any name, so this checks that decode takes exactly the names nameProblem
    // takes.
    MachineFile file = sample();
    file.name = c.name;
    EXPECT_EQ(std::holds_alternative<MachineFile>(decode(file.encoded())), c.taken) << c.name;
  }
}

TEST(MachineFile, AFileOverTheBoundIsNotParsed) {
  // Spaces alone would be notOurs, so getting tooLarge shows that the size bound is checked before
  // the header.
  const std::string huge(MachineFile::maxBytes + 1, ' ');
  const MachineFile::Read read = decode(huge);
  ASSERT_TRUE(std::holds_alternative<MachineFile::Refusal>(read));
  EXPECT_EQ(std::get<MachineFile::Refusal>(read).problem, MachineFile::Problem::tooLarge);
}

TEST(MachineFile, ProblemTextsAreTheWordsThePageShows) {
  EXPECT_EQ(MachineFile::problemText(MachineFile::Problem::newerFormat), "Needs a newer Tokvane");
  EXPECT_EQ(MachineFile::problemText(MachineFile::Problem::unreadable), "Unreadable");
  EXPECT_EQ(MachineFile::problemText(MachineFile::Problem::truncated), "Incomplete");
}

// encoded throws EncodingError rather than write an infinite cost; the (void) marks its result as
// unused on purpose.
TEST(MachineFile, ANonFiniteCostCannotBeWritten) {
  MachineFile file = sample();
  file.rows.daily[0].reported = std::numeric_limits<double>::infinity();
  EXPECT_THROW((void)file.encoded(), EncodingError);
}

}  // namespace
}  // namespace tokvane
