/*
 * Runs the desktop widgets. `start` reads the instance file, brings each shown entry onto a screen
 * and opens one window per entry; entries it cannot show stay in `fileEntries_`, so `save` writes
 * them back in the file's order. Each window's signals come back to the host, which saves, posts
 * to the bus or opens the gallery. `reloadAll` reads the snapshot, rebuilds every timeline and
 * applies the current entry. `schedule` then arms `wake_` for the next timeline change, and
 * `tick_` for each second while a countdown runs. Changes in the watched folder reach `reloadAll`
 * through a short debounce, and `idle` is emitted once no widget is left and the gallery is not
 * visible.
 */
#include "TokvaneWidgets/Host/WidgetHost.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "TokvaneCore/Presentation/WidgetDisplay.hpp"
#include "TokvaneWidgets/Bus/WidgetBus.hpp"
#include "TokvaneWidgets/Display/WidgetModel.hpp"
#include "TokvaneWidgets/Host/Autostart.hpp"
#include "TokvaneWidgets/Host/DesktopWidgetWindow.hpp"
#include "TokvaneWidgets/Host/GalleryWindow.hpp"
#include "TokvaneWidgets/Host/InstanceFile.hpp"
#include "TokvaneWidgets/Host/Placement.hpp"
#include "TokvaneWidgets/Host/WindowHints.hpp"

namespace tokvane::widgets {

namespace {

void logLine(const std::string& line) { std::fprintf(stderr, "tokvane-widgets: %s\n", line.c_str()); }

}  // namespace

// One shown widget. It is held by `std::unique_ptr`, so its address stays fixed while `slots_`
// grows; that is why the window's lambdas can capture it as a raw pointer.
struct WidgetHost::Slot {
  WidgetInstance instance;
  std::string stored;  // the entry as the file held it, for the keys the host does not know
  bool keepsStoredProvider = false;
  Timeline timeline;
  DesktopWidgetWindow* window = nullptr;
};

WidgetHost::WidgetHost(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), store_(options_.snapshotDirectory) {
  connect(&wake_, &WallClockTimer::fired, this, &WidgetHost::recheck);
  tick_.setSingleShot(true);
  tick_.setTimerType(Qt::PreciseTimer);
  connect(&tick_, &QTimer::timeout, this, &WidgetHost::tick);
  // An atomic replace shows up as a few directory changes in a row.
  fileChange_.setSingleShot(true);
  // Each change restarts the timer, so a burst of changes gives a single reload 150 ms after the
  // last one.
  fileChange_.setInterval(150);
  connect(&fileChange_, &QTimer::timeout, this, &WidgetHost::reloadAll);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { fileChange_.start(); });
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { fileChange_.start(); });
}

WidgetHost::~WidgetHost() {
  // The windows are made without a parent, so the host deletes them itself.
  for (auto& slot : slots_) delete slot->window;
  if (gallery_ != nullptr) {
    gallery_->removeEventFilter(this);
    delete gallery_.data();
  }
}

void WidgetHost::start() {
  const InstanceFile::ReadResult stored = InstanceFile::read(options_.instanceFile);
  for (const auto& problem : stored.problems) logLine(options_.instanceFile.string() + ": " + problem);
  std::optional<std::filesystem::path> aside;
  // A damaged file is moved aside before any save could overwrite it with an empty list.
  if (stored.damaged) {
    // Kept aside under a name of its own, so that saving the next placement
    // loses nothing, nor does a later damage replace this copy.
    aside = InstanceFile::keepDamaged(options_.instanceFile, options_.clock());
    logLine(options_.instanceFile.string() + " is damaged; no widgets placed" +
            (aside ? ", the file was kept as " + aside->string() : ", and it could not be moved aside"));
  }
  otherKeys_ = stored.otherKeys;
  // A widget left where no screen is now (a monitor unplugged, a smaller
  // resolution, a hand-edited file) comes back wholly on a screen.
  std::vector<QRect> workAreas;
  for (const QScreen* screen : QGuiApplication::screens()) workAreas.push_back(screen->availableGeometry());
  bool moved = false;
  for (const auto& entry : stored.entries) {
    if (!entry.widget) {
      fileEntries_.push_back(FileEntry{nullptr, entry.stored});
      continue;
    }
    WidgetInstance instance = *entry.widget;
    const auto& kindInfo = info(instance.kind);
    // The stored position with the kind's size; `bringOnScreen` returns the same point when it
    // already lies on a screen.
    const QPoint position = bringOnScreen(QRect(instance.x, instance.y, kindInfo.width, kindInfo.height), workAreas);
    if (position != QPoint(instance.x, instance.y)) {
      instance.x = position.x();
      instance.y = position.y();
      moved = true;
    }
    Slot* slot = createSlot(instance);
    slot->stored = entry.stored;
    slot->keepsStoredProvider = entry.keepsStoredProvider;
  }
  // The file is rewritten only when some position changed, so that it keeps the corrected place.
  if (moved) save();
  watchSnapshot();
  reloadAll();
  if (!slots_.empty()) syncAutostart();
  // Without any widget the gallery opens, and `showGallery` sets `gallery_` before the note is
  // given to it.
  if (slots_.empty()) {
    showGallery();
    gallery_->setNote(QString::fromStdString(galleryNote(stored, aside)));
  }
}

