/*
 * Implements a list box that shows the current directory as a tree. It lists the drive root, each
 * open ancestor folder, the current folder, then its subfolders in case-insensitive order.
 * currentPath_ holds the shown directory. ChangeDirectory splits a request with SplitPath,
 * switches drive through the linked combo box or ChangeDrive, then EnterDirectory changes the
 * process directory, reads it back and calls FillList and DirectoryChanged. Each item keeps its
 * raw bytes and folder kind in data roles that ItemPath, ItemLayout and drawing read back.
 */
#include "controls/NewDirectoryListBox.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "controls/NewDriveComboBox.h"
#include "controls/OwnerDraw.h"
#include "platform/os/services.h"
#include "platform/os/sysutils.h"
#include "platform/ui/exceptions.h"
#include "platform/ui/graphics.h"

namespace {

constexpr TGlyphSet<3>::NameTable kFolderGlyphNames = {"NFC_CLOSEDFOLDER", "NFC_OPENFOLDER",
                                                       "NFC_CURRENTFOLDER"};
constexpr int kDefaultWidth = 145;
constexpr int kGlyphFallbackWidth = 16;
constexpr int kIndentStep = 4;
constexpr int kTextGap = 4;
// The code KeyPress receives for Return or Enter, and the value that makes keyPressEvent open the
// selected row.
constexpr char kReturnKey = 13;

// The raw 8-bit item text, kept beside the display string so that names that
// are not valid UTF-8 survive unchanged.
constexpr int kTextRole = Qt::UserRole;
// Holds the item's TNewFolderKind as an int.
constexpr int kKindRole = Qt::UserRole + 1;

// Changes the process's current directory, raising the run-time library's
// error for the system's code when it cannot.
void ChangeDir(const std::string& path) {
  os::Services& system = os::services();
  if (!system.SetCurrentDirectoryA(path.c_str())) {
    throw ui::EInOutError(static_cast<int>(system.GetLastError()));
  }
}

// ASCII-only upper-casing, used so that drive letters c and C count as the same drive.
char UpCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A final name with * or ? is a file mask, so SplitPath does not try to enter it as a directory.
bool HasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// Puts the process's current directory back on every way out.
class CurrentDirectoryRestorer {
 public:
  explicit CurrentDirectoryRestorer(std::string dir) : dir_(std::move(dir)) {}
  // The result is not checked, so restoring never throws out of the destructor.
  ~CurrentDirectoryRestorer() { os::services().SetCurrentDirectoryA(dir_.c_str()); }
  CurrentDirectoryRestorer(const CurrentDirectoryRestorer&) = delete;
  CurrentDirectoryRestorer& operator=(const CurrentDirectoryRestorer&) = delete;

 private:
  std::string dir_;
};

}  // namespace

