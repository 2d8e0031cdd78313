/*
 * Builds the drive list from the logical-drive bitmask and paints each item itself through the
 * shared owner-draw delegate, keeping driveLetter_ as the chosen drive and passing every change of
 * it to the linked directory list. The first polish of the window runs CreateWnd, which fills the
 * items and selects driveLetter_ again; a font change recomputes the item height and repeats that,
 * and a palette change reloads the glyphs against the new colours. A user's choice runs Click and
 * then Change inside RunUserAction, so an error from the directory list reaches the application's
 * handler rather than the toolkit's event code.
 */
#include "controls/NewDriveComboBox.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <cstring>

#include "controls/OwnerDraw.h"
#include "platform/os/services.h"
#include "platform/os/sysutils.h"
#include "platform/ui/graphics.h"

namespace {

// LoadGlyphEntries takes names[kind] for each kind, so this order has to follow the values of
// TNewDriveKind, floppy 0 to RAM 4.
constexpr TGlyphSet<5>::NameTable kDriveGlyphNames = {"NFC_FLOPPY", "NFC_HARD", "NFC_NETWORK",
                                                      "NFC_CDROM", "NFC_RAM"};
// Bits 0 to 25 of the GetLogicalDrives mask stand for drives a to z.
constexpr int kDriveCount = 26;
constexpr int kGlyphFallbackWidth = 16;
constexpr int kGlyphLeft = 4;
constexpr int kTextGap = 8;
constexpr unsigned char kFirstLowerCase = 'a';
// Adding this to an upper-case ASCII letter gives its lower-case form, so 'C' becomes 'c'.
constexpr char kCaseDistance = 'a' - 'A';

constexpr int kTextRole = Qt::UserRole;
constexpr int kKindRole = Qt::UserRole + 1;

// Only ASCII a to z change; every other byte, 0 included, comes back as it was.
char UpCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - kCaseDistance) : c; }

// The label's case follows the letter's: lower for a lower-case letter.
std::string CasedLikeLetter(char letter, const std::string& name) {
  // The comparison is unsigned, so every byte from 'a' upward gives lower case, bytes past 'z'
  // included.
  return static_cast<unsigned char>(letter) >= kFirstLowerCase ? os::AnsiLowerFileName(name)
                                                               : os::AnsiUpperFileName(name);
}

// A string read from a fixed buffer the services filled: up to its zero, and
// never past the buffer even when the zero is missing.
std::string FromBuffer(const char* buffer, std::size_t size) {
  return std::string(buffer, strnlen(buffer, size));
}

// Restores the saved error mode in its destructor, so the mode comes back on every way out of the
// scope, an exception included.
class ErrorModeRestorer {
 public:
  explicit ErrorModeRestorer(os::UINT mode) : mode_(mode) {}
  ~ErrorModeRestorer() { os::services().SetErrorMode(mode_); }
  ErrorModeRestorer(const ErrorModeRestorer&) = delete;
  ErrorModeRestorer& operator=(const ErrorModeRestorer&) = delete;

 private:
  os::UINT mode_;
};

}  // namespace

std::string VolumeLabel(char letter) {
  os::Services& system = os::services();
  // No "insert a disk" box for an empty drive; the caller's mode comes back.
  ErrorModeRestorer restore(system.SetErrorMode(os::SEM_FAILCRITICALERRORS));
  const char root[] = {letter, ':', '\\', '\0'};
  char label[os::MAX_PATH] = {};
  os::DWORD maxComponentLength = 0;
  os::DWORD flags = 0;
  std::string name;
  // On failure name stays "", so the result is an empty label in the letter's case.
  if (system.GetVolumeInformationA(root, label, sizeof label, nullptr, &maxComponentLength, &flags,
                                   nullptr, 0)) {
    name = FromBuffer(label, sizeof label);
  }
  return CasedLikeLetter(letter, name);
}

std::string NetworkName(char letter) {
  // The connection is looked up under the upper-case form, such as "C:", whatever case the item
  // uses.
  const char local[] = {UpCase(letter), ':', '\0'};
  char remote[os::MAX_PATH] = {};
  // The length goes in as the buffer size, and the call may write to it.
  os::DWORD length = sizeof remote;
  if (os::services().WNetGetConnectionA(local, remote, &length) != os::ERROR_SUCCESS) {
    return VolumeLabel(letter);
  }
  return CasedLikeLetter(letter, FromBuffer(remote, sizeof remote));
}

TNewDriveComboBox::TNewDriveComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  setItemDelegate(new TOwnerDrawDelegate(
      this,
      [this](QPainter& canvas, int index, const QRect& rect, bool selected) {
        DrawItem(canvas, index, rect, selected);
      },
      [this] { return itemHeight_; }));
  connect(this, &QComboBox::activated, this, [this] {
    RunUserAction([this] {
      Click();
      Change();
    });
  });
  LoadGlyphs();
  const std::string current = os::GetCurrentDir();
  // A drive path such as "C:\Work" gives 'C'; a network path such as \\server\share gives 0,
  // meaning no drive.
  driveLetter_ = (current.size() >= 2 && current[1] == ':') ? current[0] : 0;
  AdjustItemHeight();
}

