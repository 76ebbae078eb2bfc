/*
 * Grok provider that keeps none of its constructor arguments; fetch returns limits marked
 * unavailable, stamped with the time passed in.
 */
#include "TokvaneCore/Providers/GrokLimitsProvider.hpp"

namespace tokvane {

GrokLimitsProvider::GrokLimitsProvider(const std::shared_ptr<CredentialSource>&, const std::shared_ptr<HTTPClient>&,
                                       const std::filesystem::path&) {}

ProviderLimits GrokLimitsProvider::fetch(Date now) {
  ProviderLimits limits;
  limits.status = ProviderStatus::unavailable;
  limits.fetchedAt = now;
  return limits;
}

}  // namespace tokvane
