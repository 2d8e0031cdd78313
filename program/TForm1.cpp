#include "program/TForm1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QToolButton>
#include <algorithm>
#include <exception>

#include "controls/NewFCtrl.h"
#include "platform/ui/application.h"
#include "ui_TFORM1.h"

TForm1* Form1 = nullptr;

namespace {

// The window's face: 8 points at 96 pixels per inch, a text height of 13.
constexpr char kFontFamily[] = "Liberation Sans";
constexpr int kFontPixelSize = 11;

// Where the window opens: its frame's top-left corner on the screen.
constexpr int kDesignedLeft = 192;
constexpr int kDesignedTop = 107;
// Space the designed window leaves right of and below its controls.
constexpr int kRightMargin = 23;
constexpr int kBottomMargin = 11;
constexpr int kButtonGap = 7;

constexpr char kShrinkGlyph[] = ":/qbatch/shrink.bmp";

// The picture with the colour of its bottom-left pixel drawn transparent; a
// QIcon greys it by itself while the button is disabled.
QIcon TransparentGlyph(const char* resource) {
  const QImage image(QString::fromLatin1(resource));
  if (image.isNull()) return QIcon();
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setMask(pixmap.createMaskFromColor(QColor(image.pixel(0, image.height() - 1))));
  return QIcon(pixmap);
}

// Exceptions must not unwind through Qt's signal dispatch: the click is handed
// to the application's default handling at the edge of the handler instead.
template <typename Handler>
void Dispatch(Handler handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    if (ui::Application* app = ui::application()) app->ShowException(error);
  }
}

void GrowWidth(QWidget* control) {
  const int needed = control->sizeHint().width();
  if (needed > control->width()) control->resize(needed, control->height());
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  // The controls are made with the window's face, as the design has it.
  QFont face(QString::fromLatin1(kFontFamily));
  face.setStyleHint(QFont::SansSerif);
  face.setPixelSize(kFontPixelSize);
  setFont(face);

  Ui::TFORM1 form;
  form.setupUi(this);
  lbDirectory = form.lbDirectory;
  NewDriveComboBox1 = form.NewDriveComboBox1;
  chRecursive = form.chRecursive;
  SpeedButton1 = form.SpeedButton1;
  SpeedButton2 = form.SpeedButton2;
  Label1 = form.Label1;
  ProgressBar1 = form.ProgressBar1;

  NewDriveComboBox1->SetDirList(lbDirectory);
  SpeedButton1->setIcon(TransparentGlyph(kShrinkGlyph));

  FitTexts();
  move(kDesignedLeft, kDesignedTop);

  connect(SpeedButton1, &QToolButton::clicked, this,
          [this] { Dispatch([this] { SpeedButton1Click(SpeedButton1); }); });
  connect(SpeedButton2, &QToolButton::clicked, this,
          [this] { Dispatch([this] { SpeedButton2Click(SpeedButton2); }); });
  lbDirectory->setFocus();
  Form1 = this;
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

// A face wider than the designed one must not cut a text: the label takes
// the size of its text, and a control whose text would not fit grows, and
// the window with it.
void TForm1::FitTexts() {
  Label1->adjustSize();
  GrowWidth(chRecursive);
  GrowWidth(SpeedButton1);
  GrowWidth(SpeedButton2);
  const int ende = std::max(SpeedButton2->x(), SpeedButton1->geometry().right() + 1 + kButtonGap);
  SpeedButton2->move(ende, SpeedButton2->y());

  int right = width() - kRightMargin;
  int bottom = height() - kBottomMargin;
  for (QWidget* control : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(chRecursive),
                           static_cast<QWidget*>(SpeedButton1), static_cast<QWidget*>(SpeedButton2),
                           static_cast<QWidget*>(ProgressBar1)}) {
    right = std::max(right, control->geometry().right() + 1);
    bottom = std::max(bottom, control->geometry().bottom() + 1);
  }
  resize(right + kRightMargin, bottom + kBottomMargin);
}

void TForm1::SpeedButton2Click(QObject* /*Sender*/) { ui::application()->Terminate(); }

void TForm1::SpeedButton1Click(QObject* /*Sender*/) {
  SpeedButton1->setEnabled(false);
  ProgressBar1->setValue(0);
  setCursor(Qt::WaitCursor);
  const bool includeSubdirs = chRecursive->isChecked();
  const std::string dir = lbDirectory->CurrentPath();
  ShrinkDirectory(dir, includeSubdirs, true);
  unsetCursor();
  SpeedButton1->setEnabled(true);
  ProgressBar1->setValue(100);
}

void TForm1::ShrinkDirectory(const std::string& Dir, bool IncludeSubdirs, bool TopLevel) {
  qbatch::ShrinkDirectory(*this, Dir, IncludeSubdirs, TopLevel);
}

void TForm1::SetProgressPosition(int position) {
  // A directory that gained entries after the count can take the share past
  // the end; the bar then stands full.
  ProgressBar1->setValue(std::clamp(position, ProgressBar1->minimum(), ProgressBar1->maximum()));
}

void TForm1::ProcessMessages() { ui::application()->ProcessMessages(); }

// Closing ends the program the way Ende does: the request is recorded and the
// message loop takes it, so a running walk and its handler finish first and
// the window stays until then.
void TForm1::closeEvent(QCloseEvent* event) {
  ui::application()->Terminate();
  event->ignore();
}
