// What the two pickers share as owner-drawn controls on Qt: the delegate that
// hands every item to the control's own drawing routine, the canvas the
// control finds prepared, and the boundary where an error leaving a user's
// action is handed to the application's default handling.
#pragma once

#include <QPoint>
#include <QRect>
#include <QStyledItemDelegate>
#include <exception>
#include <functional>
#include <string>

#include "controls/PickerHelpers.h"
#include "platform/ui/application.h"

class QPainter;

// Where one item's picture and text go, as the control computed them.
struct TItemLayout {
  const TGlyph* glyph = nullptr;  // null: no picture
  QPoint glyphPos;
  QRect textRect;
  std::string text;  // as painted
};

// Paints an item from its layout on the prepared canvas: the background, the
// picture unscaled and opaque, then the text in one line, vertically centred,
// with '&' drawn as itself.
void PaintItem(QPainter& canvas, const QRect& rect, const TItemLayout& layout);

// Prepares `canvas` as the platform does before asking an owner-drawn control
// to paint an item: the control's font, and its Color (Base role) with its
// text colour, or clHighlight with clHighlightText for a selected item.
void PrepareItemCanvas(QPainter& canvas, const QWidget& control, bool selected);

// Paints every item through the control's routine and gives every item the
// control's fixed item height.
class TOwnerDrawDelegate : public QStyledItemDelegate {
 public:
  using DrawItemFn =
      std::function<void(QPainter& canvas, int index, const QRect& rect, bool selected)>;
  using ItemHeightFn = std::function<int()>;

  TOwnerDrawDelegate(QWidget* control, DrawItemFn drawItem, ItemHeightFn itemHeight);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QWidget* control_;
  DrawItemFn drawItem_;
  ItemHeightFn itemHeight_;
};

// Runs a user's action (a double click, a key, a choice in a list). An error
// leaving it goes to the application's default handling, which shows it, so
// no exception unwinds through the toolkit's own event code.
template <class Action>
void RunUserAction(Action&& action) {
  try {
    action();
  } catch (const std::exception& error) {
    if (ui::Application* app = ui::application()) {
      app->ShowException(error);
    } else {
      throw;
    }
  }
}
