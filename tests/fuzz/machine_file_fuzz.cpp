// Another machine's file read from any bytes: the only reader other
// machines feed. The bytes are read as they are, and again as the body of
// a file whose header is right (its length and checksum), so that the
// fuzzer reaches the body's reading without forging a checksum. A file
// read holds the reader's rules, and written again it reads back the same.

#include "FuzzCheck.hpp"
#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/FNV1a.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Machines/KeyFingerprint.hpp"
#include "TokvaneCore/Machines/MachineFile.hpp"
#include "TokvaneCore/Machines/MachineID.hpp"

using namespace tokvane;

namespace {

const FixedOffsetCalendar utc;
const Date now = *ISO8601::parse("2026-12-13T12:00:00Z");

void check(std::string_view bytes) {
  const MachineFile::Read read = MachineFile::decode(bytes, now, utc);
  const auto* file = std::get_if<MachineFile>(&read);
  if (!file) return;
  FUZZ_CHECK(MachineID::isValid(file->machineID));
  FUZZ_CHECK(!file->name.empty() && file->name.size() <= MachineFile::maxNameBytes);
  FUZZ_CHECK(file->fingerprint.size() <= KeyFingerprint::size);
  for (const auto& row : file->rows.daily) {
    for (const int64_t count : {row.tokens.uncachedInput, row.tokens.cacheRead, row.tokens.cacheWrite5m,
                                row.tokens.cacheWrite1h, row.tokens.output, row.tokens.reasoning}) {
      FUZZ_CHECK(count >= 0);
    }
  }
  const std::string written = file->encoded();
  const MachineFile::Read back = MachineFile::decode(written, now, utc);
  const auto* again = std::get_if<MachineFile>(&back);
  // The time is written in whole seconds.
  MachineFile expected = *file;
  expected.madeAt = fuzz::wholeSecond(file->madeAt);
  FUZZ_CHECK(again && *again == expected);
  FUZZ_CHECK(again->encoded() == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::text(data, size);
  check(bytes);
  std::string whole(MachineFile::headerWord);
  whole += " 1 " + std::to_string(bytes.size()) + ' ' + FNV1a::hex16(FNV1a::hash64(bytes)) + '\n';
  whole += bytes;
  check(whole);
  return 0;
}
