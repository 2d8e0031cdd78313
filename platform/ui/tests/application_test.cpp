/*
 * Exercises Application's event handling by posting custom events to Handler objects and running
 * ProcessMessages or Run. The fixture builds one Application, gives it a title and installs a
 * RecordingPresenter, so most tests compare recorded "title|message" lines; tests that need the
 * real box set the presenter to null and let a BoxCloser press OK from a timer. The checks cover
 * showing an exception that leaves a handler while processing goes on, delaying an end request or
 * Qt quit until the outermost handler returns, and when deleteLater takes effect.
 */
#include "platform/ui/application.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/exceptions.h"

namespace ui {
namespace {

// Runs a function when it receives the posted event, the way a button runs
// its click handler.
class Handler : public QObject {
 public:
  explicit Handler(std::function<void()> body) : body_(std::move(body)) {}
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    body_();
    return true;
  }
  // The event is queued, so the body runs only when messages are next processed, in the order they
  // were posted.
  void Post() { QCoreApplication::postEvent(this, new QEvent(QEvent::User)); }

 private:
  std::function<void()> body_;
};

class RecordingPresenter : public ErrorPresenter {
 public:
  // Records the error instead of showing a box, so tests run without anyone at the screen.
  void ShowError(const std::string& title, const std::string& message) override {
    shown.push_back(title + "|" + message);
  }
  std::vector<std::string> shown;
};

class ApplicationTest : public ::testing::Test {
 protected:
  // argc_ and argv_ are declared before app_ so they are initialised first; QApplication keeps
  // argc by reference, so both must outlive it.
  ApplicationTest() : app_(argc_, argv_) {
    app_.SetTitle("Quillbatch 2.0");
    previous_ = Application::SetErrorPresenter(&presenter_);
  }
  // Restores the previously installed presenter, so a test that sets it to null does not pass that
  // on to the next test.
  ~ApplicationTest() override { Application::SetErrorPresenter(previous_); }

  int argc_ = 1;
  // Seven letters plus the terminating NUL fill the eight bytes.
  char name_[8] = "ui_test";
  char* argv_[2] = {name_, nullptr};
  Application app_;
  RecordingPresenter presenter_;
  ErrorPresenter* previous_ = nullptr;
};

TEST_F(ApplicationTest, ExceptionLeavingAHandlerIsShownAndTheProgramGoesOn) {
  Handler failing([] { throw EInOutError(5); });
  bool later = false;
  Handler next([&] { later = true; });
  failing.Post();
  next.Post();
  app_.ProcessMessages();
  // "File access denied" ends in 'd', which sorts after '.', so the shown text gains a full stop.
  EXPECT_EQ(presenter_.shown, std::vector<std::string>{"Quillbatch 2.0|File access denied."});
  // The second posted event still runs, although the first handler threw.
  EXPECT_TRUE(later);
}

// The inner exception is caught at the inner handler's own level, so its message is recorded
// before the outer handler resumes.
TEST_F(ApplicationTest, ExceptionInAHandlerNestedInAnotherIsShownAndTheOuterGoesOn) {
  std::vector<std::string> steps;
  Handler inner([&] {
    steps.push_back("inner");
    throw EFOpenError("a.doc");
  });
  Handler outer([&] {
    steps.push_back("outer start");
    inner.Post();
    app_.ProcessMessages();  // as the walk does between files
    steps.push_back(presenter_.shown.size() == 1 ? "outer after box" : "outer without box");
  });
  outer.Post();
  app_.ProcessMessages();
  EXPECT_EQ(steps, (std::vector<std::string>{"outer start", "inner", "outer after box"}));
  EXPECT_EQ(presenter_.shown, std::vector<std::string>{"Quillbatch 2.0|Cannot open file a.doc."});
}

// What a user does: a button whose click handler fails, twice (the button
// must not stay stuck after the first), and a key press that fails.
TEST_F(ApplicationTest, ExceptionsFromClicksAndKeysAreShown) {
  class KeyFails : public QWidget {
    void keyPressEvent(QKeyEvent*) override { throw EInOutError(3); }
  };
  QWidget window;
  auto* button = new QPushButton("&Shrink!", &window);
  int clicks = 0;
  // The exception leaves the clicked signal during the button's release handling, and notify
  // catches it there.
  QObject::connect(button, &QPushButton::clicked, [&] {
    ++clicks;
    throw EInOutError(2);
  });
  auto* keys = new KeyFails;
  keys->setParent(&window);
  keys->setFocusPolicy(Qt::StrongFocus);
  window.show();
  QTest::mouseClick(button, Qt::LeftButton);
  QTest::mouseClick(button, Qt::LeftButton);
  QTest::keyClick(keys, Qt::Key_A);
  app_.ProcessMessages();
  EXPECT_EQ(clicks, 2);
  // The button must not stay pressed after its handler threw.
  EXPECT_FALSE(button->isDown());
  EXPECT_EQ(presenter_.shown, (std::vector<std::string>{"Quillbatch 2.0|File not found.",
                                                        "Quillbatch 2.0|File not found.",
                                                        "Quillbatch 2.0|Invalid filename."}));
}

TEST_F(ApplicationTest, StandardExceptionsAreShownToo) {
  // '!' sorts before '.', so no full stop is added and the text is shown as thrown.
  Handler failing([] { throw std::runtime_error("kaputt!"); });
  failing.Post();
  app_.ProcessMessages();
  EXPECT_EQ(presenter_.shown, std::vector<std::string>{"Quillbatch 2.0|kaputt!"});
}

// Presses OK on every error box that comes up, noting what the box showed.
class BoxCloser {
 public:
  struct Seen {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    Qt::TextFormat format;
  };
  // Every 10 ms the timer looks for a modal message box; it also fires inside a box's own loop
  // while a handler is running, which is how that box gets closed.
  BoxCloser() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        seen.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                        box->textFormat()});
        box->button(QMessageBox::Ok)->click();
      }
    });
    timer_.start(10);
  }
  std::vector<Seen> seen;

 private:
  QTimer timer_;
};

