// Bitmaps by resource name, the class library's named colours, and the
// new-look flag.
#pragma once

#include <QColor>
#include <QImage>

class QWidget;

namespace ui {

// Loads the bitmap resource NAME (":/bitmaps/NAME.bmp" in the Qt resource
// system); throws ui::Exception when there is none.
QImage LoadBitmapResource(const char* name);

enum class SystemColor { clWindow, clWindowText, clHighlight, clHighlightText, clBtnFace };

// The colour's current value in the widget's palette (the application's
// palette for a null widget).
QColor ColorToRGB(SystemColor color, const QWidget* widget = nullptr);

// True on Linux; tests may set it. Chooses the "95" picker bitmaps.
extern bool NewStyleControls;

}  // namespace ui