std::string WidgetHost::galleryNote(const InstanceFile::ReadResult& stored,
                                    const std::optional<std::filesystem::path>& aside) {
  if (stored.damaged) {
    if (!aside) return "Your placed widgets could not be read: see the log.";
    return "Your placed widgets could not be read. The file was kept as " + aside->filename().string() +
           ": see the log.";
  }
  // Entries the file holds but the host does not show: 5 entries with 3 instances give "2 placed
  // widgets could not be shown".
  const size_t hidden = stored.entries.size() - stored.instances.size();
  if (hidden == 0) return {};
  return (hidden == 1 ? std::string("1 placed widget") : std::to_string(hidden) + " placed widgets") +
         " could not be shown: see the log.";
}

// `at` throws std::out_of_range for an index outside the slots.
DesktopWidgetWindow* WidgetHost::window(int index) const { return slots_.at(static_cast<size_t>(index))->window; }

const Timeline& WidgetHost::timeline(int index) const { return slots_.at(static_cast<size_t>(index))->timeline; }

std::vector<WidgetInstance> WidgetHost::instances() const {
  std::vector<WidgetInstance> result;
  for (const auto& slot : slots_) result.push_back(slot->instance);
  return result;
}

WidgetHost::Slot* WidgetHost::createSlot(const WidgetInstance& instance) {
  auto slot = std::make_unique<Slot>();
  slot->instance = instance;
  auto* window = new DesktopWidgetWindow(instance.kind, options_.translucent);
  slot->window = window;
  Slot* raw = slot.get();
  // A finished drag stores the window's new position and saves it at once.
  connect(window, &DesktopWidgetWindow::moved, this, [this, raw](QPoint position) {
    raw->instance.x = position.x();
    raw->instance.y = position.y();
    save();
  });
  connect(window, &DesktopWidgetWindow::refreshClicked, this, [] { WidgetBus::postRefresh(); });
  connect(window, &DesktopWidgetWindow::openClicked, this, [] { WidgetBus::openApplication(); });
  connect(window, &DesktopWidgetWindow::providerChosen, this, [this, raw](ProviderID provider) {
    // Picking the provider already shown does nothing, unless an unknown stored provider is still
    // kept; the pick then replaces it in the file.
    if (raw->instance.provider == provider && !raw->keepsStoredProvider) return;
    raw->instance.provider = provider;
    raw->keepsStoredProvider = false;
    save();
    reloadAll();
  });
  // Removal waits for the context menu that asked for it to close.
  connect(window, &DesktopWidgetWindow::removeRequested, this,
          [this, raw] { QTimer::singleShot(0, this, [this, raw] { removeSlot(raw); }); });
  connect(window, &DesktopWidgetWindow::addRequested, this, &WidgetHost::showGallery);
  slots_.push_back(std::move(slot));
  // A new widget goes to the end of the file's order; its stored text lives in the slot, not in
  // this entry.
  fileEntries_.push_back(FileEntry{raw, {}});
  window->showOnDesktop(QPoint(instance.x, instance.y));
  return raw;
}

void WidgetHost::removeSlot(Slot* slot) {
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    if (it->get() != slot) continue;
    (*it)->window->hide();
    (*it)->window->deleteLater();
    // Erasing destroys the Slot; its window was already hidden and will be deleted by the event
    // loop.
    slots_.erase(it);
    break;
  }
  // Dropping the matching entry removes the widget from the file at the next save.
  std::erase_if(fileEntries_, [slot](const FileEntry& entry) { return entry.slot == slot; });
  save();
  syncAutostart();
  schedule(options_.clock());
  // Nothing left to show: the host is idle unless the gallery is still open.
  if (slots_.empty() && (gallery_ == nullptr || !gallery_->isVisible())) emit idle();
}

