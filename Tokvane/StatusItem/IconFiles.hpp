#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <vector>

namespace tokvane {

// The icon files of the status item that a host may still read: the one
// shown, and each one it replaced, for `keep` after it was replaced.
//
// A host that reads only icon names learns a name from our properties (at
// the item's registration, or after NewIcon) and loads the file later, on
// its own time: GNOME's indicator extension asks for the properties
// asynchronously and then looks the name up in our folder through an icon
// theme. At start the item shows two icons in quick succession (the app
// symbol, then the first title), so a host often holds the first name
// while the second is already shown; deleting the first file at once made
// that lookup fail. A minute is far longer than any host takes from reading
// a name to loading it (well under a second when idle, a few seconds while
// a desktop starts), and the icon changes at most with the limits (every
// few minutes), so only a handful of files are ever kept.
class IconFiles {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds keep{60};

  // `file` is shown from `now` on; the one shown before it is kept until
  // `keep` has passed.
  void show(QString file, Clock::time_point now);
  // The files whose time ran out at `now`, oldest first; they are no longer
  // kept.
  QStringList expire(Clock::time_point now);
  // When the next kept file runs out; none while only the shown one is kept.
  std::optional<Clock::time_point> nextExpiry() const;

  // The file shown (empty before the first).
  const QString& shown() const { return shown_; }
  // Every file still kept, the shown one last.
  QStringList all() const;

 private:
  struct Replaced {
    QString file;
    Clock::time_point until;
  };
  QString shown_;
  std::vector<Replaced> replaced_;
};

}  // namespace tokvane
