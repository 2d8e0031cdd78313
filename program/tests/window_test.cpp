// The main window driven as a user drives it: by its controls' names, with
// real clicks and keys, over copies of real documents that carry free
// sectors. What happens "during a walk" is done from inside the walk's
// message processing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controls/NewFCtrl.h"
#include "platform/cfb/testing/independent_reader.h"
#include "platform/os/services.h"
#include "platform/ui/application.h"
#include "program/TForm1.h"

namespace fs = std::filesystem;

namespace {

constexpr char kTitle[] = "Quillbatch 2.0";
// A version 3 document of 32768 bytes whose tree fits in 11264.
constexpr char kBloatedDoc[] = "/corpus/word/poi/test-data/document/test.doc";

// The test main sets it.
std::string SharedDir() { return std::getenv("QB_SHARED_DIR"); }

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A date well in the past, so that a date that is not put back shows.
const fs::file_time_type kOldDate = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);

// A writable copy of the bloated document at `path`, dated kOldDate.
void PlaceBloatedDoc(const fs::path& path) {
  fs::create_directories(path.parent_path());
  fs::copy_file(SharedDir() + kBloatedDoc, path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
  fs::last_write_time(path, kOldDate);
}

bool SameTree(const fs::path& a, const fs::path& b) {
  return cfb::testing::SameTree(a.string(), b.string()) == 0;
}

bool DateKept(const fs::path& path) {
  return std::chrono::abs(fs::last_write_time(path) - kOldDate) <= std::chrono::seconds(2);
}

// Lets the event loop run until `done` holds or the time is up.
bool WaitUntil(const std::function<bool()>& done, int milliseconds = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > milliseconds) return false;
    QTest::qWait(10);
  }
  return true;
}

class RecordingPresenter : public ui::ErrorPresenter {
 public:
  void ShowError(const std::string& title, const std::string& message) override {
    shown.emplace_back(title, message);
  }
  std::vector<std::pair<std::string, std::string>> shown;
};

