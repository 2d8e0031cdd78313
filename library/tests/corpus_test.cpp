// Compress over every file of the shared corpus of real documents, each
// result checked by an independent reader.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "cfpress.h"
#include "gtest/gtest.h"
#include "library/tests/test_support.h"

namespace cfpress::testing {
namespace {

namespace fs = std::filesystem;

struct ManifestRow {
  int major = 0;
  // The reader failed on the file, or read it only by overlooking damage
  // that makes its tree or bytes uncertain: such a file may be refused.
  bool damaged = false;
};

// Complaints of the reader about fields that nothing reads, or that MS-CFB
// tells readers to accept (2.6.3: the high half of a version 3 stream size).
// Real documents carry them and must be compacted.
const std::set<std::string> kHarmlessDefects = {
    "OSError: incorrect OLE header (transaction_signature_number>0)",
    "OSError: sector_size does not match DllVersion in OLE header",
    "OSError: OLE storage with size>0",
    "OSError: incorrect OLE stream size",
    "OSError: incorrect CLSID in OLE header",
};

bool Damaged(const std::string& name, const std::string& error, const std::string& defects) {
  // Fuzzer-made files are damaged by construction, also where the reader
  // notices less than the engine does.
  if (!error.empty() || name.find("clusterfuzz") != std::string::npos) return true;
  std::istringstream list(defects);
  for (std::string defect; std::getline(list, defect, '|');) {
    defect.erase(0, defect.find_first_not_of(' '));
    defect.erase(defect.find_last_not_of(' ') + 1);
    if (!kHarmlessDefects.count(defect)) return true;
  }
  return false;
}

// manifest.tsv: path (below word/ or other/), ..., major version in column 3,
// the reader's error and its complaints in columns 13 and 14.
std::map<std::string, ManifestRow> ReadManifest(const std::string& path) {
  std::map<std::string, ManifestRow> rows;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> columns;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) columns.push_back(field);
    columns.resize(14);
    rows[columns[0]] =
        ManifestRow{std::atoi(columns[2].c_str()), Damaged(columns[0], columns[12], columns[13])};
  }
  return rows;
}

struct CorpusRun {
  std::string name;  // below corpus/
  std::string copy;  // the source Compress was given
  std::string target;
  std::int32_t code = -1;
  bool not_cfb = false;
  ManifestRow row;
};

TEST(CompressCorpus, EveryFileCopiedFaithfullyOrRefused) {
  const fs::path corpus = fs::path(SharedDir()) / "corpus";
  const auto manifest = ReadManifest(corpus / "manifest.tsv");
  const std::set<std::int32_t> codes = {
      crOk,        crSourceNotFound, crSourceNotStorage, crSourceOpenFailed, crTargetCreateFailed,
      crCopyFailed};
  TempDir dir;
  std::vector<std::string> failures;
  std::vector<CorpusRun> runs;
  std::uint64_t bytes_in = 0;
  std::uint64_t bytes_out = 0;

  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (entry.is_regular_file() && entry.path().parent_path() != corpus &&
        entry.path().filename() != "README.md") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    CorpusRun run;
    run.name = fs::relative(file, corpus).string();
    const std::string top = run.name.substr(0, run.name.find('/'));
    run.not_cfb = top == "notcfb";
    if (!run.not_cfb) {
      const auto row = manifest.find(run.name.substr(top.size() + 1));
      if (row == manifest.end()) {
        failures.push_back(run.name + ": not in manifest.tsv");
        continue;
      }
      run.row = row->second;
    }
    // The corpus is read-only and Compress asks for write access: work on a
    // writable copy, which also keeps the shared files out of harm's way.
    const std::string stem = std::to_string(runs.size());
    run.copy = dir / (stem + ".doc");
    run.target = run.copy + ".tmp";
    fs::copy_file(file, run.copy);
    fs::permissions(run.copy, fs::perms::owner_read | fs::perms::owner_write);
    const Snapshot before = Take(run.copy);

    run.code = Compress(run.copy.c_str(), run.target.c_str(), 1);

    if (!codes.count(run.code)) failures.push_back(run.name + ": code " + std::to_string(run.code));
    if (!(Take(run.copy) == before)) failures.push_back(run.name + ": source changed");
    if (OpenDescriptorsOf(run.copy) + OpenDescriptorsOf(run.target) != 0) {
      failures.push_back(run.name + ": a file is still open");
    }
    if (run.code == crOk) {
      bytes_in += before.bytes.size();
      bytes_out += FileSize(run.target);
    }
    runs.push_back(run);
  }

  std::vector<ReaderJob> jobs;
  for (const CorpusRun& run : runs) {
    if (run.code != crOk) continue;
    jobs.push_back({"same", run.copy, run.target});
    jobs.push_back({"minsize", run.copy, ""});
    // Whatever the source's state, the reader must take the copy.
    jobs.push_back({"same", run.target, run.target});
  }
  const std::vector<std::string> answers = AskReader(jobs);

  std::size_t next = 0;
  std::map<std::int32_t, int> tally;
  for (const CorpusRun& run : runs) {
    ++tally[run.code];
    const std::string what = run.name + ": code " + std::to_string(run.code);
    if (run.not_cfb) {
      if (run.code != crSourceNotStorage) failures.push_back(what + ", expected 2");
      if (Exists(run.target)) failures.push_back(what + ", target created");
      continue;
    }
    if (run.code != crOk) {
      if (!run.row.damaged) {
        failures.push_back(what + ", expected 0 for a sound file");
      } else if (run.code != crSourceOpenFailed && run.code != crCopyFailed) {
        failures.push_back(what + ", expected a refusal (3 or 513)");
      }
      continue;
    }
    const std::string& same = answers[next++];
    const std::string& minsize = answers[next++];
    const std::string& copy_readable = answers[next++];
    // A damaged source that the reader cannot read at all gives it nothing
    // to compare with; the copy must still be a sound file (below).
    const bool unreadable_source = run.row.damaged && same.rfind("error:", 0) == 0;
    if (same != "ok" && !unreadable_source) failures.push_back(what + ", " + same);
    if (copy_readable != "ok") failures.push_back(what + ", the copy: " + copy_readable);
    if (run.row.major == 3 && !run.row.damaged && std::to_string(FileSize(run.target)) != minsize) {
      failures.push_back(what + ", size " + std::to_string(FileSize(run.target)) + " instead of " +
                         minsize);
    }
    const std::string again = run.target + ".again";
    const std::int32_t code = Compress(run.target.c_str(), again.c_str(), 1);
    if (code != crOk) failures.push_back(what + ", its copy gives code " + std::to_string(code));
  }

  std::ostringstream summary;
  for (const auto& [code, count] : tally) summary << " code " << code << ": " << count << ";";
  summary << " " << bytes_in << " -> " << bytes_out << " bytes";
  RecordProperty("summary", summary.str());
  std::cout << "corpus:" << summary.str() << "\n";
  EXPECT_EQ(runs.size(), 257u);
  std::ostringstream report;
  for (const std::string& failure : failures) report << failure << "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " files failed:\n" << report.str();
}

}  // namespace
}  // namespace cfpress::testing
