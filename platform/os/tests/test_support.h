// Temporary folders and a services object over a mount table of their own.
#pragma once

#include "platform/os/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/posix_services.h"

namespace os::test {

using os::testing::TempDir;

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void MakeDir(const std::string& path) { std::filesystem::create_directories(path); }

inline Mount RootMount() { return Mount{"/", "ext4", "/dev/vda", std::string("System"), false}; }

// The root as C:, and under a temporary folder D: (ext4 "Daten"),
// E: (vfat stick), F: (cifs share), G: (iso9660) and H: (tmpfs) in the order
// of their folder names.
class DrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"d", "e", "f", "g", "h"}) MakeDir(tmp / d);
    mounts_ = {
        RootMount(),
        {tmp / "d", "ext4", "/dev/sdb1", std::string("Daten"), false},
        {tmp / "e", "vfat", "/dev/sdc1", std::string("STICK"), true},
        {tmp / "f", "cifs", "//server/share", std::nullopt, false},
        {tmp / "g", "iso9660", "/dev/sr0", std::string("CD"), false},
        {tmp / "h", "tmpfs", "tmpfs", std::nullopt, false},
    };
    services_ = Make();
  }
  // Tests move the process into folders that are removed afterwards.
  void TearDown() override { ASSERT_EQ(::chdir("/"), 0); }

  std::unique_ptr<PosixServices> Make(UINT codePage = CP_UTF8) {
    PosixOptions options;
    options.mounts = mounts_;
    options.codePage = codePage;
    return std::make_unique<PosixServices>(std::move(options));
  }

  PosixServices& s() { return *services_; }

  TempDir tmp;
  std::vector<Mount> mounts_;
  std::unique_ptr<PosixServices> services_;
};

}  // namespace os::test
