// The machine file: what one machine hands its other machines, written and
// read back, and every way a file that is not whole, not ours or not sane
// is refused.

#include <gtest/gtest.h>

#include <limits>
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

MachineFile::Read decode(const std::string& bytes) { return MachineFile::decode(bytes, now, utc); }

// A file whose body is `body`, with a header that fits it.
std::string withHeader(const std::string& body, int format = MachineFile::format) {
  return "tokvane-machine " + std::to_string(format) + " " + std::to_string(body.size()) + " " +
         FNV1a::hex16(FNV1a::hash64(body)) + "\n" + body;
}

std::string body(const std::string& rows, const std::string& extra = "") {
  return R"({"machine":"0123456789abcdef0123456789abcdef","name":"Desk","madeAt":"2026-12-13T11:00:00Z","rows":[)" +
         rows + R"(],"sessions":[],"fingerprint":[])" + extra + "}\n";
}

TEST(MachineFile, WrittenFileReadsBackEqual) {
  const MachineFile file = sample();
  const std::string bytes = file.encoded();
  EXPECT_EQ(bytes.rfind("tokvane-machine 1 ", 0), 0u);
  const MachineFile::Read read = decode(bytes);
  ASSERT_TRUE(std::holds_alternative<MachineFile>(read));
  EXPECT_EQ(std::get<MachineFile>(read), file);
}

TEST(MachineFile, UnknownKeysAndProvidersOfANewerProgramAreLeftOut) {
  const std::string rows =
      R"(["claude","m","2026-12-12",1,0,0,0,0,0,null],["gemini","m","2026-12-12",1,0,0,0,0,0,null])";
  const MachineFile::Read read = decode(withHeader(body(rows, R"(,"later":{"x":1})")));
  ASSERT_TRUE(std::holds_alternative<MachineFile>(read));
  ASSERT_EQ(std::get<MachineFile>(read).rows.daily.size(), 1u);
  EXPECT_EQ(std::get<MachineFile>(read).rows.daily[0].provider, ProviderID::claude);
}

struct RefusalCase {
  const char* name;
  std::string bytes;
  MachineFile::Problem problem;
};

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
      {"made two days ahead",
       withHeader(
           R"({"machine":"0123456789abcdef0123456789abcdef","name":"D","madeAt":"2026-12-15T12:00:01Z","rows":[],"sessions":[],"fingerprint":[]})"),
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

TEST(MachineFile, AFileOverTheBoundIsNotParsed) {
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

TEST(MachineFile, ANonFiniteCostCannotBeWritten) {
  MachineFile file = sample();
  file.rows.daily[0].reported = std::numeric_limits<double>::infinity();
  EXPECT_THROW((void)file.encoded(), EncodingError);
}

}  // namespace
}  // namespace tokvane