TNewDriveComboBox::~TNewDriveComboBox() { FreeGlyphs(); }

void TNewDriveComboBox::FillDrives() {
  clear();
  os::Services& system = os::services();
  const os::DWORD mask = system.GetLogicalDrives();
  for (int i = 0; i < kDriveCount; ++i) {
    if ((mask & (os::DWORD{1} << i)) == 0) continue;
    char letter = static_cast<char>('a' + i);
    const char root[] = {letter, ':', '\\', '\0'};
    const os::UINT type = system.GetDriveTypeA(root);
    // Only the item text changes case, and CasedLikeLetter then gives the label the same case:
    // with tcUpperCase, bit 2 yields "C: " and the label in upper case.
    if (textCase_ == tcUpperCase) letter = UpCase(letter);
    switch (type) {
      case os::DRIVE_REMOVABLE:
        // A removable drive gets no label query, so its medium is never read.
        AddItem(std::string{letter, ':'}, dkFloppy);
        break;
      case os::DRIVE_REMOTE:
        AddDriveItem(letter, NetworkName(letter), dkNetwork);
        break;
      case os::DRIVE_CDROM:
        AddDriveItem(letter, VolumeLabel(letter), dkCDROM);
        break;
      case os::DRIVE_RAMDISK:
        AddDriveItem(letter, VolumeLabel(letter), dkRAM);
        break;
      default:
        AddDriveItem(letter, VolumeLabel(letter), dkHard);
        break;
    }
  }
  // A fresh list has no selection (the toolkit picks the first item).
  setCurrentIndex(-1);
}

void TNewDriveComboBox::ChangeDrive(char letter) {
  // The early return needs an item to be selected, so after FillDrives, which leaves none
  // selected, the same letter still selects its item and notifies the directory list.
  if (currentIndex() >= 0 && UpCase(letter) == UpCase(driveLetter_)) return;
  const char previous = driveLetter_;
  try {
    if (letter == 0) {
      driveLetter_ = 0;
      setCurrentIndex(-1);
    } else {
      driveLetter_ = UpCase(letter);
      // The letter follows textCase_: 'C' with tcLowerCase is stored as 'c'.
      if (textCase_ == tcLowerCase) driveLetter_ = static_cast<char>(driveLetter_ + kCaseDistance);
      for (int i = 0; i < count(); ++i) {
        const std::string text = ItemText(i);
        // Items are matched by their first character, ignoring case, plus a colon; when none
        // matches, the selection is left as it was and the list is still told.
        if (text.size() >= 2 && UpCase(text[0]) == UpCase(driveLetter_) && text[1] == ':') {
          setCurrentIndex(i);
          break;
        }
      }
    }
    if (dirList_ != nullptr) dirList_->ChangeDrive(driveLetter_);
    Change();
  } catch (...) {
    // Any exception, from the list box included, puts the previous letter back before passing on.
    driveLetter_ = previous;
    throw;
  }
}

void TNewDriveComboBox::AdjustItemHeight() {
  // The item height is the font height, but never less than 16.
  SetItemHeight(AdjustedItemHeight(FontHeight(font()), kMinItemHeight));
}

void TNewDriveComboBox::LoadGlyphs() {
  // Normal glyphs are painted on the Base colour and selected ones on the highlight colour.
  driveGlyphs_.LoadGlyphs(kDriveGlyphNames, Color(),
                          ui::ColorToRGB(ui::SystemColor::clHighlight, this));
}

void TNewDriveComboBox::FreeGlyphs() { driveGlyphs_.FreeGlyphs(); }

void TNewDriveComboBox::SetDirList(TNewDirectoryListBox* list) {
  // The old list's DriveBox is cleared and its destroyed watch is disconnected before the new list
  // is linked.
  if (dirList_ != nullptr) dirList_->SetDriveBox(nullptr);
  disconnect(dirListGone_);
  dirList_ = list;
  if (list != nullptr) {
    list->SetDriveBox(this);
    // When the list is destroyed, Notification clears dirList_ so the pointer is not used
    // afterwards.
    dirListGone_ =
        connect(list, &QObject::destroyed, this, [this](QObject* gone) { Notification(gone); });
  }
}

void TNewDriveComboBox::SetTextCase(TNewTextCase textCase) {
  textCase_ = textCase;
  // The letter is saved because FillDrives removes the selection; ChangeDrive then runs in full,
  // recasing driveLetter_ and telling the list again.
  const char letter = driveLetter_;
  FillDrives();
  ChangeDrive(letter);
}

QColor TNewDriveComboBox::Color() const { return palette().color(QPalette::Base); }

void TNewDriveComboBox::SetColor(const QColor& color) {
  QPalette changed = palette();
  changed.setColor(QPalette::Base, color);
  setPalette(changed);
}

