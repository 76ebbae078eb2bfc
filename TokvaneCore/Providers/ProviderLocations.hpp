#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <vector>

#include "TokvaneCore/Usage/ProviderID.hpp"

namespace tokvane {

// Where each tool keeps the files the system reads, under one home folder.
// Every location is derived on request; nothing is cached.
class ProviderLocations {
 public:
  explicit ProviderLocations(std::filesystem::path home) : home_(std::move(home)) {}

  // The current user's home ($HOME, else the password database), made once.
  static const ProviderLocations& live();

  const std::filesystem::path& home() const { return home_; }

  // A tool's own folder, and its files, as its row in the `ToolTable` gives them.
  std::filesystem::path toolHome(ProviderID provider) const;
  std::filesystem::path claudeHome() const { return toolHome(ProviderID::claude); }
  std::filesystem::path codexHome() const { return toolHome(ProviderID::codex); }
  std::filesystem::path grokHome() const { return toolHome(ProviderID::grok); }

  // The tool's folders of session logs, in the order they are read.
  std::vector<std::filesystem::path> logFolders(ProviderID provider) const;
  std::filesystem::path claudeProjects() const { return logFolders(ProviderID::claude)[0]; }
  // The live sessions first, then the archived ones.
  std::array<std::filesystem::path, 2> codexSessions() const {
    auto folders = logFolders(ProviderID::codex);
    return {std::move(folders[0]), std::move(folders[1])};
  }
  std::filesystem::path grokSessions() const { return logFolders(ProviderID::grok)[0]; }

  // Every folder of session logs, with the tool that writes it: Claude's
  // projects, Codex's live and archived sessions, Grok's sessions, in that
  // order. The indexer reads these and the watcher watches them.
  struct LogRoot {
    ProviderID provider;
    std::filesystem::path folder;
    friend bool operator==(const LogRoot&, const LogRoot&) = default;
  };
  std::vector<LogRoot> logRoots() const;
  // The tool's login file whose presence alone makes it present; none when
  // it has no such file.
  std::optional<std::filesystem::path> loginFile(ProviderID provider) const;
  std::filesystem::path cursorStateDB() const { return *loginFile(ProviderID::cursor); }
  std::filesystem::path codexAuthFile() const { return *loginFile(ProviderID::codex); }

  // Whether the tool's files exist right now (a file or a folder both count):
  // its first log folder or its login file. Codex counts when its live
  // sessions folder or its login file exists.
  bool isPresent(ProviderID provider) const;
  // The providers of the list that are present, in the list's order: the
  // application's present providers, of the enabled ones in the user's order.
  std::vector<ProviderID> presentAmong(const std::vector<ProviderID>& providers) const;

  // The folders, besides the log roots, whose contents decide isPresent: the
  // ones that hold a tool's login file (Codex's home with auth.json, Cursor's
  // global storage with its state database). Watched with the log roots, so
  // that a login that appears makes its tool present.
  std::vector<std::filesystem::path> loginFolders() const;

  friend bool operator==(const ProviderLocations&, const ProviderLocations&) = default;

 private:
  std::filesystem::path home_;
};

}  // namespace tokvane