// The real window, with a hook into the walk's message processing: the
// action given for the n-th time messages are processed runs right there.
class HookedForm : public TForm1 {
 public:
  void ProcessMessages() override {
    ++processed;
    if (auto hook = hooks.find(processed); hook != hooks.end()) hook->second();
    TForm1::ProcessMessages();
  }
  int processed = 0;
  std::map<int, std::function<void()>> hooks;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(SharedDir() + kBloatedDoc)) << "QB_SHARED_DIR must hold the corpus";
    app_ = std::make_unique<ui::Application>(argc_, argv_);
    app_->SetTitle(kTitle);
    previous_ = ui::Application::SetErrorPresenter(&errors_);
    startDir_ = fs::current_path();
    ASSERT_TRUE(temp_.isValid());
    root_ = temp_.path().toStdString();
  }

  void TearDown() override {
    form_.reset();
    os::services().SetCurrentDirectoryA(startDir_.c_str());
    ui::Application::SetErrorPresenter(previous_);
    app_.reset();
  }

  // Starts the window in `root_`, as the program starts in its current
  // directory, and makes it the active window.
  void OpenWindow() {
    ASSERT_TRUE(os::services().SetCurrentDirectoryA(root_.c_str()));
    form_ = std::make_unique<HookedForm>();
    form_->show();
    QApplication::setActiveWindow(form_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    shrink_ = Find<QToolButton>("SpeedButton1");
    ende_ = Find<QToolButton>("SpeedButton2");
    recursive_ = Find<QCheckBox>("chRecursive");
    bar_ = Find<QProgressBar>("ProgressBar1");
    list_ = Find<TNewDirectoryListBox>("lbDirectory");
    QObject::connect(bar_, &QProgressBar::valueChanged,
                     [this](int value) { positions_.push_back(value); });
  }

  template <typename T>
  T* Find(const char* name) {
    T* control = form_->findChild<T*>(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  void Click(QWidget* control) { QTest::mouseClick(control, Qt::LeftButton); }
  // Alt+letter as the keyboard sends it to the active window.
  void AltKey(Qt::Key key) { QTest::keyClick(form_.get(), key, Qt::AltModifier); }

  // Shrink pressed with the mouse; returns once its handler has.
  void PressShrink() { Click(shrink_); }

  bool HourGlass() const { return form_->cursor().shape() == Qt::WaitCursor; }
  bool Ready() const { return shrink_->isEnabled() && form_->cursor().shape() == Qt::ArrowCursor; }

  fs::path Path(const std::string& relative) const { return fs::path(root_) / relative; }
  bool Shrunk(const std::string& relative) const {
    return fs::file_size(Path(relative)) < fs::file_size(SharedDir() + kBloatedDoc);
  }
  bool Untouched(const std::string& relative) const {
    return ReadAll(Path(relative)) == ReadAll(SharedDir() + kBloatedDoc) &&
           DateKept(Path(relative));
  }

  int argc_ = 1;
  char arg0_[12] = "window_test";
  char* argv_[2] = {arg0_, nullptr};
  std::unique_ptr<ui::Application> app_;
  RecordingPresenter errors_;
  ui::ErrorPresenter* previous_ = nullptr;
  fs::path startDir_;
  QTemporaryDir temp_;
  std::string root_;
  std::unique_ptr<HookedForm> form_;
  QToolButton* shrink_ = nullptr;
  QToolButton* ende_ = nullptr;
  QCheckBox* recursive_ = nullptr;
  QProgressBar* bar_ = nullptr;
  TNewDirectoryListBox* list_ = nullptr;
  std::vector<int> positions_;
};

TEST_F(WindowTest, BuiltFromTheFormDescriptionWithNoTextCutOff) {
  OpenWindow();
  EXPECT_EQ(Form1, form_.get());
  EXPECT_EQ(form_->windowTitle().toStdString(), kTitle);
  EXPECT_EQ(form_->pos(), QPoint(192, 107));
  EXPECT_FALSE(form_->windowIcon().isNull());

  struct Control {
    const char* name;
    const char* className;
    QRect designed;
    const char* text;
  };
  const Control controls[] = {
      {"Label1", "QLabel", {16, 8, 94, 13}, "Verzeichnis wählen:"},
      {"NewDriveComboBox1", "TNewDriveComboBox", {16, 24, 145, 22}, nullptr},
      {"lbDirectory", "TNewDirectoryListBox", {16, 48, 201, 97}, nullptr},
      {"chRecursive", "QCheckBox", {16, 152, 201, 17}, "Auch &Unterverzeichnisse einbeziehen"},
      {"SpeedButton1", "QToolButton", {16, 176, 73, 22}, "&Shrink!"},
      {"SpeedButton2", "QToolButton", {96, 176, 73, 22}, "&Ende"},
      {"ProgressBar1", "QProgressBar", {16, 208, 201, 9}, nullptr},
  };
  const QRect client = form_->rect();
  for (const Control& c : controls) {
    SCOPED_TRACE(c.name);
    QWidget* control = Find<QWidget>(c.name);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->inherits(c.className));
    // The designed place; a face wider than the designed one may only grow
    // a control (to the right, moving the Ende button along).
    EXPECT_EQ(control->y(), c.designed.y());
    if (std::string(c.name) != "SpeedButton2") {
      EXPECT_EQ(control->x(), c.designed.x());
    }
    EXPECT_GE(control->width(), std::string(c.name) == "Label1" ? 1 : c.designed.width());
    EXPECT_TRUE(client.contains(control->geometry()));
    if (c.text != nullptr) {
      EXPECT_EQ(control->property("text").toString().toStdString(), c.text);
      EXPECT_LE(control->sizeHint().width(), control->width()) << "text cut off";
    }
  }
  EXPECT_GT(ende_->x(), shrink_->geometry().right());

  EXPECT_EQ(Find<TNewDriveComboBox>("NewDriveComboBox1")->DirList(), list_);
  EXPECT_FALSE(recursive_->isChecked());
  EXPECT_EQ(bar_->minimum(), 0);
  EXPECT_EQ(bar_->maximum(), 100);
  EXPECT_EQ(bar_->value(), 0);
  EXPECT_FALSE(bar_->isTextVisible());
  for (QToolButton* button : {shrink_, ende_}) {
    EXPECT_TRUE(button->autoRaise());
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
  }
  EXPECT_FALSE(shrink_->icon().isNull());
  EXPECT_TRUE(ende_->icon().isNull());
  EXPECT_TRUE(Ready());
}

TEST_F(WindowTest, KeyboardFocusTabOrderAndAccelerators) {
  OpenWindow();
  QWidget* combo = Find<QWidget>("NewDriveComboBox1");
  EXPECT_EQ(QApplication::focusWidget(), list_);
  const QWidget* order[] = {combo, recursive_, list_};
  for (const QWidget* next : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next);
  }

  AltKey(Qt::Key_U);
  EXPECT_TRUE(WaitUntil([&] { return recursive_->isChecked(); }));
  EXPECT_EQ(QApplication::focusWidget(), recursive_);

  EXPECT_FALSE(app_->Terminated());
  AltKey(Qt::Key_E);
  EXPECT_TRUE(WaitUntil([&] { return app_->Terminated(); }));
}

