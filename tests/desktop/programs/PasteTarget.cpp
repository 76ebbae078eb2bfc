// tokvane-paste-target: another program's text field for the desktop tier.
// A window titled "paste target" holding one focused line edit; it prints
// "text <contents>" on standard output whenever the text changes.

#include <QApplication>
#include <QLineEdit>
#include <iostream>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLineEdit field;
  field.setWindowTitle(QStringLiteral("paste target"));
  field.resize(320, 40);
  QObject::connect(&field, &QLineEdit::textChanged,
                   [](const QString& text) { std::cout << "text " << text.toStdString() << std::endl; });
  field.show();
  std::cout << "ready" << std::endl;
  return QApplication::exec();
}
