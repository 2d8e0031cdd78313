/*
 * Provides the ui::Application for the whole run and the PickerTest fixture, whose SetUp makes the
 * temporary folders, mounts them through PosixServices, wraps those in FakeDrives and installs
 * that as the current services, then swaps in the recording error presenter and changes to D:\.
 * TearDown restores the presenter and removes the installed services.
 */
#include "controls/tests/picker_test_support.h"

#include <QDir>

#include "platform/os/sysutils.h"
#include "platform/ui/graphics.h"

namespace {

// One application object for the whole run, gone before the process exits
// (the toolkit cannot be torn down from static destructors).
class ApplicationEnvironment : public ::testing::Environment {
 public:
  // ui::Application receives argc and argv from members that live as long as app_.
  void SetUp() override { app_ = std::make_unique<ui::Application>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[15] = "controls_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<ui::Application> app_;
};

::testing::Environment* const kApplication =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

}  // namespace

void PickerTest::SetUp() {
  ui::NewStyleControls = true;
  ASSERT_TRUE(tmp_.isValid());
  MakeDirs({"d", "e", "share"});
  os::PosixOptions options;
  options.codePage = CodePage();
  // Each folder is mounted under the temporary root, and the labels are the ones the volume
  // queries report.
  options.mounts = std::vector<os::Mount>{
      {"/", "ext4", "/dev/root", std::string(), false},
      {Host("d"), "ext4", "/dev/fake-d", std::string("DATA"), false},
      {Host("e"), "ext4", "/dev/fake-e", std::string("EXTRA"), false},
      {Host("share"), "cifs", "//server/share", std::string(), false},
  };
  posix_ = std::make_unique<os::PosixServices>(std::move(options));
  drives_ = std::make_unique<FakeDrives>(*posix_);
  // Installed last, so every later os::services() call, Cd among them, passes through FakeDrives
  // and its counters.
  scoped_ = std::make_unique<os::ScopedServices>(*drives_);
  previousPresenter_ = ui::Application::SetErrorPresenter(&presenter_);
  // This first Cd already counts in setCurrentDirectoryCalls.
  Cd("D:\\");
}

void PickerTest::TearDown() {
  ui::Application::SetErrorPresenter(previousPresenter_);
  scoped_.reset();
}

void PickerTest::MakeDirs(std::initializer_list<const char*> relativePaths) {
  for (const char* path : relativePaths) ASSERT_TRUE(QDir(tmp_.path()).mkpath(path)) << path;
}

std::string PickerTest::Host(const std::string& relativePath) const {
  return tmp_.path().toStdString() + "/" + relativePath;
}

std::string PickerTest::Cwd() { return os::GetCurrentDir(); }

void PickerTest::Cd(const std::string& path) {
  ASSERT_TRUE(os::services().SetCurrentDirectoryA(path.c_str())) << path;
}
