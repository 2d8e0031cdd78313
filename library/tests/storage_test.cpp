// CompactStorage against a scripted storage service: the order of the steps,
// the modes asked for, the mapping of every answer to a code, and the release
// of each storage obtained, on every way out.

#include "library/storage.h"

#include <new>
#include <string>
#include <vector>

#include "cfpress.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/cfb/storage_service.h"

namespace {

// The underlying value indexes Script's arrays: kOpen 0, kCreate 1, kCopy 2.
// storage_despite_answer has two slots, so only open and create can hand out an odd storage.
enum class Step { kOpen, kCreate, kCopy };

// What the fake service answers at each step; a default Script makes every step succeed and hand
// out its storage.
struct Script {
  cfb::HRESULT open = cfb::S_OK;
  cfb::HRESULT create = cfb::S_OK;
  cfb::HRESULT copy = cfb::S_OK;
  // A step whose call throws instead of answering.
  bool throws[3] = {false, false, false};
  // Hand out a storage even though the answer is a failure, or none although
  // it is success.
  bool storage_despite_answer[2] = {false, false};
};

// Shared by the fakes and the tests. calls logs each service call and each release in order, and
// names logs the wide file names given to open and create. All three persist across tests, so each
// test resets them first.
Script script;
std::vector<std::string> calls;
std::vector<std::u16string> names;

// Only CopyTo, AddRef and Release have bodies here, and CopyTo and Release log into calls, so the
// order of copying and releasing can be checked.
class FakeStorage : public cfb::IStorage {
 public:
  explicit FakeStorage(std::string name) : name_(std::move(name)) {}
  cfb::HRESULT CopyTo(cfb::DWORD count, const cfb::GUID* iids, cfb::SNB exclude,
                      cfb::IStorage* destination) override {
    // The destination is taken to be one of the two fakes, and null is logged as "null". Any
    // nonzero count, iid list or exclusion appends " excluding", so a case expecting kCopy fails
    // if CompactStorage narrows the copy.
    const auto* target = static_cast<FakeStorage*>(destination);
    calls.push_back("copy " + name_ + " to " + (target ? target->name_ : "null") +
                    (count == 0 && iids == nullptr && exclude == nullptr ? "" : " excluding"));
    if (script.throws[static_cast<int>(Step::kCopy)]) throw std::bad_alloc();
    return script.copy;
  }
  cfb::ULONG AddRef() override { return ++refs_; }
  // Every call is logged, so releasing one storage twice shows up as an extra line in calls.
  cfb::ULONG Release() override {
    calls.push_back("release " + name_);
    return --refs_;
  }

 private:
  std::string name_;
  cfb::ULONG refs_ = 1;
};

// Static fakes that are never deleted: a release by CompactStorage only logs. Answer hands them
// out by address.
FakeStorage source_storage("source");
FakeStorage target_storage("target");

// Throws bad_alloc if the step is scripted to throw. Otherwise it hands out the storage exactly
// when the answer is S_OK, and flip inverts that: S_OK with flip gives nullptr, and
// STG_E_ACCESSDENIED with flip gives the storage. The scripted answer is returned unchanged.
cfb::HRESULT Answer(Step step, cfb::HRESULT answer, FakeStorage* storage, cfb::IStorage** out) {
  if (script.throws[static_cast<int>(step)]) throw std::bad_alloc();
  const bool flip = script.storage_despite_answer[static_cast<int>(step)];
  *out = ((answer == cfb::S_OK) != flip) ? storage : nullptr;
  return answer;
}

}  // namespace

namespace cfb {

// Defines the service's open so that CompactStorage calls this fake. The mode is logged in
// decimal, and " extras" is appended if priority, exclusion or reserved is not null or zero.
HRESULT StgOpenStorage(const char16_t* name, IStorage* priority, DWORD mode, SNB exclude,
                       DWORD reserved, IStorage** storage) {
  names.push_back(name);
  calls.push_back("open mode " + std::to_string(mode) +
                  (priority == nullptr && exclude == nullptr && reserved == 0 ? "" : " extras"));
  return Answer(Step::kOpen, script.open, &source_storage, storage);
}

// Like the open fake; here only a nonzero reserved adds " extras".
HRESULT StgCreateDocfile(const char16_t* name, DWORD mode, DWORD reserved, IStorage** storage) {
  names.push_back(name);
  calls.push_back("create mode " + std::to_string(mode) + (reserved == 0 ? "" : " extras"));
  return Answer(Step::kCreate, script.create, &target_storage, storage);
}

}  // namespace cfb

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The fakes print modes with std::to_string, so 0x12 and 0x1012 appear here as 18 and 4114.
constexpr const char* kOpen = "open mode 18";        // 0x12
constexpr const char* kCreate = "create mode 4114";  // 0x1012
constexpr const char* kCopy = "copy source to target";
constexpr const char* kReleaseSource = "release source";
constexpr const char* kReleaseTarget = "release target";

