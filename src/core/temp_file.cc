#include "core/temp_file.h"

#include <utility>

#include "core/run_leftovers.h"

namespace actualiza {

Result<std::unique_ptr<TempFile>> TempFile::Create(Folder& folder, std::string temp_name) {
  Result<std::unique_ptr<File>> file = folder.CreateExclusive(temp_name);
  if (!file.ok()) return file.error();
  return std::unique_ptr<TempFile>(
      new TempFile(folder, std::move(temp_name), std::move(*file), false));
}

Result<std::unique_ptr<TempFile>> TempFile::CreateUnnamed(Folder& folder, std::string temp_name) {
  Result<std::unique_ptr<File>> file = folder.CreateUnnamed();
  if (!file.ok()) return file.error();
  return std::unique_ptr<TempFile>(
      new TempFile(folder, std::move(temp_name), std::move(*file), true));
}

TempFile::TempFile(Folder& folder, std::string temp_name, std::unique_ptr<File> file, bool unnamed)
    : folder_(folder), temp_name_(std::move(temp_name)), file_(std::move(file)), unnamed_(unnamed) {
  RunLeftovers::Current().AddTemporary(this);
}

TempFile::~TempFile() {
  if (!settled_) static_cast<void>(Discard());
  RunLeftovers::Current().DropTemporary(this);
}

Status TempFile::Close() {
  if (file_ == nullptr) return OkStatus();
  Status closed = file_->Close();
  file_.reset();
  return closed;
}

Status TempFile::NameAsTemporary() {
  if (!unnamed_) return OkStatus();
  if (file_ == nullptr) return MakeError(OwnError::kNotOpen);
  if (Status linked = file_->Link(temp_name_); !linked.ok()) return linked;
  unnamed_ = false;
  return OkStatus();
}

Status TempFile::Keep(const std::string& name) {
  if (settled_) return MakeError(OwnError::kInvalidArgument);
  if (unnamed_) {
    if (file_ == nullptr) return MakeError(OwnError::kNotOpen);
    if (Status linked = file_->Link(name); !linked.ok()) return linked;
    unnamed_ = false;
  } else if (Status renamed = folder_.Rename(temp_name_, name); !renamed.ok()) {
    return renamed;
  }
  settled_ = true;
  RunLeftovers::Current().DropTemporary(this);
  return OkStatus();
}

Status TempFile::Discard() {
  if (settled_) return OkStatus();
  // Closed, a file without a name vanishes.
  static_cast<void>(Close());
  if (!unnamed_) {
    Status removed = folder_.Remove(temp_name_);
    if (!removed.ok() && !IsNotFound(removed.error())) return removed;
  }
  settled_ = true;
  RunLeftovers::Current().DropTemporary(this);
  return OkStatus();
}

}  // namespace actualiza
