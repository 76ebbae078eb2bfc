/*
 * Cursor provider that keeps none of its constructor arguments: fetch reports unavailable, stamped
 * with the caller's time, and usageEvents returns an empty list for any date.
 */
#include "TokvaneCore/Providers/CursorProvider.hpp"

namespace tokvane {

CursorProvider::CursorProvider(const std::shared_ptr<CredentialSource>&, const std::shared_ptr<HTTPClient>&,
                               const std::filesystem::path&) {}

ProviderLimits CursorProvider::fetch(Date now) {
  ProviderLimits limits;
  limits.status = ProviderStatus::unavailable;
  limits.fetchedAt = now;
  return limits;
}

std::vector<UsageEvent> CursorProvider::usageEvents(Date) const { return {}; }

}  // namespace tokvane
