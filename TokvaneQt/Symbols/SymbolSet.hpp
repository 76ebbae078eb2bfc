#pragma once

#include <QByteArray>
#include <QString>

namespace tokvane {

// The symbol set of both programs: SVGs of our own drawing in this folder,
// one per symbol name ("arrow.clockwise.svg" is the symbol
// "arrow.clockwise"), compiled into the layer. Symbols are template images.
// Where a program draws a glyph its own way, its drawing has a name of its
// own ("arrow.clockwise.widget" is the desktop widgets' heavier arrow).
namespace SymbolSet {

bool has(const QString& name);
// The symbol's SVG text; empty when there is no such symbol.
QByteArray svg(const QString& name);

}  // namespace SymbolSet

}  // namespace tokvane
