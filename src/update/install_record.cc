#include "update/install_record.h"

#include <cstdlib>
#include <memory>

#include "update/gunzip.h"

namespace actualiza {
namespace {

constexpr char kCr[] = "\r";
constexpr char kCrLf[] = "\r\n";
// What the list and the messages keep of the decompression's error text.
constexpr size_t kErrorTextLimit = 256;
// The leading characters of the decompression's error texts that messages leave out.
constexpr size_t kErrorTextSkipped = 22;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (char c : text) count += IsContinuationByte(c) ? 0 : 1;
  return count;
}

// The byte offset where character `index` (0-based) of a UTF-8 text starts; the text's size when
// it has fewer characters.
size_t CharacterOffset(std::string_view text, size_t index) {
  size_t offset = 0;
  for (size_t seen = 0; offset < text.size() && seen < index; ++seen) {
    ++offset;
    while (offset < text.size() && IsContinuationByte(text[offset])) ++offset;
  }
  return offset;
}

// The text without its last `count` characters; empty when it has no more than that.
std::string WithoutLast(std::string_view text, size_t count) {
  size_t total = CharacterCount(text);
  if (total <= count) return std::string();
  return std::string(text.substr(0, CharacterOffset(text, total - count)));
}

// Owns the decompressed copy while it is open, and removes both temporary copies when the run is
// abandoned in the middle of a record, so that an abandoned run leaves nothing of it behind.
class TemporaryCopies {
 public:
  TemporaryCopies(FileSystem& file_system, std::string compressed, std::string decompressed)
      : file_system_(file_system),
        compressed_(std::move(compressed)),
        decompressed_(std::move(decompressed)) {}
  ~TemporaryCopies() {
    if (!abandoned_) return;
    if (copy_ != nullptr) (void)copy_->Close();
    copy_.reset();
    DeleteIfPresent(file_system_, compressed_);
    DeleteIfPresent(file_system_, decompressed_);
  }
  StepOutcome Check(StepOutcome outcome) {
    if (outcome == StepOutcome::kAbandoned) abandoned_ = true;
    return outcome;
  }
  std::unique_ptr<GunzipWriter>& copy() { return copy_; }

 private:
  FileSystem& file_system_;
  std::string compressed_;
  std::string decompressed_;
  std::unique_ptr<GunzipWriter> copy_;
  bool abandoned_ = false;
};

}  // namespace

std::string TargetNameOf(std::string_view record_name) {
  return WithoutLast(record_name, kRecordSuffix.size());
}

bool IsPlainRecordName(std::string_view record_name) {
  if (CharacterCount(record_name) <= kRecordSuffix.size()) return false;
  if (record_name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) {
    return false;
  }
  std::string target = TargetNameOf(record_name);
  return !target.empty() && target != "." && target != "..";
}

bool DeleteIfPresent(FileSystem& file_system, const std::string& path) {
  // Removing first reaches what a listing leaves out (links, hidden names); a failed removal is
  // harmless only when nothing stands at the path.
  Status removed = file_system.Remove(path);
  if (removed.ok() || IsNotFound(removed.error())) return true;
  Result<PathKind> kind = file_system.Probe(path);
  return kind.ok() && *kind == PathKind::kNone;
}

StepOutcome SyncInstalledFiles(InstallContext& context) {
  RunValues& values = context.values;
  if (!values.RenamedAny) return StepOutcome::kDone;
  StepOutcome outcome = context.runner.Run([&]() -> Status {
    return context.file_system.SyncFiles(context.state.TargetDir, values.UnsyncedFiles);
  });
  if (outcome != StepOutcome::kAbandoned) {
    values.UnsyncedFiles.clear();
    values.RenamedAny = false;
  }
  return outcome;
}

void AppendToFiles(ProgressView& view, const std::string& text) { view.AppendFilesText(text); }

void MoveFilesCaretToEnd(ProgressView& view) { view.MoveFilesCaretToEnd(); }