int PathDepth(const std::string& path) {
  std::string p = path;
  if (!p.empty() && !EndsWithBackslash(p)) p += '\\';
  int depth = (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') ? -3 : 0;
  return depth + CountBackslashes(p);
}

// Splits path into a drive letter, a directory and a final name by actually changing into the
// pieces, so the directory comes back as the system reports it. A path wrapped in [ ] loses its
// brackets and keeps the current directory's drive.
void SplitPath(const std::string& path, char& drive, std::string& dirPart, std::string& filePart) {
  const std::string saveDir = os::GetCurrentDir();
  drive = saveDir.empty() ? 0 : saveDir[0];
  dirPart = path;
  filePart.clear();
  std::string root;
  if (dirPart.size() >= 2 && dirPart.front() == '[' && dirPart[LastCharPos(dirPart)] == ']') {
    dirPart = dirPart.substr(1, dirPart.size() - 2);
  } else {
    root = os::ExtractFileDrive(dirPart);
    if (root.empty()) {
      root = os::ExtractFileDrive(saveDir);
    } else {
      dirPart.erase(0, root.size());
    }
    // Only a root of the form X: yields a letter; any other root gives 0, and the last line then
    // puts root back in front of dirPart.
    drive = (root.size() >= 2 && root[1] == ':') ? root[0] : 0;
  }

  // Every ChangeDir below alters the process-wide current directory; this guard restores saveDir
  // on return and when ChangeDir throws.
  CurrentDirectoryRestorer restore(saveDir);
  os::services().SetCurrentDirectoryA(root.c_str());
  filePart = FinalName(dirPart);
  // Example: \docs\a.doc with final name a.doc leaves \docs, while \a.doc leaves one backslash,
  // which becomes the root \.
  if (dirPart.size() == filePart.size() + 1) {
    dirPart = "\\";
  } else if (dirPart.size() > filePart.size()) {
    dirPart.erase(dirPart.size() - filePart.size() - 1);
  } else {
    // A bare name or nothing: the directory is the one kept for Root's drive.
    dirPart = os::GetCurrentDir();
    dirPart.erase(0, os::ExtractFileDrive(dirPart).size());
    if (dirPart.empty()) dirPart = "\\";
  }
  if (!dirPart.empty()) ChangeDir(dirPart);
  // A final name with no wildcard that is not an existing file is treated as a subdirectory and
  // entered; ChangeDir throws if that fails too.
  if (!filePart.empty() && !HasWildcard(filePart) && !os::FileExists(filePart)) {
    ChangeDir(filePart);
    // Avoids a doubled backslash when dirPart is the root.
    dirPart = dirPart.size() == 1 ? "\\" + filePart : dirPart + "\\" + filePart;
    filePart.clear();
  }
  if (drive == 0) dirPart = root + dirPart;
}

// The delegate draws through DrawItem and sizes rows from itemHeight_; the list is filled later,
// on the first Polish event, not here.
TNewDirectoryListBox::TNewDirectoryListBox(QWidget* parent) : QListWidget(parent) {
  resize(kDefaultWidth, height());
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setUniformItemSizes(true);
  setSortingEnabled(false);
  setItemDelegate(new TOwnerDrawDelegate(
      this,
      [this](QPainter& canvas, int index, const QRect& rect, bool selected) {
        DrawItem(canvas, index, rect, selected);
      },
      [this] { return itemHeight_; }));
  connect(this, &QListWidget::clicked, this, [this] {
    if (OnClick) OnClick(this);
  });
  LoadGlyphs();
  currentPath_ = os::GetCurrentDir();
  AdjustItemHeight();
}

TNewDirectoryListBox::~TNewDirectoryListBox() { FreeGlyphs(); }

void TNewDirectoryListBox::ChangeDirectory(const std::string& path) {
  // Returns at once on an empty path or the path already shown, so opening on an empty list or on
  // the current folder does nothing.
  if (path.empty() || ComparePaths(path, currentPath_) == 0) return;
  char drive = 0;
  std::string dirPart;
  std::string filePart;
  SplitPath(path, drive, dirPart, filePart);
  // Letters compare exactly here, while ChangeDrive ignores case.
  if (CurrentDriveLetter() != drive) {
    // The combo box calls back ChangeDrive, which with the flag set only
    // records the drive: the list is refilled once, by EnterDirectory.
    driveSwitching_ = true;
    try {
      if (driveBox_ != nullptr) {
        driveBox_->ChangeDrive(drive);
      } else {
        ChangeDrive(drive);
      }
    } catch (...) {
      driveSwitching_ = false;
      throw;
    }
    driveSwitching_ = false;
  }
  EnterDirectory(dirPart);
}

void TNewDirectoryListBox::DirectoryChanged() {
  UpdateDirLabel();
  if (OnChange) OnChange(this);
}

void TNewDirectoryListBox::FillList() {
  setUpdatesEnabled(false);
  // Repainting stays off while the items are rebuilt and is turned back on by this guard on every
  // return, the early one included.
  struct ResumeUpdates {
    QWidget* widget;
    ~ResumeUpdates() { widget->setUpdatesEnabled(true); }
  } resume{this};

  clear();
  const std::string root = os::ExtractFileDrive(currentPath_) + "\\";
  os::DWORD maxComponentLength = 0;
  os::DWORD flags = 0;
  if (!os::services().GetVolumeInformationA(root.c_str(), nullptr, 0, nullptr, &maxComponentLength,
                                            &flags, nullptr, 0)) {
    // After a failed volume query the list stays empty and no row is selected.
    return;
  }
  // A case-sensitive volume counts as case-preserving too; both flags steer CaseForDisplay and
  // ComparePaths.
  casePreserving_ = (flags & (os::FILE_CASE_SENSITIVE_SEARCH | os::FILE_CASE_PRESERVED_NAMES)) != 0;
  caseSensitive_ = (flags & os::FILE_CASE_SENSITIVE_SEARCH) != 0;

  int level = 0;
  std::string rest;
  if (root.size() >= 2 && root[1] == '\\') {
    rest = root.size() < currentPath_.size() ? currentPath_.substr(root.size()) : std::string();
    AddItem(root, rest.empty() ? fkCurrent : fkOpen);
    level = 1;
  } else {
    rest = currentPath_;
  }
  if (!rest.empty()) {
    if (!EndsWithBackslash(rest)) {
      for (std::size_t sep = NextBackslash(rest); sep != std::string::npos;
           sep = NextBackslash(rest)) {
        std::string part = rest.substr(0, sep);
        // Only the first component is a drive like C:, which needs its backslash to show as a
        // root.
        if (level == 0) part += '\\';
        rest.erase(0, sep + 1);
        AddItem(part, fkOpen);
        ++level;
      }
    }
    AddItem(rest, fkCurrent);
  }
  // The current folder's row, taken before the subfolders are appended after it.
  const int current = count() - 1;

  std::vector<std::string> names;
  ListSubdirectories(currentPath_, names);
  for (const std::string& name : names) AddItem(name, fkClosed);

  // No row is selected until CreateWnd has run.
  if (handleAllocated_) setCurrentRow(current);
}

void TNewDirectoryListBox::ChangeDrive(char drive) {
  // Letters compare case-insensitively, so asking for c while on C: does nothing.
  if (UpCase(drive) == UpCase(CurrentDriveLetter())) return;
  if (drive != 0) {
    ChangeDir(std::string{drive, ':'});
    // Changing to the bare drive and reading the current directory back gives the full path shown
    // on that drive.
    currentPath_ = os::GetCurrentDir();
  }
  if (!driveSwitching_) {
    FillList();
    DirectoryChanged();
  }
}

void TNewDirectoryListBox::EnterDirectory(const std::string& path) {
  // Relative and drive-relative paths resolve against the shown directory.
  os::services().SetCurrentDirectoryA(currentPath_.c_str());
  // If ChangeDir throws, currentPath_ and the items stay as they were.
  ChangeDir(path);
  currentPath_ = os::GetCurrentDir();
  FillList();
  DirectoryChanged();
}

void TNewDirectoryListBox::OpenSelected() {
  // With no item selected (an empty list after a failed volume query) there
  // is nothing to open; ItemPath gives "" and ChangeDirectory ignores it.
  ChangeDirectory(ItemPath(currentRow()));
}

// Rebuilds a row's full path from currentPath_ and the row's kind. Row 0 is the drive root, and a
// closed row is a subfolder joined onto currentPath_. An open row cuts currentPath_ after its
// (index+1)th backslash past the drive, so with C:\a\b row 1 gives C:\a.
std::string TNewDirectoryListBox::ItemPath(int index) const {
  if (index < 0 || index >= count()) return std::string();
  const std::string drive = os::ExtractFileDrive(currentPath_);
  if (index == 0) return drive + "\\";
  switch (ItemKind(index)) {
    case fkClosed:
      return JoinPath(currentPath_, ItemText(index));
    case fkCurrent:
      return currentPath_;
    case fkOpen:
      break;
  }
  const std::string dir = currentPath_.substr(drive.size());
  const std::size_t end = NthBackslash(dir, index + 1);
  return drive + (end == std::string::npos ? dir : dir.substr(0, end));
}

// On a case-preserving volume, names with any lower-case letter and names ending in a backslash
// keep their case. Otherwise names are lower-cased unless the volume is case-sensitive.
std::string TNewDirectoryListBox::CaseForDisplay(const std::string& name) const {
  if (name.empty()) return name;
  if (casePreserving_) {
    if (name.back() == '\\') return name;
    if (name != os::AnsiUpperCase(name)) return name;
  }
  return caseSensitive_ ? name : os::AnsiLowerCase(name);
}

// ChangeDirectory treats 0 as the same path; case is ignored unless the volume reported
// case-sensitive search.
int TNewDirectoryListBox::ComparePaths(const std::string& a, const std::string& b) const {
  if (caseSensitive_) return os::AnsiCompareStr(a, b);
  return os::AnsiCompareStr(os::AnsiLowerFileName(a), os::AnsiLowerFileName(b));
}

// Adds dir's subfolder names to list, skipping files and the . and .. entries. It keeps the list
// sorted by AnsiCompareText through insertion at lower_bound, so entries already in list must be
// sorted the same way.
void TNewDirectoryListBox::ListSubdirectories(const std::string& dir,
                                              std::vector<std::string>& list) const {
  os::TSearchRec rec;
  // A non-zero result means nothing was found or the search failed, and the list is left as it
  // was.
  if (os::FindFirst(JoinPath(dir, "*.*"), os::faDirectory, rec) != 0) return;
  struct CloseSearch {
    os::TSearchRec& rec;
    ~CloseSearch() { os::FindClose(rec); }
  } close{rec};
  do {
    if ((rec.Attr & os::faDirectory) == 0 || rec.Name == "." || rec.Name == "..") continue;
    const auto at = std::lower_bound(
        list.begin(), list.end(), rec.Name,
        [](const std::string& a, const std::string& b) { return os::AnsiCompareText(a, b) < 0; });
    // Two names that differ only in case: the first one found stays.
    if (at != list.end() && os::AnsiCompareText(*at, rec.Name) == 0) continue;
    list.insert(at, rec.Name);
  } while (os::FindNext(rec) == 0);
}

char TNewDirectoryListBox::CurrentDriveLetter() const {
  // 0 when no path is known; for a path starting with a backslash this is that backslash, not a
  // letter.
  return currentPath_.empty() ? 0 : currentPath_[0];
}

void TNewDirectoryListBox::UpdateDirLabel() {
  if (dirLabel_ != nullptr) dirLabel_->setText(QString::fromStdString(currentPath_));
}

void TNewDirectoryListBox::LoadGlyphs() {
  folderGlyphs_.LoadGlyphs(kFolderGlyphNames, Color(),
                           ui::ColorToRGB(ui::SystemColor::clHighlight, this));
}

void TNewDirectoryListBox::FreeGlyphs() { folderGlyphs_.FreeGlyphs(); }

void TNewDirectoryListBox::AdjustItemHeight() {
  SetItemHeight(AdjustedItemHeight(FontHeight(font()), kMinItemHeight));
}

void TNewDirectoryListBox::SetDirLabel(QLabel* label) {
  // Drops the destroyed() link to any earlier label, so only the current label's destruction
  // clears dirLabel_.
  disconnect(dirLabelGone_);
  dirLabel_ = label;
  if (label != nullptr) {
    dirLabelGone_ =
        connect(label, &QObject::destroyed, this, [this](QObject* gone) { Notification(gone); });
  }
  UpdateDirLabel();
}

void TNewDirectoryListBox::SetItemHeight(int height) {
  // Non-positive and unchanged heights are ignored; otherwise the list is refilled and relaid out.
  if (height <= 0 || height == itemHeight_) return;
  itemHeight_ = height;
  RecreateWnd();
}

QColor TNewDirectoryListBox::Color() const { return palette().color(QPalette::Base); }

void TNewDirectoryListBox::SetColor(const QColor& color) {
  QPalette changed = palette();
  changed.setColor(QPalette::Base, color);
  setPalette(changed);
}

std::string TNewDirectoryListBox::ItemText(int index) const {
  const QListWidgetItem* entry = item(index);
  // A missing row reads as empty text.
  return entry == nullptr ? std::string() : entry->data(kTextRole).toByteArray().toStdString();
}

TNewFolderKind TNewDirectoryListBox::ItemKind(int index) const {
  const QListWidgetItem* entry = item(index);
  // A missing row reads as fkClosed.
  return entry == nullptr ? fkClosed : static_cast<TNewFolderKind>(entry->data(kKindRole).toInt());
}

// Each row is indented by its index, so ancestors step right down the tree, and closed subfolders
// share one indent a step past the current folder. For C:\a\b the current row, index 2, sits at 12
// and subfolders at 4*3+4 = 16. Without a glyph the text follows a 16-pixel fallback width.
TNewDirectoryListBox::TItemLayout TNewDirectoryListBox::ItemLayout(int index, const QRect& rect,
                                                                   bool selected) const {
  TItemLayout layout;
  const TNewFolderKind kind = ItemKind(index);
  int width = kGlyphFallbackWidth;
  int indent = kIndentStep * index + kIndentStep;
  layout.glyph = folderGlyphs_.Entry(kind, selected);
  if (layout.glyph != nullptr) {
    if (kind == fkClosed) indent = kIndentStep * PathDepth(currentPath_) + kIndentStep;
    width = layout.glyph->Width();
    // Window rectangles end one past the last pixel; the division truncates.
    const int bottom = rect.top() + rect.height();
    layout.glyphPos =
        QPoint(rect.left() + indent, (rect.top() + bottom - layout.glyph->Height()) / 2);
  }
  layout.textRect = QRect(QPoint(rect.left() + width + indent + kTextGap, rect.top()),
                          QPoint(rect.right(), rect.bottom()));
  layout.text = CaseForDisplay(ItemText(index));
  return layout;
}

void TNewDirectoryListBox::DrawItem(QPainter& canvas, int index, const QRect& rect,
                                    bool selected) const {
  PaintItem(canvas, rect, ItemLayout(index, rect, selected));
}

void TNewDirectoryListBox::CreateWnd() {
  // Marks the list ready and fills it; runs on the first Polish event and again from RecreateWnd.
  handleAllocated_ = true;
  FillList();
}

void TNewDirectoryListBox::RecreateWnd() {
  // Before the first Polish this only relays out, and the fill waits for CreateWnd.
  if (handleAllocated_) CreateWnd();
  scheduleDelayedItemsLayout();
}

void TNewDirectoryListBox::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TNewDirectoryListBox::KeyPress(char& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}

bool TNewDirectoryListBox::event(QEvent* event) {
  const bool handled = QListWidget::event(event);
  // handleAllocated_ makes the first Polish event the one that fills the list.
  if (event->type() == QEvent::Polish && !handleAllocated_) RunUserAction([this] { CreateWnd(); });
  return handled;
}

void TNewDirectoryListBox::changeEvent(QEvent* event) {
  switch (event->type()) {
    // The base class sees the new font first, so FontHeight measures it; palette changes reload
    // the glyphs, whose colours come from the palette.
    case QEvent::FontChange:
      QListWidget::changeEvent(event);
      RunUserAction([this] { AdjustItemHeight(); });
      return;
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
      LoadGlyphs();
      break;
    default:
      break;
  }
  QListWidget::changeEvent(event);
}

void TNewDirectoryListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  // The base class handles the click first, so currentRow reflects it when OpenSelected runs.
  QListWidget::mouseDoubleClickEvent(event);
  RunUserAction([this] {
    DblClick();
    OpenSelected();
  });
}