TEST_F(WindowTest, ShrinkRunsThroughTheStatesOnTheStartDirectory) {
  for (const char* name : {"a.doc", "b.doc", "c.doc"}) PlaceBloatedDoc(Path(name));
  OpenWindow();
  struct Seen {
    bool disabled, hourGlass;
    int position;
  };
  std::vector<Seen> seen;
  const auto look = [&] { seen.push_back({!shrink_->isEnabled(), HourGlass(), bar_->value()}); };
  form_->hooks = {{1, look}, {4, look}};

  // Nothing chosen: Alt+S walks the directory the program started in.
  AltKey(Qt::Key_S);
  ASSERT_TRUE(WaitUntil([&] { return form_->processed == 3 && shrink_->isEnabled(); }));
  EXPECT_TRUE(Ready());
  EXPECT_EQ(bar_->value(), 100);
  EXPECT_EQ(positions_, (std::vector<int>{33, 66, 100}));
  for (const char* name : {"a.doc", "b.doc", "c.doc"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Shrunk(name));
    EXPECT_TRUE(DateKept(Path(name)));
    EXPECT_FALSE(fs::exists(Path(std::string(name) + ".tmp")));
  }
  EXPECT_TRUE(SameTree(Path("a.doc"), SharedDir() + kBloatedDoc));

  // Done -> Shrinking again: the bar starts from 0.
  PressShrink();
  ASSERT_EQ(seen.size(), 2u);
  for (const Seen& s : seen) {
    EXPECT_TRUE(s.disabled);
    EXPECT_TRUE(s.hourGlass);
    EXPECT_EQ(s.position, 0);
  }
  EXPECT_TRUE(Ready());
  EXPECT_EQ(bar_->value(), 100);
  EXPECT_TRUE(errors_.shown.empty());
}

TEST_F(WindowTest, EmptyDirectoryGoesStraightToDone) {
  fs::create_directory(Path("sub"));
  PlaceBloatedDoc(Path("sub/deep.doc"));
  OpenWindow();
  PressShrink();
  EXPECT_EQ(form_->processed, 0);
  EXPECT_EQ(positions_, (std::vector<int>{100}));
  EXPECT_TRUE(Ready());
  EXPECT_TRUE(Untouched("sub/deep.doc"));
}

TEST_F(WindowTest, PressDuringAWalkStartsNothing) {
  for (const char* name : {"a.doc", "b.doc"}) PlaceBloatedDoc(Path(name));
  OpenWindow();
  form_->hooks[1] = [&] {
    Click(shrink_);
    AltKey(Qt::Key_S);
    QTest::qWait(300);  // past the accelerator's animated click
  };
  PressShrink();
  EXPECT_EQ(form_->processed, 2);
  EXPECT_EQ(positions_, (std::vector<int>{50, 100}));
  EXPECT_TRUE(Ready());
}

TEST_F(WindowTest, CheckBoxChangedDuringAWalkAppliesToTheNextPress) {
  PlaceBloatedDoc(Path("top.doc"));
  PlaceBloatedDoc(Path("sub/below.doc"));
  OpenWindow();
  form_->hooks[1] = [&] { Click(recursive_); };
  PressShrink();
  EXPECT_TRUE(recursive_->isChecked());
  EXPECT_TRUE(Shrunk("top.doc"));
  EXPECT_TRUE(Untouched("sub/below.doc"));

  PressShrink();
  EXPECT_TRUE(Shrunk("sub/below.doc"));
  EXPECT_TRUE(DateKept(Path("sub/below.doc")));
}

