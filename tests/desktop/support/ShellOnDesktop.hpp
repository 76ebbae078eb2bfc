#pragma once

// The tray program's delegate started in the test process on the desktop
// tier's private bus and X server: a home with two providers' logs and
// logins and a local server answering both, the status item against a test
// watcher and host, and what a host does (reads the label and the exported
// menu, clicks an entry).

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QGuiApplication>
#include <filesystem>
#include <memory>
#include <optional>

#include "Tokvane/App/AppDelegate.hpp"
#include "Tokvane/Popover/PopoverController.hpp"
#include "Tokvane/StatusItem/StatusNotifierItem.hpp"
#include "Tokvane/StatusItem/StatusNotifierTypes.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "tests/desktop/support/TestStatusWatcher.hpp"
#include "tests/interface/support/ShellEngine.hpp"
#include "tests/support/EngineWorld.hpp"
#include "tests/support/FirstRun.hpp"
#include "tests/support/HomeOverride.hpp"
#include "tests/support/LogLines.hpp"
#include "tests/support/ProviderAccounts.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TestHTTPServer.hpp"

namespace tokvane::testing {

const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString menuPath = QStringLiteral("/MenuBar");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

// A home with Claude Code's and Codex's logs and logins, and a server that
// answers both providers: Claude 40 % used (60 % left), Codex 12.5 % used.
class ProviderWorld {
 public:
  ProviderWorld() {
    const Date now = Date::now();
    const Date used = now - 1800;
    writeFile(
        home / ".claude" / "projects" / "demo" / "session.jsonl",
        testing::claudeLine(
            "msg-a",
            {.timestamp = ISO8601::format(used), .model = "claude-sonnet-4-5", .input = 1000000, .output = 100000}));
    testing::writeClaudeLogin(home.path(), now + 86400);
    writeFile(
        home / ".codex" / "sessions" / "2026" / "rollout-1.jsonl",
        testing::codexSessionMeta("codex-1", ISO8601::format(used - 60)) +
            testing::codexTurnContext("gpt-5", ISO8601::format(used - 30)) +
            testing::codexUsageLine("r1", {.timestamp = ISO8601::format(used), .input = 800000, .output = 10000}));
    testing::writeCodexLogin(home.path(), testing::tokenExpiringAt(now + 86400));
    server.respondWith(testing::providerUsageAnswers(now));
    testing::writeOnboardedDefaults(defaultsFile());
  }

  // The settings the delegate started here reads: a user's who went through
  // the first-run window already.
  std::filesystem::path defaultsFile() const { return data / "defaults.json"; }

  EngineConfiguration configuration() const {
    return testing::engineConfiguration(home.path(), data.path(), data / "container", server.baseURL(),
                                        std::filesystem::path(TOKVANE_BIN_DIR) / "tokvane-security");
  }

  TempDir home;
  // The security tool finds Claude Code's login under $HOME.
  testing::HomeOverride homeOverride{home.path()};
  TempDir data;
  TestHTTPServer server;
};

class ShellOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the xcb platform";
    registerStatusNotifierTypes();
  }

  // Starts the program's delegate in this process, its status item on the
  // session bus; with a watcher, waits until the item registered.
  void launch(std::optional<bool> labelHost, bool ownBackend = true) {
    if (labelHost) watcher = std::make_unique<TestStatusWatcher>(*labelHost);
    AppDelegate::Options options;
    options.engine = world.configuration();
    options.defaultsFile = world.defaultsFile();
    if (ownBackend) options.makeBackend = [] { return std::make_unique<StatusNotifierItem>(); };
    options.quit = [this] { ++quits; };
    delegate = std::make_unique<AppDelegate>(std::move(options));
    delegate->applicationDidFinishLaunching();
    if (labelHost) {
      ASSERT_TRUE(pumpUntil([&] { return !watcher->registrations().isEmpty(); }));
      service = watcher->registrations().constFirst();
    }
  }

  void TearDown() override {
    if (delegate && delegate->engine()) {
      const Engine& engine = *delegate->engine();
      pumpUntil([&] { return testing::engineIsIdle(engine); });
    }
    delegate.reset();
    watcher.reset();
    QCoreApplication::processEvents();
  }

  QVariant item(const QString& name) { return watcher->itemProperty(service, name); }
  QString label() { return item(QStringLiteral("XAyatanaLabel")).toString(); }
  SNIToolTip tooltip() { return qdbus_cast<SNIToolTip>(item(QStringLiteral("ToolTip"))); }
  SNIIconPixmapList pixmaps() { return qdbus_cast<SNIIconPixmapList>(item(QStringLiteral("IconPixmap"))); }
  QDBusMessage callItem(const QString& method, const QVariantList& arguments) {
    return watcher->call(service, itemPath, itemInterface, method, arguments);
  }
  bool popoverShown() { return delegate->popover() && delegate->popover()->isShown(); }
  bool limitsArrived() {
    const auto& limits = delegate->model()->limits();
    return limits.count(ProviderID::claude) && !limits.at(ProviderID::claude).windows.empty() &&
           limits.count(ProviderID::codex) && !limits.at(ProviderID::codex).windows.empty();
  }
  bool waitForLabel(const QString& prefix) {
    return pumpUntil([&] { return label().startsWith(prefix); });
  }

  // The menu's entries as the host reads them: labels, "-" for separators.
  QStringList menuEntries(QList<int>* ids = nullptr) {
    const QDBusMessage reply =
        watcher->call(service, menuPath, menuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) return {QStringLiteral("error")};
    const DBusMenuLayoutItem layout = qdbus_cast<DBusMenuLayoutItem>(reply.arguments().at(1));
    QStringList entries;
    for (const DBusMenuLayoutItem& child : layout.children) {
      if (ids) ids->append(child.id);
      entries << (child.properties.value(QStringLiteral("type")).toString() == QLatin1String("separator")
                      ? QStringLiteral("-")
                      : child.properties.value(QStringLiteral("label")).toString());
    }
    return entries;
  }
  // `timestamp`: when the host says the user clicked (X server time).
  void clickEntry(const QString& entry, uint timestamp = 0) {
    QList<int> ids;
    const QStringList entries = menuEntries(&ids);
    const qsizetype index = entries.indexOf(entry);
    ASSERT_GE(index, 0) << entry.toStdString();
    const QDBusMessage reply = watcher->call(
        service, menuPath, menuInterface, QStringLiteral("Event"),
        {ids.at(index), QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QVariant(0))), timestamp});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  }

  ProviderWorld world;
  std::unique_ptr<TestStatusWatcher> watcher;
  std::unique_ptr<AppDelegate> delegate;
  QString service;
  int quits = 0;
};

}  // namespace tokvane::testing
