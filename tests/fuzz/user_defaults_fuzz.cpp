// The settings file as a user may leave it after editing it by hand: any
// text. Loading it never fails; a file that is not a JSON object is moved
// aside whole; otherwise every value the settings read is read the same
// after a write of another key and a fresh load, and the file written is
// one that loads.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "FuzzCheck.hpp"
#include "TokvaneCore/Foundation/KeyedJSON.hpp"
#include "platform/linux/JSONFileUserDefaults.hpp"

using namespace tokvane;
namespace fs = std::filesystem;

namespace {

const fs::path& folder() {
  static const fs::path made = [] {
    std::string pattern = (fs::temp_directory_path() / "tokvane-defaults-fuzz.XXXXXX").string();
    const char* path = ::mkdtemp(pattern.data());
    if (!path) std::abort();
    return fs::path(path);
  }();
  return made;
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path file = folder() / "defaults.json";
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder(), ignored)) fs::remove_all(entry.path(), ignored);
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::string text(fuzz::text(data, size));

  // The keys the file holds, when it parses whole as an object (a number
  // beyond range makes it fail here, while the settings read the rest).
  std::optional<std::vector<std::string>> keys;
  try {
    const JSON parsed = keyed::parse(text);
    if (parsed.is_object()) {
      keys.emplace();
      for (const auto& item : parsed.items()) keys->push_back(item.key());
    }
  } catch (...) {
  }

  JSONFileUserDefaults first(file);
  // Loading writes nothing: the file stays as it was, or, when it is not
  // an object the settings can be read from, it is kept aside whole.
  if (fs::exists(file)) {
    FUZZ_CHECK(readAll(file) == text);
  } else {
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(folder())) kept = kept || readAll(entry.path()) == text;
    FUZZ_CHECK(kept);
  }
  std::vector<std::optional<DefaultsValue>> before;
  if (keys) {
    for (const auto& key : *keys) before.push_back(first.object(key));
  }

  first.set("fuzz.written", true);
  JSONFileUserDefaults second(file);
  FUZZ_CHECK(second.boolValue("fuzz.written"));
  if (keys) {
    for (size_t i = 0; i < keys->size(); ++i) {
      if ((*keys)[i] == "fuzz.written") continue;
      FUZZ_CHECK(second.object((*keys)[i]) == before[i]);
    }
  }
  return 0;
}
