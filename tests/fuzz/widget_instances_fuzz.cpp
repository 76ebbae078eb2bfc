// The placed-widgets file as a user may leave it after editing it by hand:
// any text. Parsing never throws; a file that is not damaged is written
// back so that it parses to the same widgets and entries, and writing that
// again changes nothing.

#include "FuzzCheck.hpp"
#include "TokvaneWidgets/Host/InstanceFile.hpp"

using namespace tokvane;
using namespace tokvane::widgets;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const InstanceFile::ReadResult read = InstanceFile::parse(fuzz::text(data, size));
  if (read.damaged) {
    FUZZ_CHECK(read.instances.empty());
    return 0;
  }
  const std::string written = InstanceFile::serialize(read.entries, read.otherKeys);
  const InstanceFile::ReadResult back = InstanceFile::parse(written);
  FUZZ_CHECK(!back.damaged);
  FUZZ_CHECK(back.instances == read.instances);
  FUZZ_CHECK(InstanceFile::serialize(back.entries, back.otherKeys) == written);
  return 0;
}
