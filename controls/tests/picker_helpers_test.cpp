/*
 * Tests the picker helpers: key-colour replacement in a bitmap, glyph sets loaded in both looks
 * with their counts of live glyphs, item height, and backslash searches in paths under a
 * single-byte and a double-byte code page. It also checks the stored BMP headers of every picture
 * and finally shows all glyphs on a real X screen. NewLook switches the global look for one scope,
 * and the CodePage932 fixture installs services with code page 932 for one test. The on-screen
 * test runs this same program again under xvfb-run.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QWindow>
#include <QtEndian>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controls/PickerHelpers.h"
#include "platform/os/posix_services.h"
#include "platform/ui/exceptions.h"
#include "platform/ui/graphics.h"

namespace {

// When this variable is set, GlyphsOnScreen runs the screen check in this process instead of
// starting a child under a virtual X server.
constexpr const char* kEnvOnScreen = "QB_PICKER_GLYPHS_ON_SCREEN";

// The order is the kind index: Entry(k, ...) of a loaded set belongs to the k-th name, so Entry(0,
// ...) is the floppy.
const TGlyphSet<5>::NameTable kDrives = {"NFC_FLOPPY", "NFC_HARD", "NFC_NETWORK", "NFC_CDROM",
                                         "NFC_RAM"};
const TGlyphSet<3>::NameTable kFolders = {"NFC_CLOSEDFOLDER", "NFC_OPENFOLDER",
                                          "NFC_CURRENTFOLDER"};

const QColor kColor(10, 200, 30);
const QColor kHighlight(200, 10, 30);

// One application for the whole run.
class QtEnvironment : public ::testing::Environment {
 public:
  // QApplication keeps references to argc and argv, so both are members that outlive app_.
  void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[20] = "picker_helpers_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] const auto* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Sets ui::NewStyleControls for one scope and restores the old value in the destructor, even when
// an ASSERT leaves the test early.
class NewLook {
 public:
  explicit NewLook(bool on) : previous_(ui::NewStyleControls) { ui::NewStyleControls = on; }
  ~NewLook() { ui::NewStyleControls = previous_; }

 private:
  bool previous_;
};

// Every picture must be `source` with exactly its key-coloured pixels in
// `background`.
void ExpectPaintedOn(const QImage& source, const QImage& painted, const QColor& background,
                     const std::string& what) {
  ASSERT_EQ(painted.size(), source.size()) << what;
  // The bottom-left pixel of the source defines the key colour, as the stored BMPs are made that
  // way.
  const QRgb key = source.pixel(0, source.height() - 1);
  int replaced = 0;
  for (int y = 0; y < source.height(); ++y) {
    for (int x = 0; x < source.width(); ++x) {
      const QRgb want = source.pixel(x, y) == key ? background.rgb() : source.pixel(x, y);
      replaced += source.pixel(x, y) == key;
      ASSERT_EQ(painted.pixel(x, y), want) << what << " at " << x << "," << y;
    }
  }
  EXPECT_GT(replaced, 0) << what;
}

TEST(PaintOnBackground, ReplacesExactlyTheKeyColour) {
  // Two palette entries of the key colour are both background; a colour one
  // step away is not.
  QImage source(4, 2, QImage::Format_Indexed8);
  // Entries 0 and 3 are the same blue, and the bottom-left pixel (row 1, x 0) uses entry 0, so
  // blue is the key; entry 1 differs by one in blue and must stay.
  source.setColorTable({qRgb(0, 0, 255), qRgb(0, 0, 254), qRgb(255, 255, 0), qRgb(0, 0, 255)});
  const uchar rows[2][4] = {{1, 3, 2, 0}, {0, 2, 1, 3}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) source.setPixel(x, y, rows[y][x]);
  const QImage painted = PaintOnBackground(source, kColor);
  const QRgb fill = kColor.rgb();
  // Row 0 holds indices 1, 3, 2, 0: entry 1 stays, entry 3 becomes fill, entry 2 stays yellow,
  // entry 0 becomes fill.
  const QRgb want[2][4] = {{qRgb(0, 0, 254), fill, qRgb(255, 255, 0), fill},
                           {fill, qRgb(255, 255, 0), qRgb(0, 0, 254), fill}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(painted.pixel(x, y), want[y][x]) << x << "," << y;
}

template <std::size_t Kinds>
void ExpectSetPaintedFromResources(const typename TGlyphSet<Kinds>::NameTable& names) {
  // Both looks are tried, because GlyphResourceName picks a different picture for each, and the
  // set must load whichever is current.
  for (const bool newLook : {false, true}) {
    NewLook look(newLook);
    TGlyphSet<Kinds> set;
    set.LoadGlyphs(names, kColor, kHighlight);
    for (std::size_t k = 0; k < Kinds; ++k) {
      const std::string name = GlyphResourceName(names[k]);
      const QImage source = ui::LoadBitmapResource(name.c_str());
      ASSERT_NE(set.Entry(k, false), nullptr) << name;
      ASSERT_NE(set.Entry(k, true), nullptr) << name;
      // The unselected column must lie on the control colour and the selected one on the
      // highlight.
      ExpectPaintedOn(source, set.Entry(k, false)->Image(), kColor, name + " unselected");
      ExpectPaintedOn(source, set.Entry(k, true)->Image(), kHighlight, name + " selected");
    }
  }
}

TEST(GlyphSet, BothColumnsOfEveryKindArePaintedOnTheirBackground) {
  ExpectSetPaintedFromResources<5>(kDrives);
  ExpectSetPaintedFromResources<3>(kFolders);
}

TEST(GlyphSet, NewLookFlagChoosesTheNinetyFivePictures) {
  // NFC_FLOPPY is 16x11, NFC_FLOPPY95 16x14; NFC_OPENFOLDER 16x15, ...95 16x14.
  const struct {
    bool newLook;
    int floppyHeight;
    int openFolderHeight;
    const char* floppyName;
  } cases[] = {{true, 14, 14, "NFC_FLOPPY95"}, {false, 11, 15, "NFC_FLOPPY"}};
  for (const auto& c : cases) {
    NewLook look(c.newLook);
    // The same base name maps to the name with 95 only while the new look is on.
    EXPECT_EQ(GlyphResourceName("NFC_FLOPPY"), c.floppyName);
    TGlyphSet<5> drives;
    TGlyphSet<3> folders;
    drives.LoadGlyphs(kDrives, kColor, kHighlight);
    folders.LoadGlyphs(kFolders, kColor, kHighlight);
    // Heights tell the pictures apart: floppy 11 or 14 and open folder 15 or 14, as listed above.
    EXPECT_EQ(drives.Entry(0, false)->Height(), c.floppyHeight) << c.newLook;
    EXPECT_EQ(folders.Entry(1, true)->Height(), c.openFolderHeight) << c.newLook;
  }
}

TEST(GlyphSet, RebuildAndReleaseLeaveNoStrayBitmaps) {
  const int before = TGlyph::LiveCount();
  {
    TGlyphSet<5> set;
    EXPECT_EQ(set.Entry(0, false), nullptr);
    set.LoadGlyphs(kDrives, kColor, kHighlight);
    set.LoadGlyphs(kDrives, kHighlight, kColor);  // a colour change
    // Two loads of five kinds leave 10 glyphs, one per column and kind, so the second load must
    // have freed the first load's glyphs.
    EXPECT_EQ(TGlyph::LiveCount() - before, 10);
    set.FreeGlyphs();
    EXPECT_EQ(TGlyph::LiveCount(), before);
    EXPECT_EQ(set.Entry(4, true), nullptr);
    set.LoadGlyphs(kDrives, kColor, kHighlight);
  }
  EXPECT_EQ(TGlyph::LiveCount(), before);  // the destructor frees too
}

TEST(GlyphSet, MissingBitmapRaisesAndKeepsTheEntriesBuiltBeforeIt) {
  const int before = TGlyph::LiveCount();
  TGlyphSet<3> set;
  // This first load leaves three pairs that the broken load must free before it fails.
  set.LoadGlyphs(kFolders, kColor, kHighlight);
  const TGlyphSet<3>::NameTable broken = {"NFC_HARD", "NFC_NO_SUCH_PICTURE", "NFC_RAM"};
  EXPECT_THROW(set.LoadGlyphs(broken, kColor, kHighlight), ui::Exception);
  // NFC_HARD is built before the missing name throws and remains, while entries 1 and 2 stay
  // empty; the live count of 2 shows that the three older pairs are gone.
  EXPECT_NE(set.Entry(0, false), nullptr);
  EXPECT_NE(set.Entry(0, true), nullptr);
  EXPECT_EQ(set.Entry(1, false), nullptr);
  EXPECT_EQ(set.Entry(2, true), nullptr);
  EXPECT_EQ(TGlyph::LiveCount() - before, 2);
}

TEST(ItemHeight, FontHeightBelowTheMinimumTakesTheMinimum) {
  const struct {
    int fontHeight, minimum, want;
  } cases[] = {{13, 15, 15}, {13, 16, 16}, {20, 15, 20}, {20, 16, 20}, {15, 15, 15}};
  for (const auto& c : cases)
    EXPECT_EQ(AdjustedItemHeight(c.fontHeight, c.minimum), c.want)
        << c.fontHeight << "/" << c.minimum;

  // FontHeight is checked only to be at least the pixel size and to grow with it, not for exact
  // values.
  QFont small, large;
  small.setPixelSize(10);
  large.setPixelSize(30);
  EXPECT_GE(FontHeight(small), 10);
  EXPECT_GE(FontHeight(large), 30);
  EXPECT_LT(FontHeight(small), FontHeight(large));
}

// 0x95 0x5C is one character in code page 932 whose trail byte is a backslash.
const std::string kDbcs = "\x95\x5C";

// Services without mounts under code page 932, installed by ScopedServices for the test's life;
// services_ is declared first, so it is built before scoped_ and destroyed after it.
class CodePage932 : public ::testing::Test {
 protected:
  static os::PosixOptions Options() {
    os::PosixOptions options;
    options.mounts = std::vector<os::Mount>{};
    options.codePage = 932;
    return options;
  }
  os::PosixServices services_{Options()};
  os::ScopedServices scoped_{services_};
};

TEST(JoinPath, JoinsWithOneBackslash) {
  const struct {
    const char* dir;
    const char* name;
    const char* want;
  } cases[] = {
      {"C:\\", "WINDOWS", "C:\\WINDOWS"},
      {"C:\\WINDOWS", "SYSTEM", "C:\\WINDOWS\\SYSTEM"},
      {"", "A", "A"},
      {"C:\\A", "", "C:\\A\\"},
      {"C:\\A", "\\B", "C:\\A\\\\B"},  // the name is not trimmed
      {"\\\\server\\share\\", "x.doc", "\\\\server\\share\\x.doc"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JoinPath(c.dir, c.name), c.want) << c.dir << " + " << c.name;
}

TEST_F(CodePage932, JoinPathSeparatesADirectoryEndingInATrailByteBackslash) {
  // In code page 932 the final 0x5C is a trail byte, not a separator, so one is added; when a real
  // backslash follows, as on the next line, none is added.
  EXPECT_EQ(JoinPath("C:\\" + kDbcs, "A"), "C:\\" + kDbcs + "\\A");
  EXPECT_EQ(JoinPath("C:\\" + kDbcs + "\\", "A"), "C:\\" + kDbcs + "\\A");
  // A lone lead byte at the end is a character of its own.
  EXPECT_EQ(JoinPath("C:\\\x95", "A"), "C:\\\x95\\A");
}

TEST(PathSearches, SingleBytePagesTakeEveryBackslash) {
  // Under UTF-8 0x95 is no lead byte, so the 0x5C after it is a separator.
  const std::string path = "C:\\A" + kDbcs + "\\B" + kDbcs;
  // The bytes at offsets 2, 5, 6 and 9 all count as backslashes, and the path ends in one, so
  // FinalName is empty and JoinPath adds nothing.
  EXPECT_EQ(CountBackslashes(path), 4);
  EXPECT_TRUE(EndsWithBackslash(path));
  EXPECT_EQ(LastCharPos(path), path.size() - 1);
  EXPECT_EQ(FinalName(path), "");
  EXPECT_EQ(JoinPath("C:\\" + kDbcs, "A"), "C:\\" + kDbcs + "A");
}

TEST_F(CodePage932, PathSearchesStepOverDoubleBytePairs) {
  // C : \ A 95 5C \ B 95 5C  (offsets 0..9)
  const std::string path = "C:\\A" + kDbcs + "\\B" + kDbcs;
  EXPECT_EQ(CountBackslashes(path), 2);
  EXPECT_FALSE(EndsWithBackslash(path));
  // The last character is the pair at 8 and 9, so its position is 8, its lead byte.
  EXPECT_EQ(LastCharPos(path), 8u);
  EXPECT_EQ(NextBackslash(path), 2u);
  // Searching from 3 steps over the pair at 4 and 5 and finds the backslash at 6.
  EXPECT_EQ(NextBackslash(path, 3), 6u);
  EXPECT_EQ(NextBackslash(path, 7), std::string::npos);
  EXPECT_EQ(NthBackslash(path, 1), 2u);
  EXPECT_EQ(NthBackslash(path, 2), 6u);
  EXPECT_EQ(NthBackslash(path, 3), std::string::npos);
  // NthBackslash counts from 1, so 0 finds nothing.
  EXPECT_EQ(NthBackslash(path, 0), std::string::npos);
  EXPECT_EQ(FinalName(path), "B" + kDbcs);

  EXPECT_EQ(LastCharPos(""), std::string::npos);
  EXPECT_FALSE(EndsWithBackslash(""));
  // The count takes every backslash of a UNC name, the two leading ones included.
  EXPECT_EQ(CountBackslashes("\\\\server\\share"), 3);
  EXPECT_TRUE(EndsWithBackslash("C:\\"));
}

// The BMP headers as stored: 4 bits per pixel, uncompressed, bottom-up, the
// listed size, and the bottom-left pixel in the set's background colour.
TEST(NfcBitmaps, HeadersSizesAndBackgroundKey) {
  const struct {
    const char* name;
    int width, height;
  } bitmaps[] = {
      {"NFC_FLOPPY", 16, 11},          {"NFC_FLOPPY95", 16, 14},     {"NFC_HARD", 16, 11},
      {"NFC_HARD95", 16, 14},          {"NFC_NETWORK", 16, 11},      {"NFC_NETWORK95", 16, 15},
      {"NFC_CDROM", 16, 11},           {"NFC_CDROM95", 16, 15},      {"NFC_RAM", 16, 11},
      {"NFC_RAM95", 16, 14},           {"NFC_CLOSEDFOLDER", 16, 15}, {"NFC_CLOSEDFOLDER95", 16, 14},
      {"NFC_OPENFOLDER", 16, 15},      {"NFC_OPENFOLDER95", 16, 14}, {"NFC_CURRENTFOLDER", 16, 15},
      {"NFC_CURRENTFOLDER95", 16, 14},
  };
  for (const auto& b : bitmaps) {
    SCOPED_TRACE(b.name);
    QFile file(QStringLiteral(":/bitmaps/%1.bmp").arg(b.name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // 14 bytes of file header, 40 of BITMAPINFOHEADER and 16 palette entries of 4 bytes each, the
    // full palette for 4 bits per pixel.
    ASSERT_GE(bytes.size(), 14 + 40 + 16 * 4);
    const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
    EXPECT_EQ(bytes.left(2), "BM");
    // Offset 10 of the file header holds the position of the pixel data.
    const quint32 pixelsAt = qFromLittleEndian<quint32>(d + 10);
    EXPECT_EQ(qFromLittleEndian<quint32>(d + 14), 40u);  // BITMAPINFOHEADER
    EXPECT_EQ(qFromLittleEndian<qint32>(d + 18), b.width);
    EXPECT_EQ(qFromLittleEndian<qint32>(d + 22), b.height);  // positive: bottom-up
    EXPECT_EQ(qFromLittleEndian<quint16>(d + 26), 1);        // planes
    EXPECT_EQ(qFromLittleEndian<quint16>(d + 28), 4);        // bits per pixel
    EXPECT_EQ(qFromLittleEndian<quint32>(d + 30), 0u);       // BI_RGB
    // Rows are padded to whole 32-bit words: 16 pixels at 4 bits are 64 bits, (64 + 31) / 32 = 2
    // words, a stride of 8 bytes.
    const int stride = ((b.width * 4 + 31) / 32) * 4;
    ASSERT_GE(bytes.size(), qint64(pixelsAt) + stride * b.height);
    // Bottom-up: the first stored row is the bottom one, its first pixel the
    // high nibble.
    const int index = d[pixelsAt] >> 4;
    // The palette follows both headers, at byte 54.
    const uchar* rgbQuad = d + 14 + 40 + index * 4;  // blue, green, red
    const bool newLook = std::string(b.name).ends_with("95");
    EXPECT_EQ(rgbQuad[2], 0);
    EXPECT_EQ(rgbQuad[1], 0);
    // The key is pure blue, full intensity for the classic pictures and 128 for those ending in
    // 95; the screen check looks for the same two values.
    EXPECT_EQ(rgbQuad[0], newLook ? 128 : 255);
  }
}

// Paints like the pickers: an unselected item is its (false) glyph on the
// control's colour, a selected one its (true) glyph on the highlight.
class GlyphDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // The selected state adds 1 to Qt::UserRole, which picks the second stored glyph.
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(option.rect, selected ? kHighlight : Qt::white);
    const auto* glyph =
        static_cast<const TGlyph*>(index.data(Qt::UserRole + selected).value<void*>());
    // The glyph is placed 2 pixels in and centred vertically in the row.
    painter->drawImage(option.rect.left() + 2,
                       (option.rect.top() + option.rect.bottom() - glyph->Height()) / 2,
                       glyph->Image());
  }
  // A fixed 18-pixel row height, used again for the list's height.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {20, 18};
  }
};

// Shows every glyph of both sets on a real screen, unselected and selected,
// and looks for background pixels that were not replaced.
void CheckGlyphsOnScreen() {
  // One set per look, kept alive for the whole function because the items hold raw pointers to
  // their glyphs.
  TGlyphSet<5> drives[2];
  TGlyphSet<3> folders[2];
  QListWidget list;
  list.setSelectionMode(QAbstractItemView::MultiSelection);
  list.setItemDelegate(new GlyphDelegate(&list));
  list.setFrameShape(QFrame::NoFrame);
  auto add = [&](const TGlyph* unselected, const TGlyph* selected, bool select) {
    auto* item = new QListWidgetItem(&list);
    item->setData(Qt::UserRole,
                  QVariant::fromValue(const_cast<void*>(static_cast<const void*>(unselected))));
    item->setData(Qt::UserRole + 1,
                  QVariant::fromValue(const_cast<void*>(static_cast<const void*>(selected))));
    item->setSelected(select);
  };
  for (int look = 0; look < 2; ++look) {
    NewLook flag(look == 1);
    // The unselected glyphs are loaded on white, the colour the delegate fills unselected rows
    // with, so leftover key pixels would show against both fills.
    drives[look].LoadGlyphs(kDrives, Qt::white, kHighlight);
    folders[look].LoadGlyphs(kFolders, Qt::white, kHighlight);
    // Each look adds its eight kinds twice, unselected and selected: 2 looks × 2 × 8 = 32 items.
    for (bool select : {false, true}) {
      for (std::size_t k = 0; k < 5; ++k)
        add(drives[look].Entry(k, false), drives[look].Entry(k, true), select);
      for (std::size_t k = 0; k < 3; ++k)
        add(folders[look].Entry(k, false), folders[look].Entry(k, true), select);
    }
  }
  // 32 rows × 18 + 10 = 586 pixels, within the 900-pixel screen the child is started with.
  list.resize(60, list.count() * 18 + 10);
  list.move(0, 0);
  list.show();
  // Waits up to 100 × 20 ms for the window to be exposed before painting.
  for (int i = 0; i < 100 && !(list.windowHandle() && list.windowHandle()->isExposed()); ++i) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(list.windowHandle()->isExposed());
  list.repaint();
  for (int i = 0; i < 10; ++i) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Window 0 grabs the whole screen; only the part under the viewport is examined.
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
      QImage::Format_RGB32);
  const QPoint origin = list.viewport()->mapToGlobal(QPoint(0, 0));
  const QRect area = QRect(origin, list.viewport()->size()).intersected(screen.rect());
  int keyPixels = 0, yellow = 0, highlight = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      // The alpha byte is masked off before comparing colours.
      const QRgb p = screen.pixel(x, y) & 0xFFFFFF;
      keyPixels += p == 0x0000FF || p == 0x000080;
      yellow += p == 0xFFFF00;
      highlight += p == (kHighlight.rgb() & 0xFFFFFF);
    }
  }
  // The glyphs and the selection must really be on screen for the check to
  // mean anything.
  EXPECT_GT(yellow, 100);
  EXPECT_GT(highlight, 1000);
  EXPECT_EQ(keyPixels, 0);
}

TEST(GlyphsOnScreen, NoBackgroundKeyColourRemains) {
  if (!qEnvironmentVariableIsEmpty(kEnvOnScreen)) {
    CheckGlyphsOnScreen();
    return;
  }
  const char* xvfbRun = "/usr/bin/xvfb-run";
  // Without xvfb-run the test is skipped, not failed.
  if (!std::filesystem::exists(xvfbRun)) GTEST_SKIP() << "xvfb-run is not installed";
  // Again, alone, in this program under a virtual X server.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // Other tests start virtual X servers too; xvfb-run -a searches upwards
  // from the number given, and two searches from the same start can race.
  const std::string display = std::to_string(200 + getpid() % 500);
  const std::string command = std::string(kEnvOnScreen) + "=1 QT_QPA_PLATFORM=xcb " + xvfbRun +
                              " -a -n " + display + " -s '-screen 0 640x900x24' '" + self +
                              "' --gtest_filter=GlyphsOnScreen.* > /dev/null 2>&1";
  // The child's output is discarded, so on failure only the command is reported; a nonzero status
  // means the check failed or could not start.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace
