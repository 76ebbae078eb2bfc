#pragma once

// The engine as the shell builds it, on Qt's loop, over a temporary home in
// which the given providers are present, with no reachable provider.

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "TokvaneEngine/Model/EngineComposition.hpp"
#include "platform/qt/QtEnv.hpp"
#include "tests/support/EngineWorld.hpp"

namespace tokvane::testing {

// Runs Qt's loop in short slices until `done` holds or the time is up.
inline bool pumpUntil(const std::function<bool()>& done, int milliseconds = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

class ShellEngine : public EngineWorldOn<QtEnv> {
 public:
  explicit ShellEngine(const std::vector<ProviderID>& present) {
    for (ProviderID id : present) {
      switch (id) {
        case ProviderID::claude: std::filesystem::create_directories(locations.claudeProjects()); break;
        case ProviderID::codex: std::filesystem::create_directories(locations.codexSessions()[0]); break;
        case ProviderID::grok: std::filesystem::create_directories(locations.grokSessions()); break;
        case ProviderID::cursor: break;
      }
    }
    engine = buildModel(surroundings(), configuration());
  }

  ~ShellEngine() {
    // Let the first index, publishes and fetches end before the engine goes.
    pumpUntil([this] { return engineIsIdle(*engine); });
    engine.reset();
    QCoreApplication::processEvents();
  }

  AppModel& model() { return *engine->model; }

  std::unique_ptr<Engine> engine;
};

}  // namespace tokvane::testing
