/*
 * Wraps a StandardUpdaterController that is given, when it is made, whether to start (decided from
 * a key built from a compile-time macro) and a release-notes URL built from another macro; update
 * checks are passed straight to it.
 */
#include "VuroSparkle/SparkleUpdater.hpp"

#include <QMetaType>
#include <QString>

namespace vuro {

// shouldStart and buildReleaseNotesURL run before the controller exists, so it receives its start
// flag and URL only at creation.
SparkleUpdater::SparkleUpdater()
    : controller(std::make_unique<StandardUpdaterController>(shouldStart(buildPublicEDKey()), buildReleaseNotesURL())) {
}

bool SparkleUpdater::isAvailable() const { return true; }

void SparkleUpdater::checkForUpdates() { controller->checkForUpdates(); }

// Any variant type other than QString, an int for example, gives false, as do an empty string and
// one beginning with "REPLACE".
bool SparkleUpdater::shouldStart(const QVariant& publicEDKey) {
  if (publicEDKey.metaType() != QMetaType::fromType<QString>()) return false;
  const QString key = publicEDKey.toString();
  return !key.isEmpty() && !key.startsWith(QStringLiteral("REPLACE"));
}

QVariant SparkleUpdater::buildPublicEDKey() { return QVariant(QString::fromUtf8(VURO_SPARKLE_PUBLIC_ED_KEY)); }

QUrl SparkleUpdater::buildReleaseNotesURL() { return QUrl(QString::fromUtf8(VURO_SPARKLE_RELEASE_NOTES_URL)); }

}  // namespace vuro
