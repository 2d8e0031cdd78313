// The ground the picker tests stand on: an application object whose error box
// records instead of blocking, and drives made of temporary folders:
//   D:  <tmp>/d      ext4, label DATA
//   E:  <tmp>/e      ext4, label EXTRA
//   \\server\share   <tmp>/share, a cifs mount (drive F:)
// all seen through FakeDrives, so a test can change what a drive reports.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "controls/tests/fake_drives.h"
#include "platform/os/posix_services.h"
#include "platform/ui/application.h"

class RecordingPresenter : public ui::ErrorPresenter {
 public:
  void ShowError(const std::string& title, const std::string& message) override {
    (void)title;
    messages.push_back(message);
  }
  std::vector<std::string> messages;
};

class PickerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The ANSI code page the drives run under.
  virtual os::UINT CodePage() const { return os::CP_UTF8; }

  // Creates the folders (host paths below the temporary root, '/'-separated).
  void MakeDirs(std::initializer_list<const char*> relativePaths);
  std::string Host(const std::string& relativePath) const;
  // The process's current directory as the services report it.
  static std::string Cwd();
  static void Cd(const std::string& path);

  QTemporaryDir tmp_;
  std::unique_ptr<os::PosixServices> posix_;
  std::unique_ptr<FakeDrives> drives_;
  std::unique_ptr<os::ScopedServices> scoped_;
  RecordingPresenter presenter_;
  ui::ErrorPresenter* previousPresenter_ = nullptr;
};