void WidgetHost::addWidget(WidgetKind kind) {
  // The gallery has done its work, and the new widget must not land behind it.
  if (gallery_ != nullptr && gallery_->isVisible()) gallery_->close();
  std::vector<QRect> placed;
  for (const auto& slot : slots_) placed.push_back(slot->window->geometry());
  // Used only when there is no primary screen.
  QRect workArea(0, 0, 1280, 800);
  if (QScreen* screen = QGuiApplication::primaryScreen()) workArea = screen->availableGeometry();
  const auto& kindInfo = info(kind);
  // Widgets stay below every window: a spot no window covers, where there is one.
  const QPoint position =
      placeNewWidget(placed, workArea, QSize(kindInfo.width, kindInfo.height), WindowHints::otherWindows());
  createSlot(WidgetInstance{kind, position.x(), position.y(), ProviderID::claude});
  // A widget now exists, so the note about missing widgets no longer applies.
  if (gallery_ != nullptr) gallery_->setNote({});
  save();
  syncAutostart();
  reloadAll();
}

void WidgetHost::reloadAll() {
  ++reloads_;
  const Date now = options_.clock();
  const std::optional<Snapshot> stored = readSnapshot();
  for (auto& slot : slots_) {
    slot->timeline = Timelines::timeline(stored, now, slot->instance.kind, slot->instance.provider);
    apply(*slot, now);
  }
  if (gallery_ != nullptr && gallery_->isVisible()) {
    // The gallery previews always use Claude, whatever the placed widgets show.
    gallery_->setPreview(Timelines::sampleEntry(stored, ProviderID::claude, now), now);
  }
  // An atomic replace leaves the watcher on the old file: watch again.
  watchSnapshot();
  schedule(now);
}

void WidgetHost::recheck() {
  const Date now = options_.clock();
  for (const auto& slot : slots_) {
    // One slot due for a reload reloads them all, and `reloadAll` also applies and reschedules;
    // otherwise the current entries are only applied again.
    if (TimelineSchedule::reloadDue(slot->timeline, now)) return reloadAll();
  }
  for (auto& slot : slots_) apply(*slot, now);
  refreshGallery(now);
  schedule(now);
}

void WidgetHost::apply(Slot& slot, Date now) {
  // With an empty timeline the window keeps its last model.
  if (slot.timeline.entries.empty()) return;
  const SnapshotEntry& entry = TimelineSchedule::entryAt(slot.timeline, now);
  slot.window->setModel(makeWidgetModel(slot.instance.kind, entry), now);
}

void WidgetHost::refreshGallery(Date now) {
  if (gallery_ == nullptr || !gallery_->isVisible()) return;
  for (WidgetKind kind : allWidgetKinds) gallery_->preview(kind)->setClock(now);
}

void WidgetHost::schedule(Date now) {
  std::optional<Date> next;
  bool running = false;
  for (const auto& slot : slots_) {
    const Date change = TimelineSchedule::nextChange(slot->timeline, now);
    // `next` is the earliest change over all slots; it stays empty without slots.
    if (!next || change < *next) next = change;
    running = running || slot->window->model().hasRunningCountdown();
  }
  if (gallery_ != nullptr && gallery_->isVisible()) {
    for (WidgetKind kind : allWidgetKinds) running = running || gallery_->preview(kind)->model().hasRunningCountdown();
  }
  if (next) {
    // The timer runs on the wall clock; the host's clock may be another.
    wake_.fireAt(Date::now() + (*next - now));
  } else {
    wake_.stop();
  }
  if (!running) {
    tick_.stop();
  } else if (!tick_.isActive()) {
    // Just after the next whole second, so the texts change with the clock.
    const double fraction = now.unixSeconds() - std::floor(now.unixSeconds());
    // At 0.300 s past a second this gives 0.7 × 1000 + 5 = 705 ms. The timer is single-shot and
    // `tick` calls `schedule`, which starts it again.
    tick_.start(static_cast<int>((1.0 - fraction) * 1000) + 5);
  }
}

void WidgetHost::tick() {
  const Date now = options_.clock();
  for (auto& slot : slots_) slot->window->setClock(now);
  refreshGallery(now);
  schedule(now);
}