StepOutcome InstallRecord(InstallContext& context, const std::string& record_name,
                          int32_t data_length) {
  const UpdateState& state = context.state;
  FileSystem& fs = context.file_system;
  DialogServices& dialogs = context.dialogs;
  StepRunner& runner = context.runner;
  RunValues& values = context.values;

  // A name that could lead out of the target directory is damage, reported before anything of
  // the record is written.
  if (!IsPlainRecordName(record_name)) context.stream.EndDamaged();

  // 1. The names.
  const std::string target_name = TargetNameOf(record_name);
  const std::string target = JoinPath(state.TargetDir, target_name);
  const std::string compressed = JoinPath(state.TargetDir, record_name);
  const std::string decompressed = JoinPath(state.TargetDir, WithoutLast(record_name, 3));
  const std::string title = "Instalación de " + state.SystemName;

  // 2.
  context.view.SetDescripcion("Descomprimiendo:" + std::string(kCr) + target);

  // 3. Whatever an interrupted run left at the temporary names goes, or the program ends: the
  // decompressed copy is then created new, and never through something that stands there. No
  // compressed copy is written any more, but one left by an earlier run is removed all the same.
  // The decompressed copy's name is cleared only when its exclusive creation finds it taken,
  // which saves a removal for every file.
  auto remove_stale = [&](const std::string& stale) {
    if (DeleteIfPresent(fs, stale)) return;
    dialogs.ShowMessageBox("Error al tratar de eliminar: " + stale + kCr +
                               "Favor de cerrar todas las aplicaciones antes de correr la "
                               "actualización",
                           Icon::kError, Buttons::kOk, std::nullopt);
    context.stream.Close();
    dialogs.EndProgram(ExitStatus::kFailure);
    std::abort();  // EndProgram does not return.
  };
  remove_stale(compressed);

  TemporaryCopies copies(fs, compressed, decompressed);
  std::unique_ptr<GunzipWriter>& copy = copies.copy();

  // Whether the new version replaces an installed file. A listing leaves hidden names out, so
  // such a name may hide an installed file; a failed listing may too.
  Result<PathKind> standing = fs.Probe(target);
  const bool replaces = !standing.ok() || *standing != PathKind::kNone || target_name[0] == '.';

  // 4 to 8. The record's data is decompressed on its way from the package: the new version is
  // written to the decompressed copy, without a compressed copy on disk, in one pass.
  std::optional<std::string> failure;
  bool cleared = false;
  StepOutcome outcome = copies.Check(runner.Run([&]() -> Status {
    Result<std::unique_ptr<File>> created = fs.CreateExclusive(decompressed);
    if (!created.ok() && !cleared && IsAlreadyExists(created.error())) {
      cleared = true;
      remove_stale(decompressed);
      created = fs.CreateExclusive(decompressed);
    }
    if (!created.ok()) {
      failure = std::string(kGunzipErrorPrefix) + "no se puede crear " + decompressed + ": " +
                created.error().description;
      return created.error();
    }
    failure.reset();
    copy = std::make_unique<GunzipWriter>(std::move(*created));
    return OkStatus();
  }));
  if (outcome == StepOutcome::kAbandoned) return outcome;

  outcome = copies.Check(context.stream.CopyRecordData(data_length, copy.get()));
  if (outcome == StepOutcome::kAbandoned) return outcome;

  if (copy != nullptr) {
    failure = copy->Finish();
    // A file that replaces an installed one reaches the disk before it takes that file's name,
    // so that a crash never leaves a truncated file where a whole one stood. A file new to the
    // directory is made durable later, together with every other new file and in one flush,
    // before the ledger records it (SyncInstalledFiles). Asking for each new file's writeback
    // early made many small files slower and large ones no faster.
    if (!failure && replaces) {
      outcome = copies.Check(runner.Run([&] { return copy->Sync(); }));
      if (outcome == StepOutcome::kAbandoned) return outcome;
    }
    Status closed = copy->Close();
    copy.reset();  // released even when closing failed
    if (!failure && !closed.ok()) {
      failure = std::string(kGunzipErrorPrefix) + "no se puede cerrar " + decompressed + ": " +
                closed.error().description;
    }
  }

  if (failure) {
    values.GunzipErrorText = failure->substr(0, CharacterOffset(*failure, kErrorTextLimit));
    const std::string& text = values.GunzipErrorText;
    dialogs.ShowMessageBox("Error al tratar de descomprimir el archivo: " +
                               text.substr(CharacterOffset(text, kErrorTextSkipped)) + kCr +
                               "Favor de cerrar las todas las aplicaciones de " + state.SystemName +
                               " antes de correr la actualización",
                           Icon::kError, Buttons::kOk, title);
    values.FileFailed = true;
    DeleteIfPresent(fs, decompressed);
    return StepOutcome::kDone;
  }

  if (replaces) {
    // The new version keeps what the installed one was allowed to be: a program stays
    // executable.
    outcome = copies.Check(runner.Run([&] { return fs.CopyPermissions(target, decompressed); }));
    if (outcome == StepOutcome::kAbandoned) return outcome;
  }

  // 10 and 11. The rename replaces the installed file in one step. When the file cannot be
  // replaced at all (an access error: it is in use, protected, or its directory is), that is the
  // file's own failure, told by its message and listed, and the run goes on; retrying would not
  // help. Any other failure goes to the error policy, where Retry repeats the rename.
  std::optional<Error> in_use;
  outcome = copies.Check(runner.Run([&]() -> Status {
    in_use.reset();
    Status renamed = fs.Rename(decompressed, target);
    if (!renamed.ok() && renamed.error().kind == ErrorKind::kAccess) {
      in_use = renamed.error();
      return OkStatus();
    }
    return renamed;
  }));
  if (outcome == StepOutcome::kAbandoned) return outcome;
  if (in_use.has_value()) {
    dialogs.ShowMessageBox("Error al tratar de actualizar: " + target_name +
                               " esta siendo usado por otra persona o programa" + kCr +
                               "Favor de cerrar las todas las aplicaciones de " + state.SystemName +
                               " antes de ejecutar la actualización",
                           Icon::kError, Buttons::kOk, title);
  }
  if (in_use.has_value() || outcome == StepOutcome::kSkipped) {
    // The installed file is as it was: the record failed, and its new version goes.
    DeleteIfPresent(fs, decompressed);
    AppendToFiles(context.view, "ERROR" + std::string(": ") + target_name + kCrLf);
    values.FileFailed = true;
    return StepOutcome::kDone;
  }

  // The new name, and a new file's content, are made durable by SyncInstalledFiles.
  if (!replaces) values.UnsyncedFiles.push_back(target);
  values.RenamedAny = true;

  // 12 to 14.
  AppendToFiles(context.view, " " + target_name + kCrLf);
  ++values.UpdatedCount;
  MoveFilesCaretToEnd(context.view);
  return StepOutcome::kDone;
}

}  // namespace actualiza
