/*
 * Reads symbol SVGs from the Qt resource tree, mapping a name such as "arrow.clockwise" to
 * ":/symbols/arrow.clockwise.svg". A file that cannot be opened yields empty text.
 */
#include "TokvaneQt/Symbols/SymbolSet.hpp"

#include <QFile>

namespace tokvane::SymbolSet {

namespace {

QString resourcePath(const QString& name) { return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg"); }

}  // namespace

bool has(const QString& name) { return QFile::exists(resourcePath(name)); }

QByteArray svg(const QString& name) {
  QFile file(resourcePath(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace tokvane::SymbolSet
