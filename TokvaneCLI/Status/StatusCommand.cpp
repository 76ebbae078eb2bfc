#include "TokvaneCLI/Status/StatusCommand.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TokvaneCLI/Status/StatusText.hpp"
#include "TokvaneCore/Foundation/FileDescriptor.hpp"
#include "TokvaneCore/Foundation/RetryOnEINTR.hpp"
#include "TokvaneCore/Providers/ProviderLocations.hpp"
#include "TokvaneCore/Snapshot/SnapshotStore.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "platform/linux/JSONFileUserDefaults.hpp"

namespace tokvane::cli {

namespace {

enum class Written { ok, readerGone, failed };

Written writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = retryOnEINTR([&] { return ::write(fd, text.data() + done, text.size() - done); });
    if (n < 0) return errno == EPIPE ? Written::readerGone : Written::failed;
    done += static_cast<std::size_t>(n);
  }
  return Written::ok;
}

// The folders whose changes change the view, each watched where it is, or,
// while it does not exist, through the nearest folder above it that does
// (so that its creation is seen and it is watched from then on).
//
// Watching a folder that is already watched gives back its watch unchanged,
// and only a watch no longer wanted is removed: a removed watch queues an
// IN_IGNORED event, which must not lead to another arming, or the follower
// would arm again for ever. The watches are looked at again only when a
// folder came (one on the way to a missing folder may have) or a watched one
// went; a file written, renamed or deleted is a change of the view alone.
class FolderWatch {
 public:
  explicit FolderWatch(std::vector<std::filesystem::path> folders)
      : folders_(std::move(folders)), fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ >= 0) arm();
  }
  ~FolderWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  int fd() const { return fd_; }

  // Reads every pending event; watches again where a folder came or went.
  void drain() {
    std::array<char, 16384> buffer{};
    bool rearm = false;
    while (true) {
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        if (changesTheWatches(*event)) rearm = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (rearm) arm();
  }

 private:
  static constexpr uint32_t changes =
      IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB;

  bool watched(int watch) const { return std::find(watches_.begin(), watches_.end(), watch) != watches_.end(); }

  bool changesTheWatches(const inotify_event& event) const {
    // Events were lost: look again at everything.
    if (event.mask & IN_Q_OVERFLOW) return true;
    // A folder made or moved in, perhaps one on the way to a missing one.
    if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO))) return true;
    // A watched folder went (its watch ends with IN_IGNORED); the end of a
    // watch this follower removed itself is no longer one of its watches.
    return (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) && watched(event.wd);
  }

  // The folder itself when it is one, else the nearest folder above it.
  static std::filesystem::path nearestFolder(std::filesystem::path folder) {
    std::error_code error;
    while (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
      if (folder == folder.parent_path()) break;
      folder = folder.parent_path();
    }
    return folder;
  }

  void arm() {
    std::vector<int> wanted;
    std::vector<int> added = watches_;
    for (const std::filesystem::path& target : folders_) {
      // A folder on the way down may come between the look and the watch:
      // look again once the watch is there, until the two agree.
      std::filesystem::path folder = nearestFolder(target);
      int watch = -1;
      while (true) {
        watch = inotify_add_watch(fd_, folder.c_str(), changes | IN_ONLYDIR);
        if (watch >= 0) added.push_back(watch);
        const std::filesystem::path now = nearestFolder(target);
        if (now == folder) break;
        folder = now;
      }
      if (watch >= 0 && std::find(wanted.begin(), wanted.end(), watch) == wanted.end()) wanted.push_back(watch);
    }
    // What is no longer wanted: the watches of folders gone or now watched
    // themselves, and those of folders passed on the way down. Removing one
    // twice only fails.
    for (const int watch : added) {
      if (std::find(wanted.begin(), wanted.end(), watch) == wanted.end()) inotify_rm_watch(fd_, watch);
    }
    watches_ = std::move(wanted);
  }

  std::vector<std::filesystem::path> folders_;
  int fd_;
  std::vector<int> watches_;
};

}  // namespace

StatusView StatusCommand::current(const Surroundings& surroundings, Date now) {
  // Read alone: a damaged settings file is the tray program's to set aside.
  JSONFileUserDefaults defaults(surroundings.settingsFile, {}, JSONFileUserDefaults::Access::readOnly);
  const Preferences preferences(defaults);
  const StatusTitle::Settings settings = preferences.statusTitleSettings();
  const std::vector<ProviderID> present = ProviderLocations(surroundings.home).presentAmong(settings.enabledProviders);
  const SnapshotStore snapshots(surroundings.snapshotFolder);
  const SnapshotStore::ReadResult read = snapshots.readResult();
  std::optional<std::string> unreadable;
  if (read.state == SnapshotStore::ReadState::unreadable && surroundings.snapshotFolder) {
    unreadable = unreadableSnapshotText(*surroundings.snapshotFolder / SnapshotStore::fileName);
  }
  return StatusView::make(read.snapshot, settings, present, now, unreadable);
}

std::string StatusCommand::unreadableSnapshotText(const std::filesystem::path& file) {
  return "Tokvane cannot read its snapshot " + file.string() + ": it is damaged or not one Tokvane wrote";
}

int StatusCommand::run(const StatusRequest& request, const Surroundings& surroundings) {
  if (!request.follow) {
    const std::string text = StatusText::format(current(surroundings, Date::now()), request.format);
    return writeAll(surroundings.out, text) == Written::failed ? 1 : 0;
  }

  // A reader that goes away ends the loop through EPIPE, quietly.
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::filesystem::path> folders = {surroundings.settingsFile.parent_path()};
  if (surroundings.snapshotFolder) folders.push_back(*surroundings.snapshotFolder);
  FolderWatch watch(std::move(folders));
  // Without a watch (the system's inotify instances are used up) the bar
  // still follows: the files are read again every second.
  int wait = refreshMilliseconds;
  if (watch.fd() < 0) {
    std::fprintf(stderr, "tokvane: status: cannot watch the files (%s); reading them every second instead\n",
                 std::strerror(errno));
    wait = pollMilliseconds;
  }
  std::string shown;
  while (true) {
    const std::string text = StatusText::format(current(surroundings, Date::now()), request.format);
    if (text != shown) {
      switch (writeAll(surroundings.out, text)) {
        case Written::ok: break;
        case Written::readerGone: return 0;
        case Written::failed: return 1;
      }
      shown = text;
    }
    std::array<pollfd, 2> waits = {pollfd{watch.fd(), POLLIN, 0}, pollfd{surroundings.out, 0, 0}};
    const int ready = retryOnEINTR([&] { return ::poll(waits.data(), waits.size(), wait); });
    if (ready < 0) return 1;
    // A pipe whose reader closed it reports an error at once.
    if (waits[1].revents & (POLLERR | POLLHUP)) return 0;
    if (watch.fd() >= 0 && (waits[0].revents & POLLIN)) watch.drain();
  }
}

}  // namespace tokvane::cli
