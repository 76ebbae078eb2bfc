/*
 * Turns a provider into the fixed texts, presence mark and re-read button state of its settings
 * row, and reorders the user's provider list, all as plain values with no widgets. The page only
 * copies these values onto its controls. Names come from displayName and data sources from the
 * tool table, each converted from UTF-8 with its explicit length.
 */
#include "Tokvane/Settings/ProvidersPageModel.hpp"

#include <utility>

#include "TokvaneCore/Usage/ToolTable.hpp"

namespace tokvane::ProvidersPageModel {

namespace {

// Converts using the view's own size, so the name needs no terminating zero.
QString nameOf(ProviderID provider) {
  const std::string_view name = displayName(provider);
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

const QString liveLimitsNote = QStringLiteral("Live limits are not available in 1.0.");

}  // namespace

// Finds the provider by a linear scan and stops at the first match, so with a duplicate only the
// earlier entry ever moves. Example: in {claude, codex, grok}, moving grok by -1 gives from 2, to
// 1 and {claude, grok, codex}. Moving claude by -1 gives to -1 and returns false with the order
// untouched.
bool move(std::vector<ProviderID>& order, ProviderID provider, int step) {
  // Signed indices let from + step fall below zero and be rejected instead of wrapping round.
  const auto count = static_cast<long long>(order.size());
  long long from = -1;
  for (long long i = 0; i < count; ++i) {
    if (order[static_cast<std::size_t>(i)] == provider) {
      from = i;
      break;
    }
  }
  // A zero step would swap an entry with itself; returning false keeps an unchanged order from
  // being written.
  if (from < 0 || step == 0) return false;
  const long long to = from + step;
  if (to < 0 || to >= count) return false;
  std::swap(order[static_cast<std::size_t>(from)], order[static_cast<std::size_t>(to)]);
  return true;
}

RowText rowText(ProviderID provider) {
  RowText text;
  text.name = nameOf(provider);
  text.moveUpName = QStringLiteral("Move ") + text.name + QStringLiteral(" up");
  text.moveDownName = QStringLiteral("Move ") + text.name + QStringLiteral(" down");
  const std::string_view source = ToolTable::row(provider).dataSource;
  text.dataSource = QString::fromUtf8(source.data(), static_cast<qsizetype>(source.size()));
  // Providers with no case here, and codex, keep the defaults: no note and no live-limits switch.
  switch (provider) {
    case ProviderID::claude: text.hasLiveLimitsSwitch = true; break;
    case ProviderID::codex: break;
    // Both notes start with the shared live-limits note and then say what the row shows instead.
    case ProviderID::grok: text.note = liveLimitsNote + QStringLiteral(" Local token usage is shown."); break;
    case ProviderID::cursor:
      text.note = liveLimitsNote + QStringLiteral(" Cursor shows no usage data yet, only that it is installed.");
      break;
  }
  return text;
}

PresenceMark presenceMark(bool present) {
  // The found flag lets the page choose the green colour without comparing the text.
  if (present) return {QStringLiteral("\u2713 Found"), true};
  return {QStringLiteral("Not found"), false};
}

// Idle and re-reading differ in every field: the button is disabled and spinning only while
// re-reading.
RereadState rereadState(ProviderID provider, bool rereading) {
  const QString name = nameOf(provider);
  // The spoken name includes the provider, so a screen reader can tell one row's button from
  // another's.
  if (rereading)
    return {QStringLiteral("Re-reading\u2026"), QStringLiteral("Re-reading ") + name + QStringLiteral(" history\u2026"),
            false, true};
  return {QStringLiteral("Re-read history"), QStringLiteral("Re-read ") + name + QStringLiteral(" history"), true,
          false};
}

QString sectionHeader() { return QStringLiteral("Providers"); }
QString sectionFooter() { return QStringLiteral("The order here is the order in the popover."); }
QString moveUpHelp() { return QStringLiteral("Move up"); }
QString moveDownHelp() { return QStringLiteral("Move down"); }
QString liveLimitsTitle() { return QStringLiteral("Live limits"); }
QString liveLimitsSubtitle() {
  return QStringLiteral(
      "Reads Claude Code's login from ~/.claude/.credentials.json to fetch your session and weekly limits.");
}
QString privacyNote() {
  return QStringLiteral("Tokvane only sends each login to its own provider. Nothing else leaves your computer.");
}
QString privacySymbol() { return QStringLiteral("lock.shield"); }

}  // namespace tokvane::ProvidersPageModel