TEST_F(ApplicationTest, DefaultBoxHasTitleErrorIconAndOk) {
  Application::SetErrorPresenter(nullptr);
  BoxCloser closer;
  // The markup in the file name must appear as written, because the box uses plain text.
  Handler failing([] { throw EFOpenError("<b>x</b>.doc"); });
  bool later = false;
  Handler next([&] { later = true; });
  failing.Post();
  next.Post();
  app_.ProcessMessages();
  app_.ProcessMessages();
  ASSERT_EQ(closer.seen.size(), 1u);
  const BoxCloser::Seen& box = closer.seen[0];
  EXPECT_EQ(box.title, "Quillbatch 2.0");
  EXPECT_EQ(box.text, "Cannot open file <b>x</b>.doc.");
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.buttons, QMessageBox::Ok);
  EXPECT_EQ(box.format, Qt::PlainText);
  EXPECT_TRUE(later);
}

// Terminate inside the handler only records the request. Messages processed after it still run,
// and the box for the later error still waits for OK. Once the handler has returned the loop ends,
// so Run returns before the timeout.
TEST_F(ApplicationTest, TerminateDuringAHandlerTakesEffectOnlyAfterIt) {
  Application::SetErrorPresenter(nullptr);
  std::vector<std::string> steps;
  BoxCloser closer;
  Handler during([&] { steps.push_back("message during handler"); });
  Handler walk([&] {
    app_.Terminate();  // "&Ende" pressed while the walk runs
    during.Post();
    app_.ProcessMessages();
    steps.push_back("walk goes on");
    throw EInOutError(101);  // and then fails: the box must still wait for OK
  });
  // Ends the test should the loop never stop.
  QTimer::singleShot(10000, [&] {
    // This step is reached only if the loop never ends, and the expected steps leave it out.
    steps.push_back("timeout");
    app_.exit(1);
  });
  walk.Post();
  app_.Run();
  EXPECT_EQ(steps, (std::vector<std::string>{"message during handler", "walk goes on"}));
  ASSERT_EQ(closer.seen.size(), 1u);
  EXPECT_EQ(closer.seen[0].text, "Disk full.");
  EXPECT_TRUE(app_.Terminated());
}

TEST_F(ApplicationTest, QuitFromQtDuringAHandlerAlsoWaitsForIt) {
  Application::SetErrorPresenter(nullptr);
  std::vector<std::string> steps;
  BoxCloser closer;
  QWidget window;
  window.show();
  Handler walk([&] {
    // The quit that follows reaches notify as a Quit event, which it turns into Terminate while
    // the walk is still running.
    window.close();  // the last window goes: Qt asks to quit
    QCoreApplication::quit();
    app_.ProcessMessages();
    steps.push_back("walk goes on");
    throw EInOutError(5);
  });
  QTimer::singleShot(10000, [&] {
    steps.push_back("timeout");
    app_.exit(1);
  });
  walk.Post();
  app_.Run();
  EXPECT_EQ(steps, std::vector<std::string>{"walk goes on"});
  ASSERT_EQ(closer.seen.size(), 1u);
  EXPECT_EQ(closer.seen[0].text, "File access denied.");
  EXPECT_TRUE(app_.Terminated());
}

TEST_F(ApplicationTest, RunReturnsAtOnceWhenTheEndWasRequestedBefore) {
  // With the end already requested, Run does not enter the loop, so the timer set below never
  // fires.
  app_.Terminate();
  QTimer::singleShot(10000, [&] { app_.exit(1); });
  app_.Run();
  EXPECT_TRUE(app_.Terminated());
}

TEST_F(ApplicationTest, ReleasedObjectsGoOnlyWhenNoHandlerOfTheirsRuns) {
  // Outside any handler, ProcessMessages sends deferred deletes itself, so the object is gone at
  // once.
  auto* released = new QObject;
  QPointer<QObject> watch(released);
  released->deleteLater();
  app_.ProcessMessages();
  EXPECT_TRUE(watch.isNull()) << "released outside any handler";

  bool aliveDuringOwnHandler = false;
  QPointer<Handler> self;
  self = new Handler([&] {
    // Inside its own handler the object survives the nested ProcessMessages; it is deleted once
    // the outer ProcessMessages continues after the handler has returned.
    self->deleteLater();  // a window closing itself from its own handler
    app_.ProcessMessages();
    aliveDuringOwnHandler = !self.isNull();
  });
  self->Post();
  app_.ProcessMessages();
  EXPECT_TRUE(aliveDuringOwnHandler);
  EXPECT_TRUE(self.isNull());
}

// The Application constructor registers itself as the one application object.
TEST_F(ApplicationTest, ApplicationIsReachable) { EXPECT_EQ(application(), &app_); }

}  // namespace
}  // namespace ui
