// tokvane-headless: runs the engine without an interface, on LinuxEnv's main
// loop, until SIGINT or SIGTERM. It indexes the logs under $HOME, keeps the
// ledger and the widget snapshot up to date, fetches the live limits and
// prints one line per publish. With a shared folder (its option or the
// settings) it writes this machine's usage there, reads the other
// machines', and prints the machines it finds whenever they change.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "TokvaneEngine/Model/EngineComposition.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Foundation/StandardOptions.hpp"
#include "TokvaneCore/Machines/MachineFile.hpp"
#include "platform/linux/JSONFileUserDefaults.hpp"
#include "platform/linux/LinuxEnv.hpp"
#include "platform/linux/SettingsFollower.hpp"

namespace {

using namespace tokvane;

// There is no widget program to notify and no other program posting refresh
// requests.
class NoNotifications final : public DistributedNotificationCenter {
 public:
  std::shared_ptr<Cancellable> observe(const std::string&, std::function<void()>) override { return nullptr; }
  void post(const std::string&) override {}
};

class NoWidgets final : public WidgetCenter {
 public:
  void reloadAllTimelines() override {}
};

constexpr const char* usage =
    "usage: tokvane-headless [--share-folder DIR] [--machine-name NAME]\n"
    "\n"
    "Runs Tokvane's engine without an interface: indexes the tools' logs, keeps\n"
    "the ledger and the widget snapshot current, fetches the live limits and\n"
    "prints a line after each update. Ctrl-C stops it.\n"
    "\n"
    "      --share-folder DIR   share usage with your other machines through DIR\n"
    "                           (a folder a sync engine carries); turns sharing on\n"
    "      --machine-name NAME  this machine's name in that folder\n"
    "                           (both for this run only: `tokvane share on --folder DIR\n"
    "                           --name NAME` keeps them in the settings, which this\n"
    "                           program follows while it runs and `tokvane report` reads)\n"
    "  -h, --help               this text\n"
    "      --version            the program's version\n";

// The program's options, all read here: "--share-folder DIR" and
// "--machine-name NAME" (each also as "--option=value") stand in for the
// settings' shared folder and machine name; a folder given turns sharing on.
bool readOptions(int argc, char** argv, MachineExchange::Overrides& overrides) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const auto value = [&](std::string_view name) -> std::optional<std::string> {
      if (argument == name && i + 1 < argc) return std::string(argv[++i]);
      if (argument.substr(0, name.size() + 1) == std::string(name) + "=") {
        return std::string(argument.substr(name.size() + 1));
      }
      return std::nullopt;
    };
    if (auto folder = value("--share-folder")) {
      overrides.folder = std::filesystem::absolute(*folder);
    } else if (auto name = value("--machine-name")) {
      // The rule every machine reading the folder holds the name to.
      if (const auto problem = MachineFile::nameProblem(*name)) {
        std::fprintf(stderr, "tokvane-headless: --machine-name: %s\n", problem->c_str());
        return false;
      }
      overrides.name = *name;
    } else {
      std::fprintf(stderr,
                   "tokvane-headless: unknown option %s\nusage: tokvane-headless [--share-folder DIR] "
                   "[--machine-name NAME]\n",
                   argv[i]);
      return false;
    }
  }
  return true;
}

void printMachines(const MachineRoster& roster, const std::filesystem::path& folder) {
  std::printf("machines in %s%s:\n", folder.c_str(), roster.folderFound ? "" : " (folder not found)");
  for (const auto& machine : roster.machines) {
    const std::string label = machine.name.empty() ? machine.fileName : machine.name;
    std::string line = "  \"" + label + "\": " + machine.standingText();
    if (machine.madeAt) line += ", updated " + ISO8601::format(*machine.madeAt);
    std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = StandardOptions::answer(argc, argv, "tokvane-headless", usage)) return *status;
  EngineConfiguration configuration;
  if (!readOptions(argc, argv, configuration.machines)) return 2;

  // A shell may start a background program with SIGINT ignored; this one is
  // meant to stop on it. Blocked before any thread starts, so only the
  // waiting thread below takes them.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  LinuxEnv env;
  JSONFileUserDefaults defaults(JSONFileUserDefaults::defaultFile(), [&env](std::string_view line) { env.log(line); });
  Preferences preferences(defaults);
  // `tokvane share` turns sharing on, off or elsewhere while this runs.
  const SettingsFollower follower(env, defaults, preferences);
  NoNotifications notifications;
  NoWidgets widgets;

  std::unique_ptr<Engine> engine = buildModel({env, defaults, preferences, notifications, widgets}, configuration);
  AppModel& model = *engine->model;
  auto printer = model.observe([&model](AppModel::Property property) {
    if (property == AppModel::Property::machines) {
      if (const MachineExchange* machines = model.machineExchange(); machines && machines->isSharing()) {
        printMachines(model.machines(), machines->folder());
      }
      return;
    }
    if (property != AppModel::Property::lastUpdated || !model.lastUpdated()) return;
    const UsageSummary& summary = model.summary();
    std::string line = ISO8601::format(*model.lastUpdated());
    char figures[160];
    std::snprintf(figures, sizeof figures, "  %d days: $%.2f, %lld tokens, %zu providers with limits", summary.days,
                  summary.totalCostUSD, static_cast<long long>(summary.tokens.processed()), model.limits().size());
    line += figures;
    if (const auto& usage = model.machineUsage(); usage && usage->countedMachines() > 1) {
      std::snprintf(figures, sizeof figures, "; all %d machines: $%.2f, %lld tokens", usage->countedMachines(),
                    usage->allMachines.totalCostUSD, static_cast<long long>(usage->allMachines.tokens.processed()));
      line += figures;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  });

  std::thread signalWaiter([&env, stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    env.mainLoop().quit();
  });
  signalWaiter.detach();

  env.mainLoop().run();

  // The engine has no stop step: a fetch or an index chunk in flight simply
  // ends with the process, and the ledger's transactions and the snapshot's
  // atomic write keep both whole.
  std::fflush(stdout);
  std::_Exit(0);
}
