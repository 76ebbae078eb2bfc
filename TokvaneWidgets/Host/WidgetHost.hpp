#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TokvaneCore/Snapshot/SnapshotStore.hpp"
#include "TokvaneWidgets/Host/GalleryWindow.hpp"
#include "TokvaneWidgets/Host/InstanceFile.hpp"
#include "TokvaneWidgets/Host/WallClockTimer.hpp"
#include "TokvaneWidgets/Host/WidgetInstance.hpp"
#include "TokvaneWidgets/Timeline/Timelines.hpp"

namespace tokvane::widgets {

class DesktopWidgetWindow;

// The host of the desktop widgets: it keeps the placed widgets (and their
// file), gives each its timeline from the snapshot store, shows the entry
// that is due, rebuilds the timelines at their reload dates, when the
// snapshot file is replaced and when asked to, and advances running
// countdowns once a second while there are any.
class WidgetHost : public QObject {
  Q_OBJECT

 public:
  struct Options {
    std::filesystem::path instanceFile;
    std::optional<std::filesystem::path> snapshotDirectory;  // none: no store
    std::optional<std::filesystem::path> autostartEntry;     // none: leave login alone
    std::string program;                                     // started at login
    bool translucent = false;                                // rounded corners over a compositor
    std::function<Date()> clock = [] { return Date::now(); };
  };

  explicit WidgetHost(Options options, QObject* parent = nullptr);
  ~WidgetHost() override;

  // Places the stored widgets; with none, shows the gallery (saying why
  // when the file held widgets that cannot be shown). Stored entries that
  // cannot be shown stay in the file. The login entry is written when there
  // are widgets and never removed here: only the user's removal of the last
  // widget removes it.
  void start();

  void showGallery();
  // What the gallery says when it opens at start because none of the
  // stored widgets can be shown: why, and where a damaged file went
  // (`aside`); empty when the file simply held none.
  static std::string galleryNote(const InstanceFile::ReadResult& stored,
                                 const std::optional<std::filesystem::path>& aside);
  // Closes the gallery and places a new widget of the kind where neither
  // another widget nor a window covers it, as far as there is room.
  void addWidget(WidgetKind kind);
  // Reads the store once and rebuilds every timeline.
  void reloadAll();
  // Looks at the clock: shows the entries now due, rebuilds what is due.
  void recheck();

  int widgetCount() const { return static_cast<int>(slots_.size()); }
  DesktopWidgetWindow* window(int index) const;
  const Timeline& timeline(int index) const;
  std::vector<WidgetInstance> instances() const;
  GalleryWindow* gallery() const { return gallery_; }
  // How many times the timelines were rebuilt (for the tests).
  int reloads() const { return reloads_; }
  const WallClockTimer& wakeTimer() const { return wake_; }
  bool ticking() const { return tick_.isActive(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  // Nothing left to show: no widget and no gallery.
  void idle();

 private:
  struct Slot;
  // One entry of the instance file, in its order: a placed widget, or an
  // entry kept only in the file as it was read.
  struct FileEntry {
    Slot* slot = nullptr;
    std::string stored;
  };

  Slot* createSlot(const WidgetInstance& instance);
  void removeSlot(Slot* slot);
  void apply(Slot& slot, Date now);
  void schedule(Date now);
  void tick();
  void save();
  void syncAutostart();
  void watchSnapshot();
  // Reads the store and returns the snapshot to show: the last good one
  // stays over a damaged or missing file (WidgetDisplay::shownSnapshot).
  const std::optional<Snapshot>& readSnapshot();
  void refreshGallery(Date now);

  Options options_;
  SnapshotStore store_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<FileEntry> fileEntries_;
  std::string otherKeys_;  // the instance file's top-level keys besides its list
  QPointer<GalleryWindow> gallery_;
  WallClockTimer wake_;
  QTimer tick_;
  QTimer fileChange_;
  QFileSystemWatcher watcher_;
  std::optional<Snapshot> shown_;
  SnapshotStore::ReadState lastRead_ = SnapshotStore::ReadState::snapshot;
  int reloads_ = 0;
};

}  // namespace tokvane::widgets
