#include "platform/cfb/storage_service.h"

#include <exception>
#include <memory>
#include <new>
#include <string>

#include "platform/cfb/file.h"
#include "platform/cfb/reader.h"
#include "platform/cfb/status.h"
#include "platform/cfb/writer.h"

namespace cfb {
namespace {

thread_local std::string lastErrorText;

HRESULT Report(const Status& status) {
  lastErrorText = status.message();
  return status.code();
}

// No exception leaves the service: memory exhaustion and anything else
// unexpected become result values.
template <typename Body>
HRESULT Guarded(Body body) {
  try {
    return Report(body());
  } catch (const std::bad_alloc&) {
    return Report(Status(STG_E_INSUFFICIENTMEMORY, "out of memory"));
  } catch (const std::exception& e) {
    return Report(Status(STG_E_INVALIDFUNCTION, e.what()));
  } catch (...) {
    return Report(Status(STG_E_INVALIDFUNCTION, "unexpected failure"));
  }
}

class Storage : public IStorage {
 public:
  virtual ~Storage() = default;
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  ULONG references_ = 1;
};

// The root of a created file. It holds an empty tree until a copy fills it.
class TargetStorage final : public Storage {
 public:
  explicit TargetStorage(std::unique_ptr<File> file) : file_(std::move(file)) {}
  ~TargetStorage() override {
    // A file released without a copy still reaches the disk; there is
    // nobody left to tell of a failure.
    if (!flushed_) file_->Flush();
  }

  // Writes `tree` over whatever the file holds. With `flush` the file is on
  // disk when it returns, so a copy that reports success is complete there.
  Status Fill(const Tree& tree, const StreamCopier& copy, bool flush) {
    flushed_ = false;
    Layout layout;
    if (Status s = PlanLayout(tree, &layout); !s.ok()) return s;
    if (Status s = WriteCompoundFile(tree, layout, copy, *file_); !s.ok()) return s;
    if (!flush) return Status();
    Status s = file_->Flush();
    flushed_ = s.ok();
    return s;
  }

  HRESULT CopyTo(DWORD, const GUID*, SNB, IStorage*) override {
    return Report(Status(STG_E_INVALIDFUNCTION, "a created storage has nothing to copy"));
  }

  bool filled = false;

 private:
  std::unique_ptr<File> file_;
  bool flushed_ = false;
};

class SourceStorage final : public Storage {
 public:
  explicit SourceStorage(std::unique_ptr<Reader> reader) : reader_(std::move(reader)) {}

  HRESULT CopyTo(DWORD excludedIidCount, const GUID* excludedIids, SNB excludedNames,
                 IStorage* destination) override {
    return Guarded([&] {
      if (excludedIidCount != 0 || excludedIids != nullptr || excludedNames != nullptr) {
        return Status(STG_E_INVALIDFUNCTION, "exclusions are not supported");
      }
      if (destination == nullptr) return Status(STG_E_INVALIDPOINTER, "no destination");
      auto* target = dynamic_cast<TargetStorage*>(destination);
      if (target == nullptr) {
        return Status(STG_E_INVALIDFUNCTION, "the destination must be a freshly created file");
      }
      if (target->filled) {
        return Status(STG_E_ACCESSDENIED, "the destination already holds a copy");
      }
      Status s = target->Fill(
          reader_->tree(),
          [this](const Element& e, Output& out) { return reader_->CopyStream(e, out); },
          /*flush=*/true);
      target->filled = s.ok();
      return s;
    });
  }

  const Tree& tree() const { return reader_->tree(); }