TEST_F(WindowTest, EndeOrCloseDuringAWalkEndsOnlyAfterIt) {
  const std::vector<std::string> names = {"1.doc", "2.doc", "3.doc", "4.doc"};
  for (const auto& name : names) PlaceBloatedDoc(Path(name));
  OpenWindow();
  bool visibleAfterClose = false;
  form_->hooks[1] = [&] {
    Click(ende_);
    form_->close();
    visibleAfterClose = form_->isVisible();
  };
  PressShrink();
  EXPECT_TRUE(visibleAfterClose);
  EXPECT_EQ(form_->processed, 4);
  for (const auto& name : names) EXPECT_TRUE(Shrunk(name)) << name;
  // Steps after the walk ran; the end request is still there for the loop.
  EXPECT_TRUE(Ready());
  EXPECT_EQ(bar_->value(), 100);
  EXPECT_TRUE(app_->Terminated());
  EXPECT_TRUE(form_->isVisible());
}

TEST_F(WindowTest, ReadOnlyDocumentShowsTheErrorAndKeepsTheButtonDisabled) {
  PlaceBloatedDoc(Path("locked.doc"));
  fs::permissions(Path("locked.doc"), fs::perms::owner_read | fs::perms::group_read);
  PlaceBloatedDoc(Path("later/next.doc"));
  OpenWindow();
  Click(recursive_);
  ASSERT_TRUE(recursive_->isChecked());
  PressShrink();

  ASSERT_EQ(errors_.shown.size(), 1u);
  EXPECT_EQ(errors_.shown[0].first, kTitle);
  EXPECT_EQ(errors_.shown[0].second, "Cannot open file " + list_->CurrentPath() + "\\locked.doc.");
  EXPECT_FALSE(shrink_->isEnabled());
  EXPECT_TRUE(HourGlass());
  EXPECT_EQ(ReadAll(Path("locked.doc")), ReadAll(SharedDir() + kBloatedDoc));
  EXPECT_TRUE(Untouched("later/next.doc"));

  // After an error: Alt+S does nothing, the check box and Ende still work.
  AltKey(Qt::Key_S);
  QTest::qWait(300);
  EXPECT_EQ(errors_.shown.size(), 1u);
  EXPECT_TRUE(Untouched("later/next.doc"));
  AltKey(Qt::Key_U);
  EXPECT_TRUE(WaitUntil([&] { return !recursive_->isChecked(); }));
  EXPECT_FALSE(app_->Terminated());
  AltKey(Qt::Key_E);
  EXPECT_TRUE(WaitUntil([&] { return app_->Terminated(); }));
  EXPECT_TRUE(HourGlass());
}

// The pictures are data the window shows; their formats are what other tools
// (an icon editor, a resource compiler) expect of them.
TEST(WindowPictures, ButtonGlyphAndProgramIcon) {
  int argc = 1;
  char arg0[] = "window_test";
  char* argv[] = {arg0, nullptr};
  ui::Application app(argc, argv);

  QFile glyphFile(":/qbatch/shrink.bmp");
  ASSERT_TRUE(glyphFile.open(QIODevice::ReadOnly));
  const QByteArray bmp = glyphFile.readAll();
  EXPECT_EQ(bmp.size(), 822);
  EXPECT_EQ(bmp.left(2), "BM");
  EXPECT_EQ(bmp[28], 24);  // bits per pixel
  const QImage glyph = QImage::fromData(bmp);
  ASSERT_EQ(glyph.size(), QSize(16, 16));
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const QRgb c = glyph.pixel(x, y) & 0xFFFFFF;
      EXPECT_TRUE(c == 0xBFBFBF || c == 0x000000 || c == 0x7F7F00) << x << "," << y;
    }
  }

  QFile iconFile(":/qbatch/MAINICON.ico");
  ASSERT_TRUE(iconFile.open(QIODevice::ReadOnly));
  const QByteArray ico = iconFile.readAll();
  EXPECT_EQ(ico.size(), 6 + 16 + 744);  // one 32 x 32, 16-colour image of 744 bytes
  const QImage icon = QImage::fromData(ico, "ICO").convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(icon.size(), QSize(32, 32));
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Every picture pixel doubled: grey outside is transparent, grey
      // inside is (192,192,192), black and olive stay.
      const QRgb want = glyph.pixel(x / 2, y / 2) & 0xFFFFFF;
      const QRgb got = icon.pixel(x, y);
      if (qAlpha(got) == 0) {
        EXPECT_EQ(want, 0xBFBFBFu) << x << "," << y;
        continue;
      }
      const QRgb expected = want == 0xBFBFBF ? 0xC0C0C0 : want == 0x7F7F00 ? 0x808000 : 0;
      EXPECT_EQ(got & 0xFFFFFF, expected) << x << "," << y;
    }
  }
  EXPECT_EQ(qAlpha(icon.pixel(0, 31)), 0);
  EXPECT_EQ(qAlpha(icon.pixel(16, 16)), 255);

  // On the button the picture's grey is the face, and it is greyed while
  // the button is disabled.
  TForm1 form;
  const QIcon& shrink = form.SpeedButton1->icon();
  const QImage normal = shrink.pixmap(16, 16).toImage();
  EXPECT_EQ(qAlpha(normal.pixel(0, 15)), 0);
  EXPECT_EQ(qAlpha(normal.pixel(1, 14)), 255);
  EXPECT_NE(shrink.pixmap(16, 16, QIcon::Disabled).toImage(), normal);
}

