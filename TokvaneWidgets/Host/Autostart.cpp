/*
 * Keeps the widgets' XDG autostart entry in the state asked for. sync deletes the entry when it is
 * not wanted. Otherwise it writes the entry atomically, unless the file already holds exactly the
 * same text.
 */
#include "TokvaneWidgets/Host/Autostart.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "TokvaneCore/Foundation/AtomicFile.hpp"
#include "TokvaneCore/Foundation/XDGPaths.hpp"
#include "VuroDesktop/XDGAutostart.hpp"

namespace tokvane::widgets::Autostart {

// The entry lives under the configuration home's autostart directory, named entryName.
std::filesystem::path entryPath() { return XDGPaths::configHome() / "autostart" / entryName; }

std::string entryText(const std::string& program) {
  return vuro::XDGAutostart::entryFor(QStringLiteral("Tokvane Widgets"), QString::fromStdString(program), false,
                                      QStringLiteral("Tokvane's limits and costs on the desktop"),
                                      {{QStringLiteral("Terminal"), QStringLiteral("false")},
                                       {QStringLiteral("NoDisplay"), QStringLiteral("true")},
                                       {QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("true")}})
      .toStdString();
}

bool sync(const std::filesystem::path& path, bool wanted, const std::string& program) {
  std::error_code error;
  if (!wanted) {
    // Removing a file that does not exist sets no error, so it gives true.
    std::filesystem::remove(path, error);
    return !error;
  }
  const std::string text = entryText(program);
  {
    std::ifstream existing(path, std::ios::binary);
    // A missing or unreadable file falls through to the write.
    if (existing) {
      std::ostringstream current;
      current << existing.rdbuf();
      // The bytes are compared as written, so an unchanged entry is never rewritten.
      if (current.str() == text) return true;
    }
  }
  try {
    AtomicFile::write(path, text);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace tokvane::widgets::Autostart
