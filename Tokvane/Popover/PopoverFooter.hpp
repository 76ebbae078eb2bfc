#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "TokvaneCore/Foundation/Date.hpp"

class QTimer;

namespace tokvane {

class ProgressSpinner;
class SymbolButton;
class TextButton;
class TextLabel;

// The popover's bottom strip: a separator, then how long ago the model last
// published (or that history is not being saved), and the refresh (a spinner while a refresh runs), settings and
// quit controls. The age text moves on every 30 seconds by itself.
class PopoverFooter final : public QWidget {
  Q_OBJECT

 public:
  struct Value {
    std::optional<Date> lastUpdated;
    bool isRefreshing = false;
    // False while what is counted is not kept (a read-only or temporary ledger).
    bool savesHistory = true;

    friend bool operator==(const Value&, const Value&) = default;
  };

  PopoverFooter(const std::function<void()>& onRefresh, const std::function<void()>& onSettings,
                const std::function<void()>& onQuit, QWidget* parent = nullptr);

  void setValue(const Value& value);
  const Value& value() const { return value_; }
  // The clock the age is measured with (the wall clock unless replaced).
  void setClock(std::function<Date()> clock);

  // What the footer shows now, for tests.
  QString statusText() const;

  // The age line: "Not updated yet", "Updated just now" (under a minute, or
  // a date in the future) or "Updated 5m ago".
  static std::string updatedText(const std::optional<Date>& lastUpdated, Date now);
  // The status line of a value: the age line, or while history is not
  // saved "Not saving history: see the log" in its place.
  static std::string statusLine(const Value& value, Date now);
  bool showsRefreshButton() const;

 private:
  void refreshText();

  Value value_;
  std::function<Date()> clock_;
  TextLabel* status_;
  SymbolButton* refresh_;
  ProgressSpinner* spinner_;
  QTimer* ticker_;
};

}  // namespace tokvane