// One table row: PrintTo and the suite's name generator use name, and calls is the complete
// expected log.
struct Case {
  const char* name;
  Script script;
  std::int32_t code;
  std::vector<std::string> calls;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A default Script with one step's answer replaced and the other steps left at S_OK.
Script With(Step step, cfb::HRESULT answer) {
  Script s;
  (step == Step::kOpen ? s.open : step == Step::kCreate ? s.create : s.copy) = answer;
  return s;
}
Script Throwing(Step step) {
  Script s;
  s.throws[static_cast<int>(step)] = true;
  return s;
}
// Like With, but that step hands out the opposite of what its answer implies. step must be kOpen
// or kCreate, because the array has only two slots.
Script OddStorage(Step step, cfb::HRESULT answer) {
  Script s = With(step, answer);
  s.storage_despite_answer[static_cast<int>(step)] = true;
  return s;
}

class CompactStorageSteps : public ::testing::TestWithParam<Case> {
 protected:
  // The globals outlive each case, so they are reset before the parameter's script is installed.
  void SetUp() override {
    calls.clear();
    names.clear();
    script = GetParam().script;
  }
};

TEST_P(CompactStorageSteps, CodeAndCalls) {
  EXPECT_EQ(cfpress::CompactStorage("a.doc", "a.doc.tmp"), GetParam().code);
  EXPECT_THAT(calls, ElementsAreArray(GetParam().calls));
}

const cfb::HRESULT kPositive = 1;  // S_FALSE: not zero, so not success

// The table fixes the way out. A failed open stops at that call. Any storage handed out is
// released exactly once, even with a failure answer. The target is released before the source. A
// failed create releases only what was handed out.
INSTANTIATE_TEST_SUITE_P(
    Answers, CompactStorageSteps,
    ::testing::Values(
        Case{"AllSucceed", {}, crOk, {kOpen, kCreate, kCopy, kReleaseTarget, kReleaseSource}},
        Case{"OpenFileNotFound",
             With(Step::kOpen, cfb::STG_E_FILENOTFOUND),
             crSourceNotFound,
             {kOpen}},
        Case{"OpenNotAStorage",
             With(Step::kOpen, cfb::STG_E_FILEALREADYEXISTS),
             crSourceNotStorage,
             {kOpen}},
        Case{"OpenPathNotFound",
             With(Step::kOpen, cfb::STG_E_PATHNOTFOUND),
             crSourceOpenFailed,
             {kOpen}},
        Case{"OpenShareViolation",
             With(Step::kOpen, cfb::STG_E_SHAREVIOLATION),
             crSourceOpenFailed,
             {kOpen}},
        Case{"OpenPositive", With(Step::kOpen, kPositive), crSourceOpenFailed, {kOpen}},
        Case{"OpenSucceedsWithoutStorage",
             OddStorage(Step::kOpen, cfb::S_OK),
             crSourceOpenFailed,
             {kOpen}},
        Case{"OpenFailsWithStorage",
             OddStorage(Step::kOpen, cfb::STG_E_ACCESSDENIED),
             crSourceOpenFailed,
             {kOpen, kReleaseSource}},
        Case{"OpenThrows", Throwing(Step::kOpen), crSourceOpenFailed, {kOpen}},
        Case{"CreateFails",
             With(Step::kCreate, cfb::STG_E_ACCESSDENIED),
             crTargetCreateFailed,
             {kOpen, kCreate, kReleaseSource}},
        Case{"CreatePositive",
             With(Step::kCreate, kPositive),
             crTargetCreateFailed,
             {kOpen, kCreate, kReleaseSource}},
        Case{"CreateSucceedsWithoutStorage",
             OddStorage(Step::kCreate, cfb::S_OK),
             crTargetCreateFailed,
             {kOpen, kCreate, kReleaseSource}},
        Case{"CreateFailsWithStorage",
             OddStorage(Step::kCreate, cfb::STG_E_ACCESSDENIED),
             crTargetCreateFailed,
             {kOpen, kCreate, kReleaseTarget, kReleaseSource}},
        Case{"CreateThrows",
             Throwing(Step::kCreate),
             crTargetCreateFailed,
             {kOpen, kCreate, kReleaseSource}},
        Case{"CopyFails",
             With(Step::kCopy, cfb::STG_E_MEDIUMFULL),
             crCopyFailed,
             {kOpen, kCreate, kCopy, kReleaseTarget, kReleaseSource}},
        Case{"CopyPositive",
             With(Step::kCopy, kPositive),
             crCopyFailed,
             {kOpen, kCreate, kCopy, kReleaseTarget, kReleaseSource}},
        Case{"CopyThrows",
             Throwing(Step::kCopy),
             crCopyFailed,
             {kOpen, kCreate, kCopy, kReleaseTarget, kReleaseSource}}),
    [](const auto& info) { return std::string(info.param.name); });

// Both paths pass through CompactStorage's conversion to wide names. The expectations show the two
// UTF-8 bytes becoming U+00E4 and the lone 0xFF byte arriving as U+DCFF.
TEST(CompactStorage, WidensBothPathsFromTheAnsiCodePage) {
  calls.clear();
  names.clear();
  script = {};
  // UTF-8 is the ANSI code page here; a byte that is no UTF-8 must survive.
  EXPECT_EQ(cfpress::CompactStorage("/d/M\xc3\xa4rz.doc", "/d/\xff.tmp"), crOk);
  EXPECT_THAT(names, ElementsAre(u"/d/M\u00e4rz.doc", u"/d/\xdcff.tmp"));
  names.clear();
  // Empty paths reach the service as empty wide names, and the code is crOk because this fake
  // accepts any name.
  EXPECT_EQ(cfpress::CompactStorage("", ""), crOk);
  EXPECT_THAT(names, ElementsAre(u"", u""));
}

}  // namespace