 private:
  std::unique_ptr<Reader> reader_;
};

struct OpenMode {
  os::DWORD access;
  os::DWORD share;
};

Status ParseMode(DWORD mode, OpenMode* open) {
  if (mode & STGM_TRANSACTED) return Status(STG_E_INVALIDFLAG, "transacted mode is not supported");
  switch (mode & 0x3) {
    case STGM_READ:
      open->access = os::GENERIC_READ;
      break;
    case STGM_WRITE:
    case STGM_READWRITE:
      open->access = os::GENERIC_READ | os::GENERIC_WRITE;
      break;
    default:
      return Status(STG_E_INVALIDFLAG, "access mode 3");
  }
  switch (mode & 0x70) {
    case STGM_SHARE_EXCLUSIVE:
      open->share = 0;
      break;
    case STGM_SHARE_DENY_WRITE:
      open->share = os::FILE_SHARE_READ;
      break;
    case STGM_SHARE_DENY_READ:
      open->share = os::FILE_SHARE_WRITE;
      break;
    case 0:
    case STGM_SHARE_DENY_NONE:
      open->share = os::FILE_SHARE_READ | os::FILE_SHARE_WRITE;
      break;
    default:
      return Status(STG_E_INVALIDFLAG, "share mode");
  }
  return Status();
}

Status OpenSource(const char16_t* name, DWORD mode, std::unique_ptr<Reader>* reader) {
  OpenMode open;
  if (Status s = ParseMode(mode, &open); !s.ok()) return s;
  if (mode & STGM_CREATE) return Status(STG_E_INVALIDFLAG, "create flag on open");
  std::unique_ptr<File> file;
  // Write access only for the exclusive semantics the caller asked for; the
  // source is never written.
  if (Status s = File::Open(name, open.access, open.share, os::OPEN_EXISTING, &file); !s.ok()) {
    return s;
  }
  return Reader::Open(std::move(file), reader);
}

}  // namespace

HRESULT StgOpenStorage(const char16_t* name, IStorage* priority, DWORD mode, SNB exclude,
                       DWORD reserved, IStorage** storage) {
  return Guarded([&] {
    if (storage == nullptr) return Status(STG_E_INVALIDPOINTER, "no result pointer");
    *storage = nullptr;
    if (priority != nullptr || exclude != nullptr || reserved != 0) {
      return Status(STG_E_INVALIDPARAMETER, "priority, exclusions and reserved must be empty");
    }
    std::unique_ptr<Reader> reader;
    if (Status s = OpenSource(name, mode, &reader); !s.ok()) return s;
    *storage = new SourceStorage(std::move(reader));
    return Status();
  });
}

HRESULT StgCreateDocfile(const char16_t* name, DWORD mode, DWORD reserved, IStorage** storage) {
  return Guarded([&] {
    if (storage == nullptr) return Status(STG_E_INVALIDPOINTER, "no result pointer");
    *storage = nullptr;
    if (reserved != 0) return Status(STG_E_INVALIDPARAMETER, "reserved must be 0");
    OpenMode open;
    if (Status s = ParseMode(mode, &open); !s.ok()) return s;
    if ((open.access & os::GENERIC_WRITE) == 0) {
      return Status(STG_E_INVALIDFLAG, "a created file needs write access");
    }
    // The exclusive open must fail before anything is truncated when the
    // name reaches a file we hold open ourselves -- the source under another
    // name; the OS layer locks before it truncates.
    std::unique_ptr<File> file;
    os::DWORD disposition = (mode & STGM_CREATE) ? os::CREATE_ALWAYS : os::CREATE_NEW;
    if (Status s = File::Open(name, open.access, open.share, disposition, &file); !s.ok()) {
      return s;
    }
    auto target = std::make_unique<TargetStorage>(std::move(file));
    // A created file is a valid, empty compound file from the start; the
    // copy that normally follows rewrites it and flushes once.
    Tree empty(1);
    empty[0].kind = Element::Kind::kRoot;
    if (Status s = target->Fill(empty, nullptr, /*flush=*/false); !s.ok()) return s;
    *storage = target.release();
    return Status();
  });
}

HRESULT StgMeasureCompacted(const char16_t* name, std::uint64_t* size) {
  return Guarded([&] {
    if (size == nullptr) return Status(STG_E_INVALIDPOINTER, "no result pointer");
    std::unique_ptr<Reader> reader;
    if (Status s = OpenSource(name, STGM_READ | STGM_SHARE_DENY_WRITE, &reader); !s.ok()) return s;
    Layout layout;
    if (Status s = PlanLayout(reader->tree(), &layout); !s.ok()) return s;
    *size = layout.file_size;
    return Status();
  });
}

const char* StgLastErrorText() { return lastErrorText.c_str(); }

}  // namespace cfb