void WidgetHost::save() {
  try {
    std::vector<InstanceFile::Entry> entries;
    entries.reserve(fileEntries_.size());
    for (const auto& entry : fileEntries_) {
      if (entry.slot == nullptr) {
        // An entry the host does not show is written back as it was read.
        entries.push_back(InstanceFile::Entry{std::nullopt, entry.stored, false});
      } else {
        entries.push_back(
            InstanceFile::Entry{entry.slot->instance, entry.slot->stored, entry.slot->keepsStoredProvider});
      }
    }
    InstanceFile::write(options_.instanceFile, entries, otherKeys_);
  } catch (const std::system_error& error) {
    // A failed write is only logged; the widgets keep their state in memory.
    logLine("cannot write " + options_.instanceFile.string() + ": " + error.what());
  }
}

void WidgetHost::syncAutostart() {
  if (!options_.autostartEntry) return;
  // The login entry is kept exactly while at least one widget exists.
  if (!Autostart::sync(*options_.autostartEntry, !slots_.empty(), options_.program)) {
    logLine("cannot update the login entry " + options_.autostartEntry->string());
  }
}

const std::optional<Snapshot>& WidgetHost::readSnapshot() {
  const SnapshotStore::ReadResult read = store_.readResult();
  // Told once each time the file turns bad, not at every read.
  if (read.state == SnapshotStore::ReadState::unreadable && lastRead_ != read.state && store_.directory()) {
    logLine((*store_.directory() / SnapshotStore::fileName).string() + " is not a snapshot; " +
            (shown_ ? "the widgets keep the last one read" : "nothing to show until the next one"));
  }
  lastRead_ = read.state;
  // Kept in a member, so the returned reference stays valid after the call.
  shown_ = WidgetDisplay::shownSnapshot(shown_, read);
  return shown_;
}

void WidgetHost::watchSnapshot() {
  if (!store_.directory()) return;
  const std::filesystem::path directory = *store_.directory();
  const QString file = QString::fromStdString((directory / SnapshotStore::fileName).string());
  QStringList wanted;
  std::error_code error;
  if (std::filesystem::is_directory(directory, error)) {
    wanted << QString::fromStdString(directory.string());
    // The file is watched only while it exists; watching the folder also catches its creation.
    if (std::filesystem::exists(directory / SnapshotStore::fileName, error)) wanted << file;
  } else {
    // The folder is made with the first snapshot: watch the nearest folder
    // above it that exists.
    for (auto above = directory.parent_path(); !above.empty(); above = above.parent_path()) {
      if (std::filesystem::is_directory(above, error)) {
        wanted << QString::fromStdString(above.string());
        break;
      }
      // A filesystem root is its own parent, which ends the walk there.
      if (above == above.parent_path()) break;
    }
  }
  // Adds the wanted paths that are not watched yet and drops the watched ones that are no longer
  // wanted.
  QStringList watched = watcher_.files() + watcher_.directories();
  for (const QString& path : wanted) {
    if (!watched.contains(path)) watcher_.addPath(path);
  }
  for (const QString& path : watched) {
    if (!wanted.contains(path)) watcher_.removePath(path);
  }
}

bool WidgetHost::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close && slots_.empty() && watched == gallery_) {
    // Checked on the next turn of the event loop, after the close has hidden the window. If the
    // close came from `addWidget`, the new slot exists by then, and `idle` is not emitted.
    QTimer::singleShot(0, this, [this] {
      if (slots_.empty() && (gallery_ == nullptr || !gallery_->isVisible())) emit idle();
    });
  }
  return QObject::eventFilter(watched, event);
}

void WidgetHost::showGallery() {
  if (gallery_ == nullptr) {
    gallery_ = new GalleryWindow();
    // The gallery survives being closed, so the same object is shown again the next time.
    gallery_->setAttribute(Qt::WA_DeleteOnClose, false);
    connect(gallery_, &GalleryWindow::addRequested, this, &WidgetHost::addWidget);
    gallery_->installEventFilter(this);
  }
  const Date now = options_.clock();
  gallery_->setPreview(Timelines::sampleEntry(readSnapshot(), ProviderID::claude, now), now);
  // Clearing the minimized state lets `show` bring back a gallery the user minimized.
  gallery_->setWindowState(gallery_->windowState() & ~Qt::WindowMinimized);
  gallery_->show();
  gallery_->raise();
  gallery_->activateWindow();
  // Rescheduling starts `tick_` when a preview shows a running countdown.
  schedule(now);
}

}  // namespace tokvane::widgets
