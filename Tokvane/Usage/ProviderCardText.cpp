/*
 * Builds the Usage tab's strings from core data: the credits summary, each provider's usage page
 * and the spoken name of its link, the folder list for the empty state, and the provider filter.
 * watchedFolders merges the log roots with the login folders of tools that keep no logs, then
 * normalises each path and shortens those under the home folder to a "~/" form.
 */
#include "Tokvane/Usage/ProviderCardText.hpp"

#include <algorithm>
#include <filesystem>

#include "TokvaneCore/Format/MeterFormat.hpp"
#include "TokvaneCore/Usage/ToolTable.hpp"

namespace tokvane {

namespace {

// A path without "." and ".." parts and without a trailing separator.
std::string standardized(const std::filesystem::path& path) {
  // lexically_normal works on the text alone, without touching the file system. It can leave a
  // trailing separator, which the loop strips while keeping a lone "/".
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::string creditsText(const Credits& credits) {
  using MeterFormat::usd;
  if (credits.unlimited) return "Unlimited";
  if (credits.balanceUSD) return usd(credits.balanceUSD) + " left";
  if (credits.spentUSD && credits.limitUSD) return usd(credits.spentUSD) + " / " + usd(credits.limitUSD);
  if (credits.spentUSD) return usd(credits.spentUSD) + " spent";
  if (credits.limitUSD) return "\u2014 / " + usd(credits.limitUSD);
  return "\u2014";
}

std::string manageUsageURL(ProviderID provider) {
  switch (provider) {
    case ProviderID::claude: return "https://claude.ai/settings/usage";
    case ProviderID::codex: return "https://chatgpt.com/codex/settings/usage";
    case ProviderID::grok: return "https://grok.com";
    case ProviderID::cursor: return "https://cursor.com/dashboard?tab=usage";
  }
  // Reached only for a value outside the listed enumerators; it falls back to the first provider's
  // page.
  return "https://claude.ai/settings/usage";
}

std::string manageUsageName(ProviderID provider) { return "Manage " + std::string(displayName(provider)) + " usage"; }

std::vector<std::string> watchedFolders(const ProviderLocations& locations) {
  // Every folder of logs, then the login folder of each tool that writes
  // none (found by its login file alone).
  std::vector<std::filesystem::path> folders;
  for (auto& root : locations.logRoots()) folders.push_back(std::move(root.folder));
  for (const ToolTable::Row& tool : ToolTable::rows()) {
    if (!tool.logFolders.empty()) continue;
    if (auto login = locations.loginFile(tool.id)) folders.push_back(login->parent_path());
  }
  const std::string home = standardized(locations.home());
  // The prefix ends in a separator, so a sibling such as /home/ux is not taken as lying inside
  // /home/u; a home of "/" is already its own prefix.
  const std::string prefix = home == "/" ? home : home + "/";
  std::vector<std::string> shown;
  shown.reserve(folders.size());
  for (const auto& folder : folders) {
    std::string path = standardized(folder);
    // The path must be longer than the prefix, so the home folder itself stays as written. For
    // example, with home /home/u, /home/u/.claude/projects becomes "~/.claude/projects".
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) {
      path = "~/" + path.substr(prefix.size());
    }
    shown.push_back(std::move(path));
  }
  return shown;
}

std::vector<ProviderID> visibleProviders(const std::vector<ProviderID>& providers,
                                         const std::vector<ProviderID>& present) {
  std::vector<ProviderID> visible;
  // Keeps the order of `providers`, including any duplicates; each entry costs a linear search of
  // `present`.
  for (ProviderID provider : providers) {
    if (std::find(present.begin(), present.end(), provider) != present.end()) visible.push_back(provider);
  }
  return visible;
}

}  // namespace tokvane
