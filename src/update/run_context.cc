#include "update/run_context.h"

#include <vector>

#include "platform/cp1252.h"
#include "platform/text.h"
#include "update/gunzip.h"

namespace actualiza {

void TargetListing::ListOnce(Folder& directory) {
  if (tried_) return;
  tried_ = true;
  Result<std::vector<std::string>> names = directory.ListNames();
  if (!names.ok()) return;
  std::unordered_set<std::string>& listed = listed_.emplace();
  listed.reserve(names->size());
  for (const std::string& name : *names) listed.insert(UpperCase(name));
}

bool TargetListing::MayStand(const std::string& name) const {
  // The listing is of the target directory alone: a name inside a folder is looked at.
  if (!listed_ || name.find('\\') != std::string::npos) return true;
  const std::string key = UpperCase(name);
  return listed_->contains(key) || installed_.contains(key);
}

void TargetListing::NoteInstalled(const std::string& name) { installed_.insert(UpperCase(name)); }

bool TargetListing::WasInstalled(const std::string& name) const {
  return installed_.contains(UpperCase(name));
}

void RecordFailed(InstallContext& context, const std::string& target_name, int matched_index) {
  // The entry that decided about the record gets its old date back, and so does every entry
  // that names the failed file, whichever entry decided (an entry with an empty name decides
  // about every record that it follows in the table).
  FileTable& table = context.state.FileTable;
  if (matched_index != 0) table[matched_index].PackageDate = table[matched_index].InstalledDate;
  const std::string key = UpperCase(target_name);
  for (int i = 1; i <= table.LastIndex(); ++i) {
    FileEntry& entry = table[i];
    if (!entry.Name.empty() && UpperCase(entry.Name) == key) {
      entry.PackageDate = entry.InstalledDate;
    }
  }
  context.values.AnyFailed = true;
}

bool DeleteIfPresent(Folder& folder, const std::string& name) {
  // Removing looks at the name itself, never through a link, and reaches what a listing leaves
  // out (hidden names); a failed removal is harmless only when nothing stands at the path. A
  // name too long for the file system cannot stand there at all.
  Status removed = folder.Remove(name);
  if (removed.ok() || IsNotFound(removed.error()) || IsNameTooLong(removed.error())) return true;
  Result<PathKind> kind = folder.Probe(name);
  return kind.ok() && *kind == PathKind::kNone;
}

namespace {

// What the list and the messages keep of the decompression's error text.
constexpr size_t kErrorTextLimit = 256;
// The leading characters of the decompression's error texts that messages leave out.
constexpr size_t kErrorTextSkipped = 22;

}  // namespace

void ShowDecompressionMessage(InstallContext& context, const std::string& fault) {
  RunValues& values = context.values;
  values.GunzipErrorText = fault.substr(0, CharacterOffset(fault, kErrorTextLimit));
  const std::string& text = values.GunzipErrorText;
  context.dialogs.ShowMessageBox("Error al tratar de descomprimir el archivo: " +
                                     text.substr(CharacterOffset(text, kErrorTextSkipped)) + kCr +
                                     "Favor de cerrar las todas las aplicaciones de " +
                                     context.state.SystemName + " antes de correr la actualización",
                                 Icon::kError, Buttons::kOk,
                                 "Instalación de " + context.state.SystemName);
}

std::string CannotCreateFault(const InstallContext&, const std::string& target_name,
                              const std::string& path, const std::string& description) {
  return std::string(kGunzipErrorPrefix) + "no se puede crear " + target_name + " en " + path +
         ": " + description;
}

void AppendToFiles(ProgressView& view, const std::string& text) { view.AppendFilesText(text); }

void MoveFilesCaretToEnd(ProgressView& view) { view.MoveFilesCaretToEnd(); }

}  // namespace actualiza
