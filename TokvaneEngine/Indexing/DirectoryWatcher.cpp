/*
 * Watches a fixed list of root folders through an Env file-event stream and hands its owner the
 * changed paths. When no stream can be made, start() logs once and then polls every pollInterval
 * seconds on the main thread. Each poll retries the stream and hands over every watched path. Each
 * stream batch passes through changedPaths and then deliver, which keeps handler exceptions from
 * reaching the stream's thread.
 */
#include "TokvaneEngine/Indexing/DirectoryWatcher.hpp"

#include <stdlib.h>

#include <climits>
#include <exception>
#include <unordered_set>

namespace tokvane {

namespace {

// Symbolic links and relative components resolved; the path unchanged when
// that fails (for example when the folder is gone).
std::string canonicalPath(const std::filesystem::path& path) {
  // realpath writes into a PATH_MAX buffer. On failure the path's own text is kept, so a missing
  // root still compares as given.
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved)) return resolved;
  return path.string();
}

bool startsWithFolder(const std::string& path, const std::string& folder) {
  // A '/' must follow the prefix. So "/a/b" is under "/a", but "/a/bc" is not, and neither is "/a"
  // itself.
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

}  // namespace

DirectoryWatcher::DirectoryWatcher(std::vector<std::filesystem::path> paths, double latency, ChangeHandler onChange,
                                   Env& env, WatchDepth depth)
    : paths_(std::move(paths)), latency_(latency), depth_(depth), onChange_(std::move(onChange)), env_(env) {}

DirectoryWatcher::~DirectoryWatcher() {
  if (pollTimer_) pollTimer_->cancel();
  // Stops the stream's thread before the members its callback reads go.
  stream_.reset();
}

void DirectoryWatcher::start() {
  if (stream_ || paths_.empty()) return;
  if (makeStream()) return;
  if (!failureLogged_) {
    failureLogged_ = true;
    std::string folders;
    for (const std::string& path : pathTexts()) folders += (folders.empty() ? "" : ", ") + path;
    env_.log("Tokvane: cannot watch " + folders + " for changes (the system's file watches may be used up); " +
             "looking every " + std::to_string(static_cast<int>(pollInterval)) + " s instead");
  }
  // At most one poll timer is pending: a repeated start() after a failure does not schedule
  // another.
  if (!pollTimer_ || pollTimer_->isCancelled()) {
    pollTimer_ = env_.scheduleOnMain(pollInterval, [this] { poll(); });
  }
}

std::vector<std::string> DirectoryWatcher::pathTexts() const {
  std::vector<std::string> texts;
  texts.reserve(paths_.size());
  for (const auto& path : paths_) texts.push_back(path.string());
  return texts;
}

bool DirectoryWatcher::makeStream() {
  try {
    stream_ = env_.watchFiles(
        pathTexts(), latency_, [this](const std::vector<FileEvent>& batch) { handleBatch(batch); }, depth_);
  } catch (const std::exception&) {
    stream_.reset();
  }
  return stream_ != nullptr;
}

void DirectoryWatcher::poll() {
  // The timer that just fired is dropped first. A new one is scheduled only while the stream still
  // cannot be made.
  pollTimer_.reset();
  if (stream_) return;
  const bool watching = makeStream();
  if (watching) env_.log("Tokvane: watching for changes again");
  else pollTimer_ = env_.scheduleOnMain(pollInterval, [this] { poll(); });
  // What changed since the last look, whether or not the stream now runs.
  deliver(pathTexts());
}

const std::vector<std::string>& DirectoryWatcher::roots() {
  // Resolved once, on first use, and kept afterwards. A root that did not exist then keeps its
  // unresolved text from then on.
  if (!roots_) {
    std::vector<std::string> roots;
    roots.reserve(paths_.size());
    for (const auto& path : paths_) roots.push_back(canonicalPath(path));
    roots_ = std::move(roots);
  }
  return *roots_;
}

void DirectoryWatcher::handleBatch(const std::vector<FileEvent>& batch) {
  if (batch.empty()) return;
  auto changed = changedPaths(batch, roots());
  if (!changed.empty()) deliver(changed);
}

void DirectoryWatcher::deliver(const std::vector<std::string>& changed) {
  if (!onChange_) return;
  try {
    onChange_(changed);
  } catch (const std::exception& error) {
    // The stream's thread must survive its receiver; the next batch goes on.
    env_.log(std::string("Tokvane: handling changed log files failed: ") + error.what());
  }
}

std::vector<std::string> DirectoryWatcher::changedPaths(const std::vector<FileEvent>& events,
                                                        const std::vector<std::string>& roots) {
  std::vector<std::string> result;
  std::unordered_set<std::string> taken;
  auto take = [&](const std::string& path) {
    // insert(...).second is true only on a path's first appearance, so repeats are dropped and
    // first-seen order is kept.
    if (taken.insert(path).second) result.push_back(path);
  };
  for (const auto& event : events) {
    std::string p = event.path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if ((event.flags & rescanFlags) == 0) {
      take(p);
      continue;
    }
    bool anyRoot = false;
    for (const auto& root : roots) {
      // For example, with root "/h/.codex/sessions" and a mustScanSubDirs event for "/h/.codex",
      // the root lies under the event's path and is taken.
      if (root == p || startsWithFolder(root, p) || startsWithFolder(p, root) || p == "/") {
        take(root);
        anyRoot = true;
      }
    }
    if (!anyRoot) {
      // A rescan event that touches no root gives every root, so no change under the watch goes
      // unreported.
      for (const auto& root : roots) take(root);
    }
  }
  return result;
}

}  // namespace tokvane
