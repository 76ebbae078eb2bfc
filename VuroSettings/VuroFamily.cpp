/*
 * Holds one function-local static list of apps plus the studio link. C++ builds it once, on the
 * first call, with thread-safe initialisation. It offers two linear scans over the list by exact,
 * case-sensitive id.
 */
#include "VuroSettings/VuroFamily.hpp"

namespace vuro {

const VuroFamily& VuroFamily::current() {
  static const VuroFamily family{
      {
          {"tokvane", "Tokvane", "Your AI coding usage, at a glance.", QUrl("https://tokvane.app")},
          {"clipjar", "Clipjar", "Everything you copied, one keystroke away.", QUrl("https://clipjar.vuro.app")},
          {"quietly", "Quietly", "Focus sessions that silence the noise for you.", QUrl("https://quietly.vuro.app")},
          {"pinpad", "Pinpad", "Sticky notes that stay above your work.", QUrl("https://pinpad.vuro.app")},
      },
      QUrl("https://vuro.app")};
  return family;
}

std::vector<FamilyApp> VuroFamily::others(const QString& than) const {
  std::vector<FamilyApp> result;
  for (const FamilyApp& app : apps) {
    // Order is kept, and an id matching no app returns every app.
    if (app.id != than) result.push_back(app);
  }
  return result;
}

std::optional<FamilyApp> VuroFamily::app(const QString& id) const {
  for (const FamilyApp& candidate : apps) {
    // Returns a copy of the first match, so a later app with the same id would never be found.
    if (candidate.id == id) return candidate;
  }
  return std::nullopt;
}

}  // namespace vuro
