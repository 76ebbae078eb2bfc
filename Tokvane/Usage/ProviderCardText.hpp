#pragma once

#include <string>
#include <vector>

#include "TokvaneCore/Limits/Credits.hpp"
#include "TokvaneCore/Providers/ProviderLocations.hpp"
#include "TokvaneCore/Usage/ProviderID.hpp"

namespace tokvane {

// The texts of the Usage tab's cards. Pure functions of their arguments; the
// texts are UTF-8.

// "Unlimited", "$12.50 left", "$3.00 / $20.00", "$3.00 spent", "— / $20.00"
// or "—", the first that applies.
std::string creditsText(const Credits& credits);

// The provider's own page of its usage, and what a screen reader calls the
// link to it ("Manage Claude usage"; it shows "Manage usage ↗").
std::string manageUsageURL(ProviderID provider);
std::string manageUsageName(ProviderID provider);

// The folders the program reads the tools' files from, in the empty state's
// order, each normalised and with the home folder written "~".
std::vector<std::string> watchedFolders(const ProviderLocations& locations);

// The entries of `providers`, in order, that `present` contains.
std::vector<ProviderID> visibleProviders(const std::vector<ProviderID>& providers,
                                         const std::vector<ProviderID>& present);

}  // namespace tokvane