std::string TNewDriveComboBox::ItemText(int index) const {
  // The text is kept as bytes in its own role, so the std::string comes back unchanged.
  return itemData(index, kTextRole).toByteArray().toStdString();
}

TNewDriveKind TNewDriveComboBox::ItemKind(int index) const {
  return static_cast<TNewDriveKind>(itemData(index, kKindRole).toInt());
}

TNewDriveComboBox::TItemLayout TNewDriveComboBox::ItemLayout(int index, const QRect& rect,
                                                             bool selected) const {
  TItemLayout layout;
  int width = kGlyphFallbackWidth;
  // With no glyph, the text still starts 16 + 8 pixels from the left edge.
  layout.glyph = driveGlyphs_.Entry(ItemKind(index), selected);
  if (layout.glyph != nullptr) {
    width = layout.glyph->Width();
    // Window rectangles end one past the last pixel; the division truncates.
    const int bottom = rect.top() + rect.height();
    layout.glyphPos =
        QPoint(rect.left() + kGlyphLeft, (rect.top() + bottom - layout.glyph->Height()) / 2);
  }
  layout.textRect = QRect(QPoint(rect.left() + width + kTextGap, rect.top()),
                          QPoint(rect.right(), rect.bottom()));
  layout.text = ItemText(index);
  return layout;
}

void TNewDriveComboBox::DrawItem(QPainter& canvas, int index, const QRect& rect,
                                 bool selected) const {
  PaintItem(canvas, rect, ItemLayout(index, rect, selected));
}

void TNewDriveComboBox::Click() {
  if (OnClick) OnClick(this);
  // OnClick fires even when nothing is selected.
  if (currentIndex() < 0) return;
  const std::string text = ItemText(currentIndex());
  try {
    // An empty text gives drive 0, which clears the selection.
    ChangeDrive(text.empty() ? '\0' : text[0]);
  } catch (...) {
    // After a failed switch, no item is selected.
    setCurrentIndex(-1);
    throw;
  }
}

void TNewDriveComboBox::CreateWnd() {
  // The flag is set first, so the Polish handler does not run this again and RecreateWnd takes
  // effect from now on.
  handleAllocated_ = true;
  FillDrives();
  ChangeDrive(driveLetter_);
}

void TNewDriveComboBox::RecreateWnd() {
  // Before the first polish this does nothing; CreateWnd runs at that point anyway.
  if (handleAllocated_) CreateWnd();
}

void TNewDriveComboBox::Change() {
  if (OnChange) OnChange(this);
}

bool TNewDriveComboBox::event(QEvent* event) {
  const bool handled = QComboBox::event(event);
  if (event->type() == QEvent::Polish && !handleAllocated_) RunUserAction([this] { CreateWnd(); });
  return handled;
}

void TNewDriveComboBox::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:
      // The base handling runs first, so font() already returns the new font when the height is
      // measured.
      QComboBox::changeEvent(event);
      // The new item height takes effect with a new window.
      RunUserAction([this] {
        AdjustItemHeight();
        RecreateWnd();
      });
      return;
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
      // The background colours are baked into the glyph images, so a palette change needs a
      // reload.
      LoadGlyphs();
      break;
    default:
      break;
  }
  QComboBox::changeEvent(event);
}

void TNewDriveComboBox::paintEvent(QPaintEvent* /*event*/) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // The text and icon are cleared so the style paints only the frame; the item itself is painted
  // by DrawItem in the edit field.
  option.currentText.clear();
  option.currentIcon = QIcon();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect face =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  const bool selected = hasFocus();
  PrepareItemCanvas(painter, *this, selected);
  if (currentIndex() >= 0) {
    DrawItem(painter, currentIndex(), face, selected);
  } else {
    // With no selection, the face is filled in the Base colour.
    PrepareItemCanvas(painter, *this, false);
    painter.fillRect(face, painter.brush());
  }
}

void TNewDriveComboBox::AddDriveItem(char letter, const std::string& name, TNewDriveKind kind) {
  // This produces items such as "c: " followed by the label.
  AddItem(std::string{letter, ':', ' '} + name, kind);
}

void TNewDriveComboBox::AddItem(const std::string& text, TNewDriveKind kind) {
  addItem(QString::fromStdString(text));
  const int index = count() - 1;
  setItemData(index, QByteArray::fromStdString(text), kTextRole);
  setItemData(index, static_cast<int>(kind), kKindRole);
}

void TNewDriveComboBox::Notification(QObject* component) {
  if (component == static_cast<QObject*>(dirList_)) dirList_ = nullptr;
}

void TNewDriveComboBox::SetItemHeight(int height) {
  // Non-positive or unchanged heights are ignored; doItemsLayout makes the view ask sizeHint
  // again, which returns itemHeight_.
  if (height <= 0 || height == itemHeight_) return;
  itemHeight_ = height;
  view()->doItemsLayout();
  update();
}