// The real program under a real display: started in a folder of bloated
// documents, Alt+S typed on the keyboard shrinks them all, Alt+E ends it.
TEST(WindowEndToEnd, AltSShrinksTheStartFolderUnderARealDisplay) {
  const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
  const QString xdotool = QStandardPaths::findExecutable("xdotool");
  if (xvfb.isEmpty() || xdotool.isEmpty()) GTEST_SKIP() << "needs xvfb-run and xdotool";
  const std::string qbatch = QB_TEST_QBATCH;
  ASSERT_TRUE(fs::exists(qbatch));

  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const fs::path docs = fs::path(temp.path().toStdString()) / "Briefe";
  const std::vector<std::string> names = {"Angebot.doc", "Brief an Ämter.doc", "notiz.DOC"};
  for (const auto& name : names) PlaceBloatedDoc(docs / name);

  // Typed once the window is there; Ende only once every document is
  // smaller, so the end cannot overtake the walk's start.
  const fs::path script = fs::path(temp.path().toStdString()) / "drive.sh";
  std::ofstream(script) << R"sh(set -u
cd "$1"
timeout 90 "$2" &
pid=$!
wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Quillbatch 2\.0$' | head -n 1)
[ -n "$wid" ] || { kill "$pid"; exit 3; }
xdotool windowfocus --sync "$wid"
sleep 0.5
xdotool key alt+s
for i in $(seq 300); do
  small=0
  for f in *.doc *.DOC; do [ "$(stat -c %s "$f")" -lt "$3" ] && small=$((small + 1)); done
  [ "$small" -eq "$4" ] && break
  sleep 0.1
done
xdotool key alt+e
wait "$pid"
)sh";
  QProcess run;
  run.setProcessChannelMode(QProcess::MergedChannels);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove("QT_QPA_PLATFORM");
  // A sanitizer build of the program keeps to the suite's list of what the
  // platform's libraries hold until exit.
  if (!environment.contains("LSAN_OPTIONS")) {
    environment.insert("LSAN_OPTIONS", "suppressions=" QB_LSAN_SUPPRESSIONS);
  }
  run.setProcessEnvironment(environment);
  run.setWorkingDirectory(temp.path());
  run.start(xvfb, {"-a", "--server-args=-screen 0 1024x768x24", "/bin/sh",
                   QString::fromStdString(script.string()), QString::fromStdString(docs.string()),
                   QString::fromStdString(qbatch),
                   QString::number(fs::file_size(SharedDir() + kBloatedDoc)),
                   QString::number(names.size())});
  ASSERT_TRUE(run.waitForFinished(120000)) << run.readAll().toStdString();
  EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(run.exitCode(), 0) << run.readAll().toStdString();

  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EXPECT_LT(fs::file_size(docs / name), fs::file_size(SharedDir() + kBloatedDoc));
    EXPECT_TRUE(SameTree(docs / name, SharedDir() + kBloatedDoc));
    EXPECT_TRUE(DateKept(docs / name));
  }
}

}  // namespace
