/*
 * Keeps two key-to-value maps behind one mutex. The first holds values set by callers; a
 * subclass's persist hook receives the whole map after every set or remove. The second holds
 * registered defaults, which stay in memory. Lookups try the set values first, then the defaults.
 * The typed readers convert whichever variant they find, or fall back to false, 0 or none.
 */
#include "TokvaneEngine/Settings/UserDefaults.hpp"

#include <charconv>

namespace tokvane {

std::optional<DefaultsValue> UserDefaults::object(const std::string& key) const {
  std::lock_guard lock(mutex_);
  // A set value shadows a registered default for the same key. The value is returned by copy, so
  // the caller keeps it after the lock is released.
  if (auto it = values_.find(key); it != values_.end()) return it->second;
  if (auto it = registered_.find(key); it != registered_.end()) return it->second;
  return std::nullopt;
}

void UserDefaults::set(const std::string& key, DefaultsValue value) {
  std::lock_guard lock(mutex_);
  values_[key] = std::move(value);
  // Persist receives the whole map, not just the changed key, and runs under the lock, so two
  // writers can never hand it snapshots out of order.
  persist(values_);
}

void UserDefaults::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  values_.erase(key);
  persist(values_);
}

void UserDefaults::registerDefaults(const std::map<std::string, DefaultsValue>& defaults) {
  std::lock_guard lock(mutex_);
  // A key registered again takes the later value. Defaults are never passed to persist.
  for (const auto& [key, value] : defaults) registered_[key] = value;
}

void UserDefaults::replaceAll(std::map<std::string, DefaultsValue> values, const std::function<void()>& alongside) {
  std::lock_guard lock(mutex_);
  // Unlike set and remove, this does not call persist.
  values_ = std::move(values);
  // This runs while the non-recursive mutex is held, so it must not call any member that locks it
  // (object, set, the typed readers), or it deadlocks.
  if (alongside) alongside();
}

bool UserDefaults::boolValue(const std::string& key) const {
  // The lock is taken and released inside object, so each reader works on one copied value.
  const auto value = object(key);
  if (!value) return false;
  if (const bool* b = std::get_if<bool>(&*value)) return *b;
  // For example, 0.5 reads true and 0 reads false.
  if (const double* d = std::get_if<double>(&*value)) return *d != 0;
  if (const std::string* s = std::get_if<std::string>(&*value)) {
    // The match is exact: "Yes", "on" or " true" all read false.
    return *s == "YES" || *s == "yes" || *s == "true" || *s == "TRUE" || *s == "1";
  }
  return false;
}

double UserDefaults::doubleValue(const std::string& key) const {
  const auto value = object(key);
  if (!value) return 0;
  if (const double* d = std::get_if<double>(&*value)) return *d;
  if (const bool* b = std::get_if<bool>(&*value)) return *b ? 1 : 0;
  if (const std::string* s = std::get_if<std::string>(&*value)) {
    double parsed = 0;
    const auto result = std::from_chars(s->data(), s->data() + s->size(), parsed);
    // The whole text must parse. "3.5" gives 3.5, but "3.5x" stops early and "+3" fails, so both
    // give 0.
    if (result.ec == std::errc() && result.ptr == s->data() + s->size()) return parsed;
  }
  return 0;
}

std::optional<std::string> UserDefaults::stringValue(const std::string& key) const {
  const auto value = object(key);
  if (!value) return std::nullopt;
  // A number or bool is not turned into text; it reads as none.
  if (const std::string* s = std::get_if<std::string>(&*value)) return *s;
  return std::nullopt;
}

std::optional<Date> UserDefaults::dateValue(const std::string& key) const {
  const auto value = object(key);
  if (!value) return std::nullopt;
  if (const Date* d = std::get_if<Date>(&*value)) return *d;
  return std::nullopt;
}

}  // namespace tokvane
