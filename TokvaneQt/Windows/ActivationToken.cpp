/*
 * Checks a handed-over activation token. A plausible token is exported as XDG_ACTIVATION_TOKEN for
 * Qt and for child processes, and its X11 launch feedback is ended.
 */
#include "TokvaneQt/Windows/ActivationToken.hpp"

#include <QtGlobal>

#include "VuroDesktop/StartupFeedback.hpp"

namespace tokvane::ActivationToken {

bool isPlausible(const QString& token) {
  if (token.isEmpty() || token.size() > maxLength) return false;
  for (const QChar c : token) {
    // Any code unit outside space to tilde, including any non-ASCII one, rejects the token, so the
    // later toLatin1 conversions lose nothing.
    if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
  }
  return true;
}

bool adopt(const QString& token) {
  if (!isPlausible(token)) return false;
  qputenv("XDG_ACTIVATION_TOKEN", token.toLatin1());
  vuro::StartupFeedback::end(token.toLatin1());
  return true;
}

}  // namespace tokvane::ActivationToken
