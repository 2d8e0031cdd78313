/*
 * Tests the drive combo box, opened beside a linked directory list box on the fixture's fake
 * drives. They cover which letters of the drive mask become items, and how each item's text and
 * kind come from its drive type, volume label or network connection. They also check how
 * ChangeDrive, user choices, font, text-case and colour changes update the box, the list and the
 * notices. Open builds both controls and links them with SetDirList. ResetCounts sets a baseline,
 * from which the change, click and list notices and the fake's SetCurrentDirectory calls are
 * counted.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controls/NewFCtrl.h"
#include "controls/tests/picker_test_support.h"
#include "platform/ui/graphics.h"

namespace {

// Item texts in row order, so the whole list compares at once.
std::vector<std::string> Texts(const TNewDriveComboBox& combo) {
  std::vector<std::string> texts;
  for (int i = 0; i < combo.count(); ++i) texts.push_back(combo.ItemText(i));
  return texts;
}

// The row whose text starts with `letter`, or -1 when none does. Only the item side is lowered, so
// callers pass lowercase letters.
int IndexOf(const TNewDriveComboBox& combo, char letter) {
  for (int i = 0; i < combo.count(); ++i) {
    if (std::tolower(combo.ItemText(i)[0]) == letter) return i;
  }
  return -1;
}

class DriveComboBoxTest : public PickerTest {
 protected:
  // A shown combo box in D:\, linked to a list box, counting notices.
  void Open(const std::string& dir = "D:\\") {
    // Cd runs before either control is built, so both start from this directory and its drive.
    Cd(dir);
    list_ = std::make_unique<TNewDirectoryListBox>();
    list_->OnChange = [this](QObject*) { ++listChanges_; };
    combo_ = std::make_unique<TNewDriveComboBox>();
    combo_->OnChange = [this](QObject*) { ++changes_; };
    combo_->OnClick = [this](QObject*) { ++clicks_; };
    // Linking comes before show(), and list notices are counted from here on.
    // StartedOnANetworkShareSelectsNoDrive expects one list notice from the linking alone.
    combo_->SetDirList(list_.get());
    list_->show();
    combo_->show();
  }

  // The user picks the item, as from the drop-down list.
  void Choose(int index) {
    combo_->setCurrentIndex(index);
    // Qt sends activated only for user choices and never for setCurrentIndex, so it is emitted by
    // hand to run the control's user-choice path.
    emit combo_->activated(index);
  }

  void ResetCounts() {
    changes_ = listChanges_ = clicks_ = 0;
    // Baseline of the fake's SetCurrentDirectory calls; ListCalls gives how many were made since.
    cdCalls_ = drives_->setCurrentDirectoryCalls;
  }
  int ListCalls() const { return drives_->setCurrentDirectoryCalls - cdCalls_; }

  std::unique_ptr<TNewDirectoryListBox> list_;
  std::unique_ptr<TNewDriveComboBox> combo_;
  int changes_ = 0;
  int listChanges_ = 0;
  int clicks_ = 0;
  int cdCalls_ = 0;
};

TEST_F(DriveComboBoxTest, ListsOnlyTheLettersAToZOfTheMask) {
  // Bits 2, 3 and 25 are c, d and z. Bits 26 to 31 lie above z and must be ignored, which leaves
  // exactly three items.
  drives_->driveMask = (1u << 2) | (1u << 3) | (1u << 25) | 0xFC000000u;
  for (const char letter : {'c', 'd', 'z'}) drives_->driveTypes[letter] = os::DRIVE_FIXED;
  drives_->volumes["z:\\"] = {true, "Last", 0};
  Open();
  const auto texts = Texts(*combo_);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].substr(0, 2), "c:");
  // A label follows the letter and a space and is lowered under the default text case, so Last
  // shows as last.
  EXPECT_EQ(texts[1], "d: data");
  EXPECT_EQ(texts[2], "z: last");
  EXPECT_EQ(combo_->currentIndex(), 1);
  EXPECT_EQ(combo_->DriveLetter(), 'd');
}

TEST_F(DriveComboBoxTest, NamesEachKindOfDriveInEitherCase) {
  drives_->driveMask = 0x1FF;  // a to i
  const std::pair<char, os::UINT> types[] = {
      {'a', os::DRIVE_REMOVABLE}, {'b', os::DRIVE_CDROM},   {'c', os::DRIVE_FIXED},
      {'d', os::DRIVE_FIXED},     {'e', os::DRIVE_UNKNOWN}, {'f', os::DRIVE_NO_ROOT_DIR},
      {'g', os::DRIVE_RAMDISK},   {'h', os::DRIVE_REMOTE},  {'i', os::DRIVE_REMOTE}};
  for (const auto& [letter, type] : types) drives_->driveTypes[letter] = type;
  // B's volume query fails, so its text is the letter, colon and space with no label.
  for (const char* root : {"b:\\", "B:\\"}) drives_->volumes[root] = {false, "", 0};
  const std::pair<const char*, const char*> labels[] = {
      {"c", "System"}, {"e", "Misc"}, {"f", ""}, {"g", "Ram"}, {"i", "NetLabel"}};
  for (const auto& [letter, label] : labels) {
    // Each label is registered under both a lower- and an uppercase root, so the test holds
    // whichever case the combo box queries.
    for (const std::string& root :
         {std::string(letter) + ":\\", std::string(1, std::toupper(*letter)) + ":\\"}) {
      drives_->volumes[root] = {true, label, 0};
    }
  }
  drives_->connections["H:"] = "\\\\Server\\Share";
  drives_->connections["I:"] = std::nullopt;
  const os::UINT modeBefore = drives_->errorMode;
  Open();
  // From here on only the combo box asks the volumes.
  drives_->volumeQueries.clear();
  drives_->errorModeDuringQueries.clear();
  combo_->SetTextCase(tcLowerCase);

  // A is removable and shows only a: with no space. F, whose label is empty, keeps the trailing
  // space.
  EXPECT_EQ(Texts(*combo_),
            (std::vector<std::string>{"a:", "b: ", "c: system", "d: data", "e: misc",
                                      "f: ", "g: ram", "h: \\\\server\\share", "i: netlabel"}));
  // The unknown and no-root-dir drives both count as hard disks, and both remote drives as
  // network.
  const TNewDriveKind kinds[] = {dkFloppy, dkCDROM, dkHard,    dkHard,   dkHard,
                                 dkHard,   dkRAM,   dkNetwork, dkNetwork};
  for (int i = 0; i < combo_->count(); ++i) EXPECT_EQ(combo_->ItemKind(i), kinds[i]) << i;

  combo_->SetTextCase(tcUpperCase);
  EXPECT_EQ(Texts(*combo_),
            (std::vector<std::string>{"A:", "B: ", "C: SYSTEM", "D: DATA", "E: MISC",
                                      "F: ", "G: RAM", "H: \\\\SERVER\\SHARE", "I: NETLABEL"}));

  // The removable medium is never touched; every query ran with critical
  // errors failed, and the mode is back afterwards.
  for (const std::string& root : drives_->volumeQueries) EXPECT_NE(std::tolower(root[0]), 'a');
  // Checked non-empty first, so the loop below really looks at at least one query.
  ASSERT_FALSE(drives_->errorModeDuringQueries.empty());
  for (const os::UINT mode : drives_->errorModeDuringQueries) {
    EXPECT_EQ(mode, os::SEM_FAILCRITICALERRORS);
  }
  EXPECT_EQ(drives_->errorMode, modeBefore);
  // Only the two remote drives are asked for a connection.
  for (const std::string& name : drives_->connectionQueries) {
    EXPECT_TRUE(name == "H:" || name == "I:") << name;
  }
}

TEST_F(DriveComboBoxTest, ChangeDriveSelectsTellsTheListAndNotifies) {
  MakeDirs({"e/X"});
  Open();
  ASSERT_EQ(combo_->ItemText(combo_->currentIndex()), "d: data");

  // The current drive, in either case, changes nothing: no combo notice, no list notice and no
  // SetCurrentDirectory call.
  for (const char same : {'d', 'D'}) {
    ResetCounts();
    combo_->ChangeDrive(same);
    EXPECT_EQ(changes_, 0) << same;
    EXPECT_EQ(listChanges_ + ListCalls(), 0) << same;
  }

  ResetCounts();
  combo_->ChangeDrive('E');
  EXPECT_EQ(combo_->DriveLetter(), 'e');
  EXPECT_EQ(combo_->ItemText(combo_->currentIndex()), "e: extra");
  EXPECT_EQ(list_->CurrentPath(), "E:\\");
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(listChanges_, 1);

  ResetCounts();
  // Drive 0 selects no row, and the list shows its current path afresh.
  combo_->ChangeDrive(0);
  EXPECT_EQ(combo_->currentIndex(), -1);
  EXPECT_EQ(combo_->DriveLetter(), 0);
  EXPECT_EQ(list_->CurrentPath(), "E:\\");
  EXPECT_EQ(listChanges_, 1) << "the list box shows its path afresh";
  EXPECT_EQ(changes_, 1);

  // A letter without an item, no list box linked.
  combo_->ChangeDrive('D');
  // Unlinking also clears the list's link back to the combo box.
  combo_->SetDirList(nullptr);
  EXPECT_EQ(list_->DriveBox(), nullptr);
  ResetCounts();
  // Q has no item and no list is linked. The letter is still recorded in lowercase and a notice
  // raised, while the selected row stays on d.
  combo_->ChangeDrive('Q');
  EXPECT_EQ(combo_->DriveLetter(), 'q');
  EXPECT_EQ(combo_->ItemText(combo_->currentIndex()), "d: data");
  EXPECT_EQ(changes_, 1);
}

TEST_F(DriveComboBoxTest, UserChoicesNotifyAsTheBaseDoes) {
  MakeDirs({"e/X"});
  Open();

  ResetCounts();
  // Choosing the current row again gives one click and only the base combo box's notice, with no
  // directory call.
  Choose(combo_->currentIndex());
  EXPECT_EQ(clicks_, 1);
  EXPECT_EQ(changes_, 1) << "the current drive again: the base's notice alone";
  EXPECT_EQ(ListCalls(), 0);

  ResetCounts();
  // A new drive adds the control's own notice to the base's, making two, and moves the list and
  // the process directory to E:\.
  Choose(IndexOf(*combo_, 'e'));
  EXPECT_EQ(changes_, 2);
  EXPECT_EQ(listChanges_, 1);
  EXPECT_EQ(list_->CurrentPath(), "E:\\");
  EXPECT_EQ(Cwd(), "E:\\");
  EXPECT_TRUE(presenter_.messages.empty());
}

TEST_F(DriveComboBoxTest, AFailedChoiceSelectsNothingAndShowsTheError) {
  // Adds q to the mask the fixture's posix layer reports, as a fixed drive with no directory made
  // for it.
  drives_->driveMask = posix_->GetLogicalDrives() | (1u << ('q' - 'a'));
  drives_->driveTypes['q'] = os::DRIVE_FIXED;
  Open();
  const std::vector<std::string> itemsBefore = Texts(*combo_);

  ResetCounts();
  Choose(IndexOf(*combo_, 'q'));
  // The failure leaves no row selected and shows one error. DriveLetter, list path, process
  // directory, items and counts all stay as before.
  EXPECT_EQ(combo_->currentIndex(), -1);
  EXPECT_EQ(combo_->DriveLetter(), 'd');
  EXPECT_EQ(list_->CurrentPath(), "D:\\");
  EXPECT_EQ(Cwd(), "D:\\");
  EXPECT_EQ(changes_, 0);
  EXPECT_EQ(listChanges_, 0);
  ASSERT_EQ(presenter_.messages.size(), 1u);
  EXPECT_FALSE(presenter_.messages[0].empty());
  EXPECT_EQ(Texts(*combo_), itemsBefore);
}

TEST_F(DriveComboBoxTest, StartedOnANetworkShareSelectsNoDrive) {
  Open("\\\\server\\share");
  // A share has no drive letter, so DriveLetter is 0 and no row is selected.
  EXPECT_EQ(combo_->DriveLetter(), 0);
  EXPECT_EQ(combo_->currentIndex(), -1);
  EXPECT_EQ(listChanges_, 1) << "the list box was asked to show its path (drive 0)";
  EXPECT_EQ(list_->CurrentPath(), "\\\\server\\share\\");
}

TEST_F(DriveComboBoxTest, AFontChangeRebuildsTheItemsWithTheNewHeight) {
  Open();
  const auto texts = Texts(*combo_);
  QFont font = combo_->font();
  for (const int pixels : {6, 30}) {
    SCOPED_TRACE(pixels);
    font.setPixelSize(pixels);
    ResetCounts();
    combo_->setFont(font);
    // The combo box's floor is 16: a 6-pixel font gives 16, and a 30-pixel font gives its own cell
    // height.
    EXPECT_EQ(combo_->ItemHeight(), std::max(16, FontHeight(font)));
    EXPECT_EQ(Texts(*combo_), texts);
    EXPECT_EQ(combo_->ItemText(combo_->currentIndex()), "d: data");
    // The rebuilt items keep their texts and the selected d row, with one change notice.
    EXPECT_EQ(changes_, 1);
  }
}

TEST_F(DriveComboBoxTest, WritingTextCaseRebuildsEveryTime) {
  Open();
  for (const int round : {1, 2}) {
    combo_->SetTextCase(tcUpperCase);
    EXPECT_EQ(combo_->DriveLetter(), 'D');
    EXPECT_EQ(combo_->ItemText(combo_->currentIndex()), "D: DATA");
    // Writing the same tcUpperCase twice gives 2 and then 3 notices, so an unchanged value does
    // not skip the rebuild; the letter is reported as D.
    EXPECT_EQ(changes_, round + 1) << "one for the window, one per write";
  }
  combo_->SetTextCase(tcLowerCase);
  EXPECT_EQ(combo_->ItemText(combo_->currentIndex()), "d: data");
}

TEST_F(DriveComboBoxTest, FollowsTheLinkedListBoxes) {
  Open();
  TNewDirectoryListBox second;
  // Linking a second list unlinks the first, on both sides.
  combo_->SetDirList(&second);
  EXPECT_EQ(list_->DriveBox(), nullptr);
  EXPECT_EQ(second.DriveBox(), combo_.get());

  combo_->SetDirList(list_.get());
  // Destroying the linked list clears DirList, and second stays unlinked.
  list_.reset();
  EXPECT_EQ(combo_->DirList(), nullptr);
  EXPECT_EQ(second.DriveBox(), nullptr);
  ResetCounts();
  // With no list linked, ChangeDrive still notifies once but makes no directory call.
  combo_->ChangeDrive('e');
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(ListCalls(), 0);
}

TEST_F(DriveComboBoxTest, CentresGlyphsOfEachHeightInTheItem) {
  drives_->driveMask = (1u << 0) | (1u << 7);
  drives_->driveTypes['a'] = os::DRIVE_REMOVABLE;
  drives_->driveTypes['h'] = os::DRIVE_REMOTE;
  Open();
  struct Case {
    bool newLook;
    char letter;
    int glyphHeight;
    int glyphTop;
  };
  // The glyph top is (16 - height) / 2 rounded down: 11 gives 2, 14 gives 1 and 15 gives 0. The
  // floppy picture is 11 pixels high in the old look and 14 in the new one.
  const Case cases[] = {{false, 'a', 11, 2}, {true, 'a', 14, 1}, {true, 'h', 15, 0}};
  const QRect item(0, 0, 145, 16);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.glyphHeight);
    // NewStyleControls selects the 95 variants of the bitmaps, so the glyphs are reloaded after
    // each flip.
    ui::NewStyleControls = c.newLook;
    combo_->LoadGlyphs();
    const auto layout = combo_->ItemLayout(IndexOf(*combo_, c.letter), item, false);
    ASSERT_NE(layout.glyph, nullptr);
    EXPECT_EQ(layout.glyph->Height(), c.glyphHeight);
    EXPECT_EQ(layout.glyphPos, QPoint(4, c.glyphTop));
    // The text starts at 24 whatever the glyph's height.
    EXPECT_EQ(layout.textRect.left(), 24);
  }
}

TEST_F(DriveComboBoxTest, AColourChangeRepaintsTheGlyphBackgrounds) {
  Open();
  combo_->SetColor(QColor(255, 255, 0));
  // Both columns of each kind from dkFloppy to dkRAM are checked at the bottom-left key pixel, for
  // the new Color and for clHighlight.
  for (int kind = dkFloppy; kind <= dkRAM; ++kind) {
    SCOPED_TRACE(kind);
    const QImage unselected = combo_->DriveGlyphs().Entry(kind, false)->Image();
    const QImage selected = combo_->DriveGlyphs().Entry(kind, true)->Image();
    EXPECT_EQ(QColor(unselected.pixel(0, unselected.height() - 1)), QColor(255, 255, 0));
    EXPECT_EQ(QColor(selected.pixel(0, selected.height() - 1)),
              ui::ColorToRGB(ui::SystemColor::clHighlight, combo_.get()));
  }
}

}  // namespace
