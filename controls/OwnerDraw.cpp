/*
 * Paints every row of an item view through the control's own DrawItem routine on a painter that
 * PrepareItemCanvas has set up, and then adds the style's focus frame. sizeHint gives every row
 * the control's single item height. PaintItem paints one item from the layout the control
 * computed.
 */
#include "controls/OwnerDraw.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWidget>
#include <utility>

void PaintItem(QPainter& canvas, const QRect& rect, const TItemLayout& layout) {
  // The fill uses the brush that PrepareItemCanvas set.
  canvas.fillRect(rect, canvas.brush());
  if (layout.glyph != nullptr) canvas.drawImage(layout.glyphPos, layout.glyph->Image());
  canvas.drawText(layout.textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                  QString::fromStdString(layout.text));
}

void PrepareItemCanvas(QPainter& canvas, const QWidget& control, bool selected) {
  const QPalette& palette = control.palette();
  canvas.setFont(control.font());
  canvas.setBrush(palette.color(selected ? QPalette::Highlight : QPalette::Base));
  canvas.setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
}

TOwnerDrawDelegate::TOwnerDrawDelegate(QWidget* control, DrawItemFn drawItem,
                                       ItemHeightFn itemHeight)
    : QStyledItemDelegate(control),
      control_(control),
      drawItem_(std::move(drawItem)),
      itemHeight_(std::move(itemHeight)) {}

void TOwnerDrawDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  const bool selected = option.state.testFlag(QStyle::State_Selected);
  // Saving and restoring the painter keeps drawItem's changes away from the focus frame.
  painter->save();
  PrepareItemCanvas(*painter, *control_, selected);
  drawItem_(*painter, index.row(), option.rect, selected);
  painter->restore();
  if (option.state.testFlag(QStyle::State_HasFocus)) {
    QStyleOptionFocusRect focus;
    // Copies the rectangle, state and palette of the view option into the focus option.
    focus.QStyleOption::operator=(option);
    focus.backgroundColor =
        control_->palette().color(selected ? QPalette::Highlight : QPalette::Base);
    control_->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, control_);
  }
}

QSize TOwnerDrawDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& /*index*/) const {
  // The width is taken as given; the height always comes from the control.
  return QSize(option.rect.width(), itemHeight_());
}
