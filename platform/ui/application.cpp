#include "platform/ui/application.h"

#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <exception>

namespace ui {

namespace {

Application* theApplication = nullptr;
ErrorPresenter* errorPresenter = nullptr;

class MessageBoxPresenter : public ErrorPresenter {
 public:
  void ShowError(const std::string& title, const std::string& message) override {
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title),
                    QString::fromStdString(message), QMessageBox::Ok, QApplication::activeWindow());
    // A file name is text, never markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
  }
};

}  // namespace

std::string MessageForDisplay(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + '.';
  return message;
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  theApplication = this;
}

Application::~Application() {
  if (theApplication == this) theApplication = nullptr;
}

Application* application() { return theApplication; }

void Application::SetTitle(const std::string& title) { title_ = title; }

void Application::Run() {
  if (terminated_) return;
  running_ = true;
  exec();
  running_ = false;
  terminated_ = true;
}

void Application::Terminate() {
  terminated_ = true;
  // Outside any handler nothing is left to finish first.
  if (running_ && handlerDepth_ == 0) exit(0);
}

void Application::ProcessMessages() {
  processEvents(QEventLoop::AllEvents);
  // Outside any handler no code of a released object can still be running,
  // so its deferred delete is due now, loop or not. Inside a handler Qt keeps
  // such objects until control is back in the loop that released them.
  if (handlerDepth_ == 0) sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

ErrorPresenter* Application::SetErrorPresenter(ErrorPresenter* presenter) {
  ErrorPresenter* previous = errorPresenter;
  errorPresenter = presenter;
  return previous;
}

void Application::ShowException(const std::exception& error) {
  const std::string message = MessageForDisplay(error.what());
  if (errorPresenter != nullptr) {
    errorPresenter->ShowError(title_, message);
  } else {
    MessageBoxPresenter().ShowError(title_, message);
  }
}

bool Application::notify(QObject* receiver, QEvent* event) {
  // A quit from elsewhere (the last window closed, the desktop session
  // ending) is an end request like any other: a running walk finishes first.
  if (receiver == this && event->type() == QEvent::Quit) {
    Terminate();
    return true;
  }
  // The depth also covers the error box, so an end requested meanwhile never
  // closes the box before the user has read it.
  struct Depth {
    explicit Depth(int& depth) : depth_(depth) { ++depth_; }
    ~Depth() { --depth_; }
    int& depth_;
  };
  bool handled = false;
  {
    Depth depth(handlerDepth_);
    try {
      handled = QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
      ShowException(error);
    }
  }
  // The end request is taken once the outermost handler is back in the loop;
  // exit() ends every loop running, so taking it any earlier would cut short
  // the handler that is still working (and any box it shows).
  if (terminated_ && running_ && handlerDepth_ == 0) exit(0);
  return handled;
}

}  // namespace ui
