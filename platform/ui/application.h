// The application object over QApplication: title, main form, message loop,
// end request, processing pending messages, and the default exception
// handling that shows an exception leaving any event handler in an error box.
#pragma once

#include <QApplication>
#include <memory>
#include <string>

namespace ui {

// Shows the default error box; tests install one that records instead.
class ErrorPresenter {
 public:
  virtual ~ErrorPresenter() = default;
  virtual void ShowError(const std::string& title, const std::string& message) = 0;
};

// The message as the error box shows it: a full stop appended when the last
// character sorts after the full stop.
std::string MessageForDisplay(const std::string& message);

class Application : public QApplication {
 public:
  Application(int& argc, char** argv);
  ~Application() override;

  void SetTitle(const std::string& title);
  const std::string& Title() const { return title_; }

  // Runs the message loop until the end has been requested. A quit from
  // Qt (QCoreApplication::quit, the last window closed) is such a request.
  void Run();
  // Records the end request; the loop stops when it next takes it: once the
  // handler that made the request (and every handler around it) has
  // returned. Messages processed in the meantime run as usual.
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Dispatches every pending message, then returns. Objects released with
  // deleteLater go when no handler of theirs can still be running.
  void ProcessMessages();

  // The default handling: shows the exception in the error box.
  void ShowException(const std::exception& error);

  // Replaces the error box; returns the previous presenter (null: the box).
  static ErrorPresenter* SetErrorPresenter(ErrorPresenter* presenter);

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  std::string title_;
  bool terminated_ = false;
  bool running_ = false;
  // How many handlers are running, nested ones included.
  int handlerDepth_ = 0;
};

// The one application object (null before it exists).
Application* application();

}  // namespace ui
