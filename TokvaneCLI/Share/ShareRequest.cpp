/*
 * Checks a machine name for `tokvane share` and returns the first rule it breaks as a message, or
 * none when it passes. Emptiness is checked first, then length, then plain text, so a name
 * breaking several rules gets only the earliest message.
 */
#include "TokvaneCLI/Share/ShareRequest.hpp"

#include "TokvaneCore/Foundation/JSONStrings.hpp"
#include "TokvaneCore/Machines/MachineFile.hpp"

namespace tokvane::cli {

std::optional<std::string> machineNameProblem(std::string_view name) {
  if (name.empty()) return "a machine name cannot be empty";
  // The limit counts UTF-8 bytes, not characters, so a name of short multi-byte characters can
  // fail it.
  if (name.size() > MachineFile::maxNameBytes) {
    return "a machine name can be at most " + std::to_string(MachineFile::maxNameBytes) + " bytes long; this one has " +
           std::to_string(name.size());
  }
  if (!JSONStrings::isPlainText(name)) {
    return "a machine name must be plain text: no line breaks, tabs or other control characters, no invalid "
           "UTF-8 and no characters that reorder text";
  }
  return std::nullopt;
}

}  // namespace tokvane::cli
