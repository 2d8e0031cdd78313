// The main window: pick a drive and a directory, say whether subdirectories
// count, press Shrink; the bar shows the share of the walk that is done.
#pragma once

#include <QWidget>
#include <string>

#include "program/directory_walk.h"

class QCheckBox;
class QCloseEvent;
class QLabel;
class QObject;
class QProgressBar;
class QToolButton;
class TNewDirectoryListBox;
class TNewDriveComboBox;

class TForm1 : public QWidget, public qbatch::WalkHost {
 public:
  // Builds the window from its form description TFORM1.
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The components; the window owns them and keeps no state of its own.
  TNewDirectoryListBox* lbDirectory;
  TNewDriveComboBox* NewDriveComboBox1;
  QCheckBox* chRecursive;
  QToolButton* SpeedButton1;
  QToolButton* SpeedButton2;
  QLabel* Label1;
  QProgressBar* ProgressBar1;

  // Ende: asks the application to end; a running walk finishes first.
  void SpeedButton2Click(QObject* Sender);
  // Shrink: walks the chosen directory. An exception leaves the window as the
  // error found it (button disabled, hourglass), for the default handling.
  void SpeedButton1Click(QObject* Sender);

  void ShrinkDirectory(const std::string& Dir, bool IncludeSubdirs, bool TopLevel);

  // WalkHost.
  void SetProgressPosition(int position) override;
  void ProcessMessages() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FitTexts();
};

// The main window, set while it exists.
extern TForm1* Form1;
