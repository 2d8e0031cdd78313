// TNewDriveComboBox: a drop-down list of the logical drives, each painted as
// a picture of its kind and "letter: label" (the share name for a network
// drive, the bare "letter:" for a removable one, whose medium is never
// touched). Choosing a drive moves the linked TNewDirectoryListBox to it;
// the list box moves this control along when it opens a path on another
// drive.
#pragma once

#include <QColor>
#include <QComboBox>
#include <QMetaObject>
#include <QRect>
#include <cstdint>
#include <string>

#include "controls/NewDirectoryListBox.h"
#include "controls/OwnerDraw.h"
#include "controls/PickerHelpers.h"

class QPainter;

enum TNewDriveKind { dkFloppy = 0, dkHard = 1, dkNetwork = 2, dkCDROM = 3, dkRAM = 4 };
enum TNewTextCase : std::uint8_t { tcLowerCase = 0, tcUpperCase = 1 };

// The volume label of the drive, in lower case for a lower-case letter and
// upper case otherwise; "" when the volume cannot be queried (no medium, not
// ready). No system box asks for a medium, and the critical-error mode is
// back as it was on return.
std::string VolumeLabel(char letter);
// The remote name a network drive is mapped to, cased as VolumeLabel; the
// volume label when it cannot be read.
std::string NetworkName(char letter);

class TNewDriveComboBox : public QComboBox {
  Q_OBJECT
  Q_PROPERTY(TNewDirectoryListBox* DirList READ DirList WRITE SetDirList)
  Q_PROPERTY(QColor Color READ Color WRITE SetColor)

 public:
  // Where and how one item is painted in a given rectangle.
  using TItemLayout = ::TItemLayout;

  explicit TNewDriveComboBox(QWidget* parent = nullptr);
  ~TNewDriveComboBox() override;

  // Rebuilds the items from the logical drives, in letter order a to z.
  virtual void FillDrives();
  // Selects the drive's item and tells DirList; 0 selects none. An error of
  // the list box passes on with DriveLetter as it was.
  void ChangeDrive(char letter);
  void AdjustItemHeight();
  void LoadGlyphs();
  void FreeGlyphs();

  TNewDirectoryListBox* DirList() const { return dirList_; }
  // Unlinks the previous list box and links `list` (its DriveBox becomes
  // this control); neither items nor selection change.
  void SetDirList(TNewDirectoryListBox* list);
  char DriveLetter() const { return driveLetter_; }
  TNewTextCase TextCase() const { return textCase_; }
  // Rebuilds the items in the new case and selects the same drive again,
  // every time it is written.
  void SetTextCase(TNewTextCase textCase);
  const TGlyphSet<5>& DriveGlyphs() const { return driveGlyphs_; }

  int ItemHeight() const { return itemHeight_; }
  QColor Color() const;
  void SetColor(const QColor& color);
  bool HandleAllocated() const { return handleAllocated_; }

  std::string ItemText(int index) const;
  TNewDriveKind ItemKind(int index) const;

  TItemLayout ItemLayout(int index, const QRect& rect, bool selected) const;
  // Paints one item on a canvas prepared with PrepareItemCanvas.
  void DrawItem(QPainter& canvas, int index, const QRect& rect, bool selected) const;

  // The user's choice: OnClick, the switch of drive, then OnChange. On
  // failure no item is selected and the error passes on.
  void Click();

  TNotifyEvent OnChange;
  TNotifyEvent OnClick;

  static constexpr int kMinItemHeight = 16;

 protected:
  // Runs when the window first exists and at every re-creation.
  virtual void CreateWnd();
  void RecreateWnd();
  void Change();

  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void AddDriveItem(char letter, const std::string& name, TNewDriveKind kind);
  void AddItem(const std::string& text, TNewDriveKind kind);
  // Removal notice: `component` is being destroyed.
  void Notification(QObject* component);
  void SetItemHeight(int height);

  TNewDirectoryListBox* dirList_ = nullptr;
  char driveLetter_ = 0;
  TNewTextCase textCase_ = tcLowerCase;
  TGlyphSet<5> driveGlyphs_;

  int itemHeight_ = 0;
  bool handleAllocated_ = false;
  QMetaObject::Connection dirListGone_;
};