// Return and Enter skip the base handler and reach KeyPress as kReturnKey. Other keys reach
// KeyPress only when their text is one local 8-bit byte. key is passed by reference, so a handler
// that changes it from kReturnKey prevents the open.
void TNewDirectoryListBox::keyPressEvent(QKeyEvent* event) {
  const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (!isReturn) QListWidget::keyPressEvent(event);
  const QByteArray text = event->text().toLocal8Bit();
  if (!isReturn && text.size() != 1) return;
  char key = isReturn ? kReturnKey : text[0];
  RunUserAction([this, &key] {
    KeyPress(key);
    if (key == kReturnKey) OpenSelected();
  });
  event->accept();
}

void TNewDirectoryListBox::SetDriveBox(TNewDriveComboBox* box) {
  disconnect(driveBoxGone_);
  driveBox_ = box;
  if (box != nullptr) {
    driveBoxGone_ =
        connect(box, &QObject::destroyed, this, [this](QObject* gone) { Notification(gone); });
  }
}

// Clears whichever link points at the destroyed object, so later calls never use the gone widget.
void TNewDirectoryListBox::Notification(QObject* component) {
  if (component == static_cast<QObject*>(driveBox_)) {
    driveBox_ = nullptr;
  } else if (component == static_cast<QObject*>(dirLabel_)) {
    dirLabel_ = nullptr;
  }
}

// Keeps the raw bytes in kTextRole beside the display string and the kind in kKindRole, where
// ItemText and ItemKind read them back.
void TNewDirectoryListBox::AddItem(const std::string& text, TNewFolderKind kind) {
  auto* entry = new QListWidgetItem(QString::fromStdString(text));
  entry->setData(kTextRole, QByteArray::fromStdString(text));
  entry->setData(kKindRole, static_cast<int>(kind));
  addItem(entry);
}
