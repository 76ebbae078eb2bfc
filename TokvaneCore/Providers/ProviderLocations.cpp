/*
 * Derives every tool's paths by joining the home folder with the folder and file names in the
 * tool's ToolTable row, recomputing them on each call. logRoots and loginFolders walk all table
 * rows in table order. isPresent probes the filesystem for the first log folder and then the login
 * file, and presentAmong filters a list through it while keeping the list's order.
 */
#include "TokvaneCore/Providers/ProviderLocations.hpp"

#include "TokvaneCore/Foundation/XDGPaths.hpp"
#include "TokvaneCore/Usage/ToolTable.hpp"

namespace tokvane {

namespace {

bool pathExists(const std::filesystem::path& path) {
  // The error_code overload turns a permission or I/O failure into false instead of throwing.
  std::error_code error;
  return std::filesystem::exists(path, error);
}

}  // namespace

const ProviderLocations& ProviderLocations::live() {
  // A function-local static is built on the first call, so the home is looked up once per process.
  static const ProviderLocations shared(XDGPaths::home());
  return shared;
}

std::filesystem::path ProviderLocations::toolHome(ProviderID provider) const {
  return home_ / ToolTable::row(provider).homeFolder;
}

std::vector<std::filesystem::path> ProviderLocations::logFolders(ProviderID provider) const {
  const std::filesystem::path folder = toolHome(provider);
  std::vector<std::filesystem::path> folders;
  for (const std::string_view name : ToolTable::row(provider).logFolders) folders.push_back(folder / name);
  return folders;
}

std::optional<std::filesystem::path> ProviderLocations::loginFile(ProviderID provider) const {
  const std::string_view name = ToolTable::row(provider).loginFile;
  // An empty loginFile name in the table means the tool has no login file.
  if (name.empty()) return std::nullopt;
  return toolHome(provider) / name;
}

std::vector<ProviderLocations::LogRoot> ProviderLocations::logRoots() const {
  std::vector<LogRoot> roots;
  for (const ToolTable::Row& tool : ToolTable::rows()) {
    for (auto& folder : logFolders(tool.id)) roots.push_back({tool.id, std::move(folder)});
  }
  return roots;
}

std::vector<std::filesystem::path> ProviderLocations::loginFolders() const {
  std::vector<std::filesystem::path> folders;
  for (const ToolTable::Row& tool : ToolTable::rows()) {
    if (auto file = loginFile(tool.id)) folders.push_back(file->parent_path());
  }
  return folders;
}

bool ProviderLocations::isPresent(ProviderID provider) const {
  const std::vector<std::filesystem::path> folders = logFolders(provider);
  // Only the first log folder counts, so an archived-sessions folder alone never makes a tool
  // present.
  if (!folders.empty() && pathExists(folders.front())) return true;
  const auto login = loginFile(provider);
  return login && pathExists(*login);
}

std::vector<ProviderID> ProviderLocations::presentAmong(const std::vector<ProviderID>& providers) const {
  std::vector<ProviderID> present;
  for (const ProviderID id : providers) {
    if (isPresent(id)) present.push_back(id);
  }
  return present;
}

}  // namespace tokvane
