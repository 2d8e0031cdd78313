/*
 * Tests the directory list box on the drives and presenter that PickerTest provides. They cover
 * which items a path yields and of what kind, how items are indented and laid out, and how the
 * volume's case flags change only the painted text. They also check how double-click, Enter and
 * drive switches move both the list and the process's current directory, and that failures leave
 * everything as it was. Each fixture test opens a shown list box after Cd, then reads the notice
 * count, the fake's counters and the presenter's messages. A code page 932 subclass repeats the
 * path walk, and two free tests cover PathDepth and SplitPath.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/NewFCtrl.h"
#include "controls/tests/picker_test_support.h"
#include "platform/os/sysutils.h"
#include "platform/ui/exceptions.h"
#include "platform/ui/graphics.h"

namespace {

// Counts the refills, which a drive switch must do exactly once.
class CountingListBox : public TNewDirectoryListBox {
 public:
  using TNewDirectoryListBox::TNewDirectoryListBox;
  // Counts before delegating, so every refill is counted whatever happens inside it. Tests zero
  // fills just before the action they measure, so only refills caused by that action count.
  void FillList() override {
    ++fills;
    TNewDirectoryListBox::FillList();
  }
  int fills = 0;
};

// Pairs an item's text with its folder kind, so a whole list compares in one EXPECT_EQ; the
// defaulted == compares both members.
struct Item {
  std::string text;
  TNewFolderKind kind;
  bool operator==(const Item&) const = default;
};

// gtest finds this overload by argument-dependent lookup in the same namespace and uses it to
// print Items that fail to match, as the text, a slash and the kind as streamed.
void PrintTo(const Item& item, std::ostream* out) { *out << item.text << "/" << item.kind; }

// Snapshots every row in order through ItemText and ItemKind, so a test can compare a list before
// and after an action that must change nothing.
std::vector<Item> Items(const TNewDirectoryListBox& list) {
  std::vector<Item> items;
  for (int i = 0; i < list.count(); ++i) items.push_back({list.ItemText(i), list.ItemKind(i)});
  return items;
}

class DirectoryListBoxTest : public PickerTest {
 protected:
  // A shown list box constructed in `dir`, counting its change notices.
  std::unique_ptr<CountingListBox> Open(const std::string& dir) {
    // Cd comes first because the list box constructed next starts from the process's current
    // directory, which is the path every test then checks.
    Cd(dir);
    auto list = std::make_unique<CountingListBox>();
    // The handler is installed before show(), so any notice that showing triggers is counted too.
    list->OnChange = [this](QObject*) { ++changes_; };
    list->resize(201, 300);
    list->show();
    return list;
  }

  // List views take mouse events on their viewport rather than on the widget itself, so the click
  // goes to the centre of the item's rect there and runs the control's own double-click handling.
  void DoubleClick(TNewDirectoryListBox& list, int index) {
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {},
                       list.visualItemRect(list.item(index)).center());
  }

  int changes_ = 0;
};

// A root is its own current item at row 0 with no ancestors. Its subdirectory sits one indent step
// deeper: glyph x is 4 for the root and 8 for Sub, from a rect whose left edge is 0.
TEST_F(DirectoryListBoxTest, ShowsARootWithItsSubdirectoriesOneStepIn) {
  MakeDirs({"d/Sub"});
  auto list = Open("D:\\");
  EXPECT_EQ(Items(*list), (std::vector<Item>{{"D:\\", fkCurrent}, {"Sub", fkClosed}}));
  EXPECT_EQ(list->currentRow(), 0);
  const QRect rect(0, 0, 200, 15);
  EXPECT_EQ(list->ItemLayout(0, rect, true).glyphPos.x(), 4);
  EXPECT_EQ(list->ItemLayout(1, rect, false).glyphPos.x(), 8);
  EXPECT_EQ(changes_, 0) << "the first fill gives no change notice";

  // Double-clicking the current item opens the path already shown, so neither the path nor the
  // notice count changes.
  DoubleClick(*list, 0);
  EXPECT_EQ(list->CurrentPath(), "D:\\");
  EXPECT_EQ(changes_, 0);
}

TEST_F(DirectoryListBoxTest, IndentsAncestorsCurrentAndSubdirectories) {
  MakeDirs({"d/A/B/X", "d/A/B/Y"});
  auto list = Open("D:\\A\\B");
  ASSERT_EQ(
      Items(*list),
      (std::vector<Item>{
          {"D:\\", fkOpen}, {"A", fkOpen}, {"B", fkCurrent}, {"X", fkClosed}, {"Y", fkClosed}}));
  EXPECT_EQ(list->currentRow(), 2);
  const QRect rect(10, 30, 200, 15);
  const int expectedIndent[] = {4, 8, 12, 16, 16};
  for (int i = 0; i < list->count(); ++i) {
    SCOPED_TRACE(i);
    const auto layout = list->ItemLayout(i, rect, i == 2);
    ASSERT_NE(layout.glyph, nullptr);
    EXPECT_EQ(layout.glyphPos.x(), 10 + expectedIndent[i]);
    // (30 + 45 - 14) / 2: the 14-pixel glyph one pixel below the top.
    EXPECT_EQ(layout.glyphPos.y(), 30);
    // Text starts after the 16-pixel glyph plus a 4-pixel gap; for A this is 10 + 8 + 16 + 4 = 38,
    // and the text runs to the rect's right edge.
    EXPECT_EQ(layout.textRect.left(), 10 + expectedIndent[i] + 16 + 4);
    EXPECT_EQ(layout.textRect.right(), rect.right());
  }
  EXPECT_EQ(list->ItemPath(0), "D:\\");
  EXPECT_EQ(list->ItemPath(1), "D:\\A");
  EXPECT_EQ(list->ItemPath(2), "D:\\A\\B");
  EXPECT_EQ(list->ItemPath(3), "D:\\A\\B\\X");
  // With 5 rows (0 to 4), index 5 and -1 are both out of range and give an empty path instead of
  // failing.
  EXPECT_EQ(list->ItemPath(5), "");
  EXPECT_EQ(list->ItemPath(-1), "");
}

// A share root shows as server and share with a trailing backslash, at depth 1 like a drive root.
TEST_F(DirectoryListBoxTest, ShowsNetworkShares) {
  MakeDirs({"share/A/B"});
  auto atShare = Open("\\\\server\\share");
  EXPECT_EQ(Items(*atShare),
            (std::vector<Item>{{"\\\\server\\share\\", fkCurrent}, {"A", fkClosed}}));
  auto inA = Open("\\\\server\\share\\A");
  EXPECT_EQ(Items(*inA), (std::vector<Item>{
                             {"\\\\server\\share\\", fkOpen}, {"A", fkCurrent}, {"B", fkClosed}}));
  EXPECT_EQ(inA->ItemPath(0), "\\\\server\\share\\");
  EXPECT_EQ(inA->ItemPath(2), "\\\\server\\share\\A\\B");
  // B is one step below the current A, at the third level, so its glyph x is 4 * 3 = 12, as for a
  // subdirectory of a drive's first level.
  EXPECT_EQ(inA->ItemLayout(2, QRect(0, 0, 200, 15), false).glyphPos.x(), 4 * 2 + 4);

  // Opening the share root also moves the process directory to the trailing-backslash form.
  DoubleClick(*inA, 0);
  EXPECT_EQ(inA->CurrentPath(), "\\\\server\\share\\");
  EXPECT_EQ(Cwd(), "\\\\server\\share\\");
}

// The file and the dot-named directory do not appear. The rest are expected in one fixed order,
// _under before Alpha and ignoring case.
TEST_F(DirectoryListBoxTest, ListsVisibleDirectoriesInLocaleOrderWhateverTheSearchOrder) {
  MakeDirs({"d/beta", "d/Alpha", "d/gamma", "d/_under", "d/.hidden"});
  ASSERT_TRUE(QFile(QString::fromStdString(Host("d/file.txt"))).open(QIODevice::WriteOnly));
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    // Each round flips the fake's reverseSearch, so the expected order has to hold under both
    // settings.
    drives_->reverseSearch = reversed;
    auto list = Open("D:\\");
    std::vector<std::string> names;
    for (int i = 1; i < list->count(); ++i) names.push_back(list->ItemText(i));
    EXPECT_EQ(names, (std::vector<std::string>{"_under", "Alpha", "beta", "gamma"}));
  }
}

// Two names that differ only in case still give a single row. Because the two search orders keep
// different names, the list keeps whichever one its search produced.
TEST_F(DirectoryListBoxTest, KeepsTheFirstFoundOfNamesDifferingOnlyInCase) {
  MakeDirs({"d/Data", "d/data"});
  std::vector<std::string> shown;
  for (const bool reversed : {false, true}) {
    drives_->reverseSearch = reversed;
    auto list = Open("D:\\");
    ASSERT_EQ(list->count(), 2);
    EXPECT_TRUE(list->CaseSensitive());
    shown.push_back(list->ItemText(1));
  }
  EXPECT_NE(shown[0], shown[1]) << "the other order keeps the other name";
}

TEST_F(DirectoryListBoxTest, PaintsNamesInTheVolumesCase) {
  struct Case {
    os::DWORD flags;
    const char* name;
    const char* painted;
  };
  const Case cases[] = {
      {os::FILE_CASE_PRESERVED_NAMES, "PROGRA~1", "progra~1"},
      {os::FILE_CASE_PRESERVED_NAMES, "Program Files", "Program Files"},
      {os::FILE_CASE_PRESERVED_NAMES, "D:\\", "D:\\"},
      {os::FILE_CASE_SENSITIVE_SEARCH | os::FILE_CASE_PRESERVED_NAMES, "PROGRA~1", "PROGRA~1"},
      {os::FILE_CASE_SENSITIVE_SEARCH, "D:\\", "D:\\"},
      {0, "Program Files", "program files"},
      {0, "D:\\", "d:\\"},
      {0, "", ""},
  };
  auto list = Open("D:\\");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list is refilled after each flag change so that it sees the new flags before
    // CaseForDisplay is asked.
    drives_->volumes["D:\\"] = {true, "", c.flags};
    list->FillList();
    EXPECT_EQ(list->CaseForDisplay(c.name), c.painted);
  }
  // The item texts keep their case; only the painting changes it.
  EXPECT_EQ(list->ItemText(0), "D:\\");
  EXPECT_EQ(list->ItemLayout(0, QRect(0, 0, 200, 15), false).text, "d:\\");
}

TEST_F(DirectoryListBoxTest, OpensAnAncestorOnDoubleClickAndASubdirectoryOnEnter) {
  MakeDirs({"d/A/B", "d/A/C"});
  auto list = Open("D:\\A\\B");
  QLabel label;
  // Linking a label shows the current path in it at once; the checks below show it keeps following
  // every change.
  list->SetDirLabel(&label);
  EXPECT_EQ(label.text(), "D:\\A\\B");
  int doubleClicks = 0;
  list->OnDblClick = [&](QObject*) { ++doubleClicks; };

  // Row 1 is ancestor A. Double-clicking it fires OnDblClick, moves the list and the process to
  // D:\A, gives one notice, updates the label and refills, so A becomes current with B and C below
  // it.
  DoubleClick(*list, 1);
  EXPECT_EQ(doubleClicks, 1);
  EXPECT_EQ(list->CurrentPath(), "D:\\A");
  EXPECT_EQ(Cwd(), "D:\\A");
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(label.text(), "D:\\A");
  EXPECT_EQ(
      Items(*list),
      (std::vector<Item>{{"D:\\", fkOpen}, {"A", fkCurrent}, {"B", fkClosed}, {"C", fkClosed}}));

  // After the refill, row 3 is C, and Enter opens the selected row.
  list->setCurrentRow(3);
  QTest::keyClick(list.get(), Qt::Key_Return);
  EXPECT_EQ(list->CurrentPath(), "D:\\A\\C");
  EXPECT_EQ(Cwd(), "D:\\A\\C");
  EXPECT_EQ(changes_, 2);

  // A key handler that takes the Enter away keeps the list where it is.
  list->OnKeyPress = [](QObject*, char& key) { key = 0; };
  list->setCurrentRow(0);
  QTest::keyClick(list.get(), Qt::Key_Return);
  EXPECT_EQ(list->CurrentPath(), "D:\\A\\C");
  EXPECT_TRUE(presenter_.messages.empty());
}

TEST_F(DirectoryListBoxTest, ASubdirectoryRemovedAfterTheFillChangesNothing) {
  MakeDirs({"d/A/Gone"});
  auto list = Open("D:\\A");
  ASSERT_EQ(list->ItemText(2), "Gone");
  ASSERT_TRUE(QDir(QString::fromStdString(Host("d/A"))).rmdir("Gone"));
  const auto before = Items(*list);

  // Gone was removed after the fill, so opening it fails. The presenter shows exactly one error,
  // and the test accepts either of two texts. Path, process directory, items and notice count all
  // stay as they were.
  DoubleClick(*list, 2);
  ASSERT_EQ(presenter_.messages.size(), 1u);
  EXPECT_TRUE(presenter_.messages[0] == "File not found." ||
              presenter_.messages[0] == "Invalid filename.")
      << presenter_.messages[0];
  EXPECT_EQ(list->CurrentPath(), "D:\\A");
  EXPECT_EQ(Cwd(), "D:\\A");
  EXPECT_EQ(Items(*list), before);
  EXPECT_EQ(changes_, 0);

  // Called directly, ChangeDirectory throws EInOutError rather than showing a message, and the
  // process directory still stays put.
  EXPECT_THROW(list->ChangeDirectory("D:\\A\\Gone"), ui::EInOutError);
  EXPECT_EQ(Cwd(), "D:\\A");
}

TEST_F(DirectoryListBoxTest, SwitchesDriveThroughTheComboBoxRefillingOnce) {
  MakeDirs({"d/A", "e/X/Y"});
  auto list = Open("D:\\A");
  TNewDriveComboBox combo;
  combo.SetDirList(list.get());
  combo.show();
  int comboChanges = 0;
  combo.OnChange = [&](QObject*) { ++comboChanges; };
  // Zeroed after the link is made, so only the switch below is measured.
  list->fills = 0;
  changes_ = 0;

  // Moving to a path on another drive refills exactly once. The combo box follows with one notice
  // of its own, and DriveSwitching is false again afterwards.
  list->ChangeDirectory("E:\\X");
  EXPECT_EQ(list->CurrentPath(), "E:\\X");
  EXPECT_EQ(Cwd(), "E:\\X");
  EXPECT_EQ(list->fills, 1);
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(comboChanges, 1);
  EXPECT_FALSE(list->DriveSwitching());
  // The combo box reports the letter lowercased, matching its default item text e:.
  EXPECT_EQ(combo.DriveLetter(), 'e');
  ASSERT_GE(combo.currentIndex(), 0);
  EXPECT_EQ(combo.ItemText(combo.currentIndex()).substr(0, 2), "e:");
  EXPECT_EQ(Items(*list), (std::vector<Item>{{"E:\\", fkOpen}, {"X", fkCurrent}, {"Y", fkClosed}}));

  // A drive letter in the other case is the same drive.
  list->ChangeDrive('e');
  // Counts are unchanged from the switch above, so the same drive written in the other case caused
  // neither a fill nor a notice.
  EXPECT_EQ(list->fills, 1);
  EXPECT_EQ(changes_, 1);
}

TEST_F(DirectoryListBoxTest, AVolumeThatCannotBeQueriedShowsAnEmptyList) {
  MakeDirs({"e/X"});
  auto list = Open("D:\\");
  QLabel label;
  list->SetDirLabel(&label);
  drives_->volumes["E:\\"] = {false, "", 0};

  list->ChangeDrive('E');
  EXPECT_EQ(list->count(), 0);
  EXPECT_EQ(list->CurrentPath(), "E:\\");
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(label.text(), "E:\\");

  // Nothing to open: neither the path nor the process's directory moves.
  const int calls = drives_->setCurrentDirectoryCalls;
  QTest::keyClick(list.get(), Qt::Key_Return);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
  list->OpenSelected();
  EXPECT_EQ(list->CurrentPath(), "E:\\");
  EXPECT_EQ(drives_->setCurrentDirectoryCalls, calls);
  EXPECT_EQ(changes_, 1);
  EXPECT_TRUE(presenter_.messages.empty());
}

TEST_F(DirectoryListBoxTest, AFailedDriveChangeLeavesEverythingAsItWas) {
  MakeDirs({"d/A"});
  auto list = Open("D:\\A");
  const auto before = Items(*list);
  // No directory was made for Q, so ChangeDrive throws EInOutError. Path, process directory, items
  // and notice count all keep their values.
  EXPECT_THROW(list->ChangeDrive('Q'), ui::EInOutError);
  EXPECT_EQ(list->CurrentPath(), "D:\\A");
  EXPECT_EQ(Cwd(), "D:\\A");
  EXPECT_EQ(Items(*list), before);
  EXPECT_EQ(changes_, 0);
}

TEST_F(DirectoryListBoxTest, ItemHeightFollowsTheFontWithMinimum15AndRefills) {
  auto list = Open("D:\\");
  QFont font = list->font();
  for (int pixels = 6; pixels <= 30; pixels += 4) {
    SCOPED_TRACE(pixels);
    font.setPixelSize(pixels);
    list->fills = 0;
    const int before = list->ItemHeight();
    list->setFont(font);
    // The item height is the font's cell height with a floor of 15: at 6 pixels the floor wins, at
    // 30 the font does. A refill happens only when the height really changes, so two sizes both
    // under the floor leave fills at 0.
    const int expected = std::max(15, FontHeight(font));
    EXPECT_EQ(list->ItemHeight(), expected);
    EXPECT_EQ(list->fills, expected != before ? 1 : 0);
    // sizeHintForRow reports the same height, so the view lays its rows out at it.
    EXPECT_EQ(list->sizeHintForRow(0), expected);
  }
  EXPECT_EQ(changes_, 0);
}

TEST_F(DirectoryListBoxTest, ForgetsALabelAndAComboBoxThatAreDestroyed) {
  auto list = Open("D:\\");
  auto label = std::make_unique<QLabel>();
  auto combo = std::make_unique<TNewDriveComboBox>();
  list->SetDirLabel(label.get());
  combo->SetDirList(list.get());
  EXPECT_EQ(list->DriveBox(), combo.get());
  // Destroying the label and the combo box clears the list's links to them, as the DirLabel and
  // DriveBox checks then show.
  label.reset();
  combo.reset();
  EXPECT_EQ(list->DirLabel(), nullptr);
  EXPECT_EQ(list->DriveBox(), nullptr);
  list->ChangeDrive('E');  // neither link is used any more
  EXPECT_EQ(list->CurrentPath(), "E:\\");
}

TEST_F(DirectoryListBoxTest, AColourChangeRepaintsTheGlyphBackgrounds) {
  auto list = Open("D:\\");
  // Read after Open, so the count already includes the list's glyph set. SetColor rebuilds the set
  // and must end at the same count.
  const int live = TGlyph::LiveCount();
  list->SetColor(QColor(0, 255, 255));
  EXPECT_EQ(TGlyph::LiveCount(), live) << "the old set is freed";
  for (int kind = fkClosed; kind <= fkCurrent; ++kind) {
    SCOPED_TRACE(kind);
    const QImage unselected = list->FolderGlyphs().Entry(kind, false)->Image();
    const QImage selected = list->FolderGlyphs().Entry(kind, true)->Image();
    // The bottom-left pixel is the source's key colour, so after repainting it holds the
    // background: the new Color when unselected and clHighlight when selected.
    EXPECT_EQ(QColor(unselected.pixel(0, unselected.height() - 1)), QColor(0, 255, 255));
    EXPECT_EQ(QColor(selected.pixel(0, selected.height() - 1)),
              ui::ColorToRGB(ui::SystemColor::clHighlight, list.get()));
  }
}

// Repeats the list box checks under code page 932, where a lead byte and the byte after it form
// one character, through the fixture's CodePage hook.
class DoubleByteListBoxTest : public DirectoryListBoxTest {
 protected:
  os::UINT CodePage() const override { return 932; }
};

TEST_F(DoubleByteListBoxTest, NeverTakesATrailByteForASeparator) {
  // 0x95 0x5C is one character whose trail byte has the value of '\'.
  const std::string name = "\x95\x5C";
  ASSERT_TRUE(std::filesystem::create_directories(Host("d/A/" + name + "/B")));
  auto list = Open("D:\\A\\" + name);
  // The pair stays one item rather than splitting at its 0x5C byte, and B's path joins through the
  // whole pair.
  EXPECT_EQ(
      Items(*list),
      (std::vector<Item>{{"D:\\", fkOpen}, {"A", fkOpen}, {name, fkCurrent}, {"B", fkClosed}}));
  EXPECT_EQ(list->ItemPath(1), "D:\\A");
  EXPECT_EQ(list->ItemPath(3), "D:\\A\\" + name + "\\B");
  // PathDepth counts D:\, A and the pair as three levels.
  EXPECT_EQ(PathDepth(list->CurrentPath()), 3);

  // Opening B and then the pair walks the path both ways without any error message.
  DoubleClick(*list, 3);
  EXPECT_EQ(list->CurrentPath(), "D:\\A\\" + name + "\\B");
  DoubleClick(*list, 2);
  EXPECT_EQ(list->CurrentPath(), "D:\\A\\" + name);
  EXPECT_TRUE(presenter_.messages.empty());
}

TEST(PathDepthTest, CountsLevelsBelowTheRoot) {
  const std::pair<const char*, int> cases[] = {
      {"C:\\", 1},
      {"C:\\A", 2},
      {"C:\\A\\B", 3},
      {"C:\\A\\B\\", 3},
      {"\\\\server\\share", 1},
      {"\\\\server\\share\\A", 2},
      {"", 0},
  };
  // A root counts 1 and each further name adds 1; a trailing backslash adds nothing, a share root
  // counts 1 like a drive root, and an empty path gives 0.
  for (const auto& [path, depth] : cases) EXPECT_EQ(PathDepth(path), depth) << path;
}

class SplitPathTest : public PickerTest {};

TEST_F(SplitPathTest, SplitsAndRestoresTheCurrentDirectory) {
  MakeDirs({"d/DATA/SUB", "e/Other", "share/A"});
  ASSERT_TRUE(QFile(QString::fromStdString(Host("d/DATA/FILE.DOC"))).open(QIODevice::WriteOnly));
  struct Case {
    const char* path;
    char drive;
    const char* dirPart;
    const char* filePart;
  };
  // An existing directory goes whole into dirPart, and an existing file or a wildcard name goes
  // into filePart. A share gives drive 0 with the full path as dirPart, and the relative SUB
  // resolves against D:\DATA.
  const Case cases[] = {
      {"D:\\DATA\\SUB", 'D', "\\DATA\\SUB", ""},
      {"D:\\", 'D', "\\", ""},
      {"D:\\DATA\\FILE.DOC", 'D', "\\DATA", "FILE.DOC"},
      {"D:\\DATA\\*.doc", 'D', "\\DATA", "*.doc"},
      {"\\\\server\\share\\A", 0, "\\\\server\\share\\A", ""},
      {"SUB", 'D', "\\DATA\\SUB", ""},
      {"E:\\Other", 'E', "\\Other", ""},
  };
  Cd("D:\\DATA");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char drive = '?';
    std::string dirPart;
    std::string filePart;
    SplitPath(c.path, drive, dirPart, filePart);
    EXPECT_EQ(drive, c.drive);
    EXPECT_EQ(dirPart, c.dirPart);
    EXPECT_EQ(filePart, c.filePart);
    // Every split, even one on another drive, leaves the process's current directory at D:\DATA.
    EXPECT_EQ(Cwd(), "D:\\DATA");
  }
  char drive = 0;
  std::string dirPart;
  std::string filePart;
  // A path under a missing directory throws EInOutError and still leaves the current directory as
  // it was.
  EXPECT_THROW(SplitPath("D:\\NONE\\SUB", drive, dirPart, filePart), ui::EInOutError);
  EXPECT_EQ(Cwd(), "D:\\DATA");
}

}  // namespace
