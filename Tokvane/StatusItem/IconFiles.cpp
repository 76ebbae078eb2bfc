#include "Tokvane/StatusItem/IconFiles.hpp"

#include <algorithm>

namespace tokvane {

void IconFiles::show(QString file, Clock::time_point now) {
  if (file == shown_) return;
  if (!shown_.isEmpty()) replaced_.push_back({shown_, now + keep});
  // A file shown again is the shown one, not a replaced one.
  std::erase_if(replaced_, [&](const Replaced& r) { return r.file == file; });
  shown_ = std::move(file);
}

QStringList IconFiles::expire(Clock::time_point now) {
  QStringList gone;
  // In the order they were replaced, which is the order they run out.
  for (const Replaced& r : replaced_) {
    if (r.until <= now) gone.append(r.file);
  }
  std::erase_if(replaced_, [&](const Replaced& r) { return r.until <= now; });
  return gone;
}

std::optional<IconFiles::Clock::time_point> IconFiles::nextExpiry() const {
  if (replaced_.empty()) return std::nullopt;
  return std::min_element(replaced_.begin(), replaced_.end(),
                          [](const Replaced& a, const Replaced& b) { return a.until < b.until; })
      ->until;
}

QStringList IconFiles::all() const {
  QStringList files;
  for (const Replaced& r : replaced_) files.append(r.file);
  if (!shown_.isEmpty()) files.append(shown_);
  return files;
}

}  // namespace tokvane
