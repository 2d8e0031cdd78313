// TNewDirectoryListBox: an owner-drawn list that shows one directory as an
// indented path (root, ancestors, the directory itself) followed by its
// sorted subdirectories, and opens an item on double click or Enter.
//
// The shown directory is `CurrentPath`, and the process's current directory
// is kept equal to it: every successful change is made by changing the
// process's current directory and reading it back. Paired with a
// TNewDriveComboBox, which links itself through its DirList property.
#pragma once

#include <QColor>
#include <QLabel>
#include <QListWidget>
#include <QMetaObject>
#include <QRect>
#include <functional>
#include <string>
#include <vector>

#include "controls/OwnerDraw.h"
#include "controls/PickerHelpers.h"

class QPainter;
class TNewDriveComboBox;

enum TNewFolderKind { fkClosed = 0, fkOpen = 1, fkCurrent = 2 };

using TNotifyEvent = std::function<void(QObject* sender)>;
// The handler may change the key; the control acts on what it leaves.
using TKeyPressEvent = std::function<void(QObject* sender, char& key)>;

// Directory depth: C:\ and \\server\share are 1, C:\A and \\server\share\A 2,
// "" 0.
int PathDepth(const std::string& path);

// Splits `path` into its drive letter (0 for a network path), the directory
// to make current on that drive and a final name that is an existing file (or
// holds a wildcard). Resolves relative parts by moving the process's current
// directory, which is restored before returning; throws ui::EInOutError when
// a directory on the way cannot be entered.
void SplitPath(const std::string& path, char& drive, std::string& dirPart, std::string& filePart);

class TNewDirectoryListBox : public QListWidget {
  Q_OBJECT
  Q_PROPERTY(QLabel* DirLabel READ DirLabel WRITE SetDirLabel)
  Q_PROPERTY(int ItemHeight READ ItemHeight WRITE SetItemHeight)
  Q_PROPERTY(QColor Color READ Color WRITE SetColor)

 public:
  // Where and how one item is painted in a given rectangle.
  using TItemLayout = ::TItemLayout;  // its text as painted (CaseForDisplay)

  explicit TNewDirectoryListBox(QWidget* parent = nullptr);
  ~TNewDirectoryListBox() override;

  // Opens `path`, switching the drive first (through DriveBox when linked)
  // when it lies on another one. Throws ui::EInOutError on failure.
  virtual void ChangeDirectory(const std::string& path);
  virtual void DirectoryChanged();
  virtual void FillList();

  // Makes the drive current (its kept directory) and shows it; 0 refreshes
  // the current path. Called by the combo box.
  void ChangeDrive(char drive);
  void EnterDirectory(const std::string& path);
  void OpenSelected();
  // The full path an item stands for; "" for an index outside the list.
  std::string ItemPath(int index) const;
  std::string CaseForDisplay(const std::string& name) const;
  int ComparePaths(const std::string& a, const std::string& b) const;
  // Adds the visible subdirectory names of `dir` to the sorted, duplicate-free
  // `list` (user locale, case ignored).
  void ListSubdirectories(const std::string& dir, std::vector<std::string>& list) const;
  char CurrentDriveLetter() const;
  void UpdateDirLabel();
  void LoadGlyphs();
  void FreeGlyphs();
  void AdjustItemHeight();

  TNewDriveComboBox* DriveBox() const { return driveBox_; }
  QLabel* DirLabel() const { return dirLabel_; }
  void SetDirLabel(QLabel* label);
  bool DriveSwitching() const { return driveSwitching_; }
  bool CasePreserving() const { return casePreserving_; }
  bool CaseSensitive() const { return caseSensitive_; }
  const TGlyphSet<3>& FolderGlyphs() const { return folderGlyphs_; }
  const std::string& CurrentPath() const { return currentPath_; }

  int ItemHeight() const { return itemHeight_; }
  // A new height re-creates the window (and so refills the list).
  void SetItemHeight(int height);
  QColor Color() const;
  void SetColor(const QColor& color);
  // True once the control's window exists (first polish or show).
  bool HandleAllocated() const { return handleAllocated_; }

  std::string ItemText(int index) const;
  TNewFolderKind ItemKind(int index) const;

  TItemLayout ItemLayout(int index, const QRect& rect, bool selected) const;
  // Paints one item on a canvas prepared with PrepareItemCanvas.
  void DrawItem(QPainter& canvas, int index, const QRect& rect, bool selected) const;

  static constexpr int kMinItemHeight = 15;

 protected:
  // Runs when the window first exists and at every re-creation.
  virtual void CreateWnd();
  void RecreateWnd();
  virtual void DblClick();
  virtual void KeyPress(char& key);

  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class TNewDriveComboBox;

  // Written only by the combo box's DirList setter.
  void SetDriveBox(TNewDriveComboBox* box);
  // Removal notice: `component` is being destroyed.
  void Notification(QObject* component);
  void AddItem(const std::string& text, TNewFolderKind kind);

  TNewDriveComboBox* driveBox_ = nullptr;
  QLabel* dirLabel_ = nullptr;
  bool driveSwitching_ = false;
  bool casePreserving_ = false;
  bool caseSensitive_ = false;
  TGlyphSet<3> folderGlyphs_;
  std::string currentPath_;

 public:
  // Events (null: not assigned).
  TNotifyEvent OnChange;
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TKeyPressEvent OnKeyPress;

 private:
  // Toolkit bookkeeping.
  int itemHeight_ = 0;
  bool handleAllocated_ = false;
  QMetaObject::Connection driveBoxGone_;
  QMetaObject::Connection dirLabelGone_;
};
