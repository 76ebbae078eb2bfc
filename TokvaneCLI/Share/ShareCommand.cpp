#include "TokvaneCLI/Share/ShareCommand.hpp"

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "TokvaneEngine/Machines/MachineExchange.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "platform/linux/JSONFileUserDefaults.hpp"

namespace tokvane::cli {

namespace {

int fail(const ShareCommand::Surroundings& surroundings, const std::string& message) {
  std::fprintf(surroundings.err, "tokvane: share: %s\n", message.c_str());
  return 1;
}

// The settings as the programs take them: whether sharing is on, the folder
// and the name they use.
std::string stateText(const MachineExchange::Sharing& sharing, const std::filesystem::path& settingsFile) {
  std::error_code error;
  const bool found = std::filesystem::is_directory(sharing.folder, error);
  std::string text;
  text += "sharing: " + std::string(sharing.on ? "on" : "off") + "\n";
  text += "folder: " + sharing.folder.string() + (found ? "" : " (not found)") + "\n";
  text += "machine name: " + sharing.name + "\n";
  text += "settings: " + settingsFile.string() + "\n";
  return text;
}

}  // namespace

int ShareCommand::run(const ShareRequest& request, const Surroundings& surroundings) {
  const std::filesystem::path& file = surroundings.settingsFile;
  // What the command cannot read whole it must not write over: another
  // program's settings would go with it.
  if (const auto damage = JSONFileUserDefaults::damage(file)) {
    return fail(surroundings, "the settings file " + file.string() + " does not read whole (" + *damage +
                                  "); it was left as it is: mend or move it, then try again");
  }

  std::vector<std::string> problems;
  const auto access = request.change == ShareRequest::Change::show ? JSONFileUserDefaults::Access::readOnly
                                                                   : JSONFileUserDefaults::Access::readWrite;
  JSONFileUserDefaults defaults(
      file, [&problems](std::string_view line) { problems.emplace_back(line); }, access);
  if (!problems.empty()) {
    return fail(surroundings, "the settings file " + file.string() + " changed while it was read; try again");
  }
  Preferences preferences(defaults);

  if (request.change == ShareRequest::Change::on) {
    std::string folder =
        preferences.shareFolder().empty() ? Preferences::defaultShareFolder() : preferences.shareFolder();
    if (request.folder) {
      std::error_code error;
      const std::filesystem::path absolute = std::filesystem::absolute(*request.folder, error).lexically_normal();
      if (error) return fail(surroundings, "--folder: " + *request.folder + ": " + error.message());
      folder = absolute.string();
      // A trailing separator names the same folder; keep the path plain.
      if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    }
    std::error_code error;
    if (std::filesystem::exists(folder, error) && !std::filesystem::is_directory(folder, error)) {
      return fail(surroundings, "--folder: " + folder + " is not a folder");
    }
    // The folder and the name first: a program following the file turns
    // sharing on into the folder given, never into the one before it.
    preferences.setShareFolder(folder);
    if (request.name) preferences.setMachineName(*request.name);
    preferences.setShareUsage(true);
  } else if (request.change == ShareRequest::Change::off) {
    preferences.setShareUsage(false);
  }
  if (!problems.empty()) {
    std::string problem = problems.front();
    if (const std::string prefix = "Tokvane: "; problem.rfind(prefix, 0) == 0) problem.erase(0, prefix.size());
    return fail(surroundings, problem);
  }

  const std::string text = stateText(MachineExchange::sharing(preferences, defaults), file);
  const bool written = std::fwrite(text.data(), 1, text.size(), surroundings.out) == text.size();
  return std::fflush(surroundings.out) == 0 && written ? 0 : 1;
}

}  // namespace tokvane::cli
