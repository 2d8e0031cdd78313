#include "platform/ui/graphics.h"

#include <QApplication>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <string>

#include "platform/ui/exceptions.h"

namespace ui {

bool NewStyleControls = true;

QImage LoadBitmapResource(const char* name) {
  const QString path =
      QStringLiteral(":/bitmaps/") + QString::fromUtf8(name) + QStringLiteral(".bmp");
  QImage image(path, "BMP");
  if (image.isNull()) throw Exception(std::string("Resource ") + name + " not found");
  return image;
}

namespace {

QPalette::ColorRole RoleOf(SystemColor color) {
  switch (color) {
    case SystemColor::clWindow:
      return QPalette::Base;
    case SystemColor::clWindowText:
      return QPalette::Text;
    case SystemColor::clHighlight:
      return QPalette::Highlight;
    case SystemColor::clHighlightText:
      return QPalette::HighlightedText;
    case SystemColor::clBtnFace:
      return QPalette::Button;
  }
  return QPalette::Base;
}

}  // namespace

QColor ColorToRGB(SystemColor color, const QWidget* widget) {
  // A system colour does not depend on whether the window has the focus, so
  // always the active group: a glyph pre-painted on the highlight keeps
  // matching the selection it is drawn on.
  const QPalette palette = widget != nullptr ? widget->palette() : QApplication::palette();
  return palette.color(QPalette::Active, RoleOf(color));
}

}  // namespace ui
