#include "package_writer.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "file_util.h"
#include "package/package_format.h"
#include "package/publisher_block.h"
#include "platform/command_line.h"
#include "platform/cp1252.h"
#include "volume_plan.h"

namespace actualiza {
namespace {

constexpr uint64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr size_t kMaxFieldLength = 32766;
// A target name is stored with the suffix ".BAK.gz" within a record name's 255 bytes: 248.
constexpr size_t kMaxFileNameLength = kMaxTargetNameLength;

std::atomic<bool> interrupted{false};

constexpr std::string_view kScratchPrefix = ".empaqueta-";

Error Interrupted() { return PackerError("interrumpido"); }

bool Representable(const std::string& text) { return Cp1252ToUtf8(Utf8ToCp1252(text)) == text; }

// Characters as the package counts them: code page 1252 bytes.
size_t PackageLength(const std::string& text) { return Utf8ToCp1252(text).size(); }

Status CheckText(const std::string& what, const std::string& text) {
  if (!Representable(text)) {
    return PackerError(what + " \"" + text +
                       "\" tiene caracteres que la página de códigos 1252 no "
                       "representa");
  }
  if (text.find('|') != std::string::npos) {
    return PackerError(what + " \"" + text + "\" contiene \"|\"");
  }
  return OkStatus();
}

Status CheckFileName(const std::string& name, bool windows_target) {
  Status text = CheckText("el nombre de archivo", name);
  if (!text.ok()) return text;
  const size_t length = PackageLength(name);
  if (length < 1 || length > kMaxFileNameLength) {
    return PackerError("el nombre de archivo \"" + name + "\" debe tener de 1 a " +
                       std::to_string(kMaxFileNameLength) + " caracteres");
  }
  for (char c : name) {
    if (c == ',') return PackerError("el nombre de archivo \"" + name + "\" contiene \",\"");
    // The ledger holds one name a line; a line break inside a name would split it.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return PackerError("el nombre de archivo \"" + name + "\" contiene caracteres de control");
    }
  }
  // What is written must pass the installer's own rule for names, where the installer runs.
  const NameUnits units = windows_target ? NameUnits::kUtf16Units : NameUnits::kUtf8Bytes;
  const NameFault fault = CheckTargetName(name, units);
  if (fault != NameFault::kNone)
    return PackerError(LowerInitial(DescribeNameFault(fault, name, units)));
  return OkStatus();
}

// Removes a directory and its content when it goes out of scope.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(std::string path) : path_(std::move(path)) {}
  ~ScratchDirectory() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(Utf8Path(path_), ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A folder beside `beside` named after this process, so that a later run can tell whether the
// run that made it still goes on.
Result<std::string> MakeScratchDirectory(const std::string& beside) {
  std::filesystem::path parent = Utf8Path(beside).parent_path();
  if (parent.empty()) parent = ".";
  RemoveStaleScratchFolders(beside);
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate =
        parent / (std::string(kScratchPrefix) + std::to_string(CurrentProcessId()) + "-" +
                  std::to_string(random() % 1000000000000ULL));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) return Utf8Text(candidate);
    if (error) return PackerError(Utf8Text(parent) + ": " + error.message());
  }
  return PackerError(Utf8Text(parent) + ": no se pudo crear un directorio temporal");
}

// Writes one volume file under a temporary name; counts what it wrote.
class VolumeOutput {
 public:
  explicit VolumeOutput(std::string path) : path_(std::move(path)) {
    out_.open(Utf8Path(path_), std::ios::binary | std::ios::trunc);
  }
  bool is_open() const { return out_.is_open(); }
  bool Write(std::string_view bytes) {
    if (InterruptionRequested()) return false;
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    written_ += bytes.size();
    return static_cast<bool>(out_);
  }
  bool Close() {
    out_.close();
    return !out_.fail();
  }
  uint64_t written() const { return written_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::ofstream out_;
  uint64_t written_ = 0;
};

// Compressed output of one file: kept in memory while it is small and the shared allowance
// lasts, else in its own temporary file, so that memory stays bounded whatever the input.
class CompressedOutput {
 public:
  static constexpr uint64_t kFileLimit = 1 << 20;
  static constexpr uint64_t kAllowance = 64 << 20;

  CompressedOutput(std::string spill_path, std::atomic<uint64_t>& held)
      : spill_path_(std::move(spill_path)), held_(held) {}

  bool Add(std::string_view bytes) {
    if (InterruptionRequested()) return false;
    if (!file_.is_open() && buffer_.size() + bytes.size() <= kFileLimit) {
      buffer_.append(bytes);
      return true;
    }
    if (!file_.is_open() && !Spill()) return false;
    file_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file_);
  }

  // Hands over the data once the member is complete.
  Status Finish(RecordData& data) {
    if (!file_.is_open()) {
      const uint64_t size = buffer_.size();
      if (held_.fetch_add(size) + size <= kAllowance) {
        data.bytes = std::move(buffer_);
        return OkStatus();
      }
      held_.fetch_sub(size);
      if (!Spill()) return PackerError(spill_path_ + ": error al escribir");
    }
    file_.close();
    if (file_.fail()) return PackerError(spill_path_ + ": error al escribir");
    data.path = spill_path_;
    return OkStatus();
  }

 private:
  bool Spill() {
    file_.open(Utf8Path(spill_path_), std::ios::binary | std::ios::trunc);
    file_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
    buffer_.shrink_to_fit();
    return static_cast<bool>(file_);
  }

  std::string spill_path_;
  std::atomic<uint64_t>& held_;
  std::string buffer_;
  std::ofstream file_;
};

// Computes the digest of every continuation volume in `volumes` (volume 0 first, all complete)
// and writes the publisher's block with them and `identity`'s web address and logo into volume 0,
// at `offset`, where `size` bytes were kept for it.
Status FillPublisherBlock(const std::vector<std::string>& volumes, const PublisherBlock& identity,
                          uint64_t offset, uint64_t size, std::vector<Sha256Digest>& digests) {
  PublisherBlock block = identity;
  for (size_t v = 1; v < volumes.size(); ++v) {
    if (InterruptionRequested()) return Interrupted();
    Result<std::unique_ptr<File>> file = SystemFileSystem().OpenRead(volumes[v]);
    if (!file.ok()) return PackerError(volumes[v] + ": " + file.error().description);
    Result<uint64_t> length = (*file)->Length();
    if (!length.ok()) return PackerError(volumes[v] + ": " + length.error().description);
    Result<Sha256Digest> digest = DigestFile(**file, *length);
    if (!digest.ok()) return PackerError(volumes[v] + ": " + digest.error().description);
    block.volume_digests.push_back(*digest);
  }
  const std::string bytes = EncodePublisherBlock(block);
  if (bytes.size() != size) return PackerError("el bloque del publicador no cabe donde se planeó");
  std::fstream out(Utf8Path(volumes[0]), std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return PackerError(volumes[0] + ": error al escribir");
  digests = std::move(block.volume_digests);
  return OkStatus();
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(Utf8Path(a), Utf8Path(b), error) && !error;
}

}  // namespace

std::string InstallerPath(const std::string& program_path, const std::string& output_path) {
  if (HasExeExtension(program_path) && !HasExeExtension(output_path)) return output_path + ".exe";
  return output_path;
}

void RequestInterruption() { interrupted.store(true); }

bool InterruptionRequested() { return interrupted.load(); }

void ClearInterruption() { interrupted.store(false); }

std::vector<std::string> RemoveStaleScratchFolders(const std::string& path) {
  std::vector<std::string> removed;
  std::filesystem::path parent = Utf8Path(path).parent_path();
  if (parent.empty()) parent = ".";
  std::error_code error;
  for (std::filesystem::directory_iterator it(parent, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = Utf8Text(it->path().filename());
    if (!name.starts_with(kScratchPrefix)) continue;
    // ".empaqueta-<process>-<random>"
    const size_t dash = name.find('-', kScratchPrefix.size());
    const std::string process = name.substr(kScratchPrefix.size(), dash - kScratchPrefix.size());
    if (dash == std::string::npos || process.empty() ||
        process.find_first_not_of("0123456789") != std::string::npos || process.size() > 9) {
      continue;
    }
    std::error_code ignored;
    if (!it->is_directory(ignored) || ProcessIsRunning(std::stol(process))) continue;
    std::filesystem::remove_all(it->path(), ignored);
    if (!ignored) removed.push_back(Utf8Text(it->path()));
  }
  return removed;
}

std::vector<std::string> StaleVolumes(const std::string& output_path, size_t volume_count) {
  std::vector<std::string> stale;
  const std::string base = VolumeBasePath(output_path);
  for (size_t n = std::max<size_t>(volume_count, 1);; ++n) {
    const std::string path = ContinuationVolumePath(base, n);
    std::error_code ignored;
    if (!std::filesystem::exists(Utf8Path(path), ignored)) return stale;
    stale.push_back(path);
  }
}

Status ValidatePackage(const PackageOptions& options, const std::vector<PackageFile>& files) {
  if (options.system_name.empty()) return PackerError("falta el nombre del sistema");
  Status status = CheckText("el nombre del sistema", options.system_name);
  if (!status.ok()) return status;
  if (options.system_name.find(',') != std::string::npos) {
    return PackerError("el nombre del sistema no puede contener \",\"");
  }
  status = CheckText("el nombre de la versión anterior", options.previous_settings_name);
  if (!status.ok()) return status;
  status = CheckText("el directorio", options.directory);
  if (!status.ok()) return status;
  size_t field0 = PackageLength(options.system_name);
  if (!options.previous_settings_name.empty()) {
    field0 += 1 + PackageLength(options.previous_settings_name);
  }
  if (field0 > kMaxFieldLength) {
    return PackerError(
        "el nombre del sistema y el de la versión anterior pasan de 32766 "
        "caracteres");
  }
  if (PackageLength(options.directory) > kMaxFieldLength) {
    return PackerError("el directorio pasa de 32766 caracteres");
  }
  if (files.empty() || files.size() > static_cast<size_t>(kMaxFileCount)) {
    return PackerError("el paquete debe tener de 1 a 32766 archivos; tiene " +
                       std::to_string(files.size()));
  }
  if (options.level < 0 || options.level > 9) {
    return PackerError("el nivel de compresión debe estar entre 0 y 9");
  }
  if (options.threads < 0) return PackerError("el número de hilos no puede ser negativo");
  if (const std::string problem = CheckPublisherAddress(options.web_address);
      !options.web_address.empty() && !problem.empty()) {
    return PackerError("la dirección web \"" + options.web_address + "\" no vale: " + problem);
  }
  if (std::string problem; !options.logo.empty() && !CheckPublisherLogo(options.logo, problem)) {
    return PackerError("el logotipo no vale: " + problem);
  }
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const PackageFile& file : files) {
    status = CheckFileName(file.name, options.windows_target);
    if (!status.ok()) return status;
    if (!(file.date > 0) || ToCivil(file.date).year > 9999) {
      return PackerError("la fecha de \"" + file.name + "\" no es válida");
    }
    names.push_back(file.name);
  }
  // Names the installer could not install side by side: the same name in another letter case,
  // another's temporary copy ("a.txt.BAK" beside "a.txt"), a file where another has a folder.
  if (std::optional<NameClash> clash = FindNameClash(names)) {
    return PackerError(LowerInitial(DescribeNameClash(*clash, names)));
  }
  if (std::optional<FolderSpellings> spellings = FindFolderSpellings(names)) {
    return PackerError(DescribeFolderSpellings(*spellings, names));
  }
  return OkStatus();
}

std::optional<FolderSpellings> FindFolderSpellings(const std::vector<std::string>& names) {
  // The installer's own rule finds the two names; the message names the first folder, part by
  // part, that they spell otherwise: "lib\es" and "LIB\es" differ in "lib", and "lib\es" and
  // "lib\ES" in "lib\es".
  const std::optional<NameClash> clash = FindFolderSpellingClash(names);
  if (!clash) return std::nullopt;
  const std::string& first = names[clash->other];
  const std::string& other = names[clash->index];
  for (size_t a = first.find(kTargetNameSeparator), b = other.find(kTargetNameSeparator);
       a != std::string::npos && b != std::string::npos;
       a = first.find(kTargetNameSeparator, a + 1), b = other.find(kTargetNameSeparator, b + 1)) {
    std::string first_folder = first.substr(0, a);
    std::string other_folder = other.substr(0, b);
    if (UpperCase(first_folder) != UpperCase(other_folder)) break;
    if (first_folder != other_folder) {
      return FolderSpellings{clash->other, clash->index, std::move(first_folder),
                             std::move(other_folder)};
    }
  }
  return FolderSpellings{clash->other, clash->index, first, other};
}

std::string DescribeFolderSpellings(const FolderSpellings& spellings,
                                    const std::vector<std::string>& names) {
  return "la carpeta \"" + spellings.other_folder + "\" de \"" + names[spellings.other] +
         "\" es la carpeta \"" + spellings.first_folder + "\" de \"" + names[spellings.first] +
         "\" escrita de otra forma (sin distinguir mayúsculas): el instalador la crearía una "
         "sola vez, y en Linux no encontraría la otra; escriba la carpeta igual en todos los "
         "archivos";
}

namespace {

// Where everything of a raw package goes: the sizes of volume 0's fixed part and the order and
// cuts of the records.
struct RawLayout {
  uint64_t image_size = 0;
  uint64_t block_size = 0;
  // Volume 0's bytes before the first record: program image, publisher's block, header block.
  uint64_t prefix = 0;
  std::vector<uint64_t> data_sizes{};
  OrderedPlan plan{};
};

class RawLayoutPlanner {
 public:
  RawLayoutPlanner(const RawPackage& package, RawLayout& layout)
      : package_(package), layout_(layout) {}

  Status Plan(const std::string& output_path) {
    Status status = MeasureImage(output_path);
    if (status.ok()) status = MeasureRecords();
    // The publisher's web address or logo needs the block even in a package of one volume.
    const PublisherBlock& identity = package_.identity;
    const bool identified = !identity.web_address.empty() || !identity.logo.empty();
    if (status.ok()) {
      status = SetBlockSize(package_.publisher_block && identified ? PublisherBlockSize(identity, 0)
                                                                   : 0);
    }
    if (status.ok()) status = MakePlan();
    // A package of continuation volumes carries the publisher's block with their digests, so
    // that a signature over volume 0 vouches for them too. The block takes room in volume 0,
    // which may move its end and add a volume, whose digest takes room again: the plan is made
    // again until the number of volumes it needs is the number the block was sized for. More
    // room never makes fewer volumes, so this ends.
    for (size_t sized_for = 0;
         status.ok() && package_.publisher_block && layout_.plan.cuts.size() != sized_for;) {
      sized_for = layout_.plan.cuts.size();
      status = SetBlockSize(PublisherBlockSize(identity, sized_for));
      if (status.ok()) status = MakePlan();
    }
    return status;
  }

 private:
  Status MeasureImage(const std::string& output_path) {
    layout_.image_size = package_.program_bytes.size();
    if (package_.program_path.empty() && !package_.program_image) return CheckPatches();
    if (!package_.program_path.empty() && SameFile(package_.program_path, output_path)) {
      return PackerError("la salida no puede ser el propio programa");
    }
    if (package_.program_image) {
      layout_.image_size = package_.program_image->size();
      return CheckPatches();
    }
    Result<uint64_t> size = FileSize(package_.program_path);
    if (!size.ok()) return size.error();
    layout_.image_size = *size;
    return CheckPatches();
  }

  Status CheckPatches() const {
    uint64_t end = 0;
    for (const ImagePatch& patch : package_.image_patches) {
      if (patch.offset < end || patch.bytes.size() > layout_.image_size ||
          patch.offset > layout_.image_size - patch.bytes.size()) {
        return PackerError("un cambio del programa cae fuera de él o sobre otro");
      }
      end = patch.offset + patch.bytes.size();
    }
    return OkStatus();
  }

  Status MeasureRecords() {
    for (const RawRecord& record : package_.records) {
      uint64_t size = record.data.bytes.size();
      if (!record.data.path.empty()) {
        Result<uint64_t> file_size = FileSize(record.data.path);
        if (!file_size.ok()) return file_size.error();
        size = *file_size;
      }
      layout_.data_sizes.push_back(size);
      shapes_.push_back(RecordShape{
          static_cast<uint64_t>(RecordHeaderSize(static_cast<int64_t>(record.name_bytes.size()))),
          size});
    }
    return OkStatus();
  }

  Status SetBlockSize(uint64_t block_size) {
    layout_.block_size = block_size;
    layout_.prefix =
        layout_.image_size + block_size + kHeaderBlockFixed + package_.header_text.size();
    if (layout_.prefix + 1 > kInt32Max) {
      return PackerError("el programa y la cabecera pasan de 2.147.483.647 bytes");
    }
    return OkStatus();
  }

  Status MakePlan() {
    if (!package_.keep_record_order) {
      Result<OrderedPlan> chosen = ChooseRecordOrder(layout_.prefix, shapes_, package_.volume_size);
      if (!chosen.ok()) return chosen.error();
      layout_.plan = *chosen;
      return OkStatus();
    }
    Result<std::vector<VolumeCut>> cuts =
        PlanVolumes(layout_.prefix, shapes_, package_.volume_size);
    if (!cuts.ok()) return cuts.error();
    layout_.plan.order.resize(shapes_.size());
    std::iota(layout_.plan.order.begin(), layout_.plan.order.end(), size_t{0});
    layout_.plan.cuts = *cuts;
    return OkStatus();
  }

  const RawPackage& package_;
  RawLayout& layout_;
  std::vector<RecordShape> shapes_;
};

// Writes the volumes of a raw package one after the other, as temporary files named by their
// number in a scratch folder; each volume ends with its trailer.
class VolumeWriter {
 public:
  VolumeWriter(const RawPackage& package, const RawLayout& layout, std::string scratch)
      : package_(package), layout_(layout), scratch_(std::move(scratch)) {}

  // Writes every volume, complete.
  Status WriteAll() {
    Status status = Open();
    if (status.ok()) status = WriteProgramImage();
    // The publisher's block is filled in once the volumes it vouches for are complete.
    if (status.ok()) status = Write(std::string(layout_.block_size, '\0'));
    if (status.ok()) {
      status = Write(
          EncodeHeaderBlock(package_.header_stamp.value_or(package_.stamp), package_.header_text));
    }
    size_t next_cut = 0;
    for (size_t position = 0; status.ok() && position < layout_.plan.order.size(); ++position) {
      status = WriteRecord(position, next_cut);
    }
    if (status.ok()) status = Finish();
    return status;
  }

  // The temporary files, volume 0 first.
  const std::vector<std::string>& volumes() const { return volumes_; }

 private:
  Status Open() {
    volumes_.push_back(Utf8Text(Utf8Path(scratch_) / (std::to_string(volumes_.size()) + ".part")));
    out_ = std::make_unique<VolumeOutput>(volumes_.back());
    if (!out_->is_open()) return PackerError(volumes_.back() + ": no se puede crear");
    return OkStatus();
  }

  Status Write(std::string_view bytes) {
    if (out_->Write(bytes)) return OkStatus();
    return InterruptionRequested() ? Interrupted()
                                   : PackerError(out_->path() + ": error al escribir");
  }

  Status Copy(const std::string& path, uint64_t offset, uint64_t length) {
    return CopyFileRange(path, offset, length,
                         [this](std::string_view bytes) { return out_->Write(bytes); });
  }

  // The program image, with the package's patches written over it.
  Status WriteProgramImage() {
    uint64_t done = 0;
    Status status = OkStatus();
    for (const ImagePatch& patch : package_.image_patches) {
      status = WriteImageRange(done, patch.offset - done);
      if (status.ok()) status = Write(patch.bytes);
      if (!status.ok()) return status;
      done = patch.offset + patch.bytes.size();
    }
    return WriteImageRange(done, layout_.image_size - done);
  }

  Status WriteImageRange(uint64_t offset, uint64_t length) {
    if (length == 0) return OkStatus();
    if (package_.program_image) {
      return Write(std::string_view(*package_.program_image).substr(offset, length));
    }
    if (package_.program_path.empty()) {
      return Write(std::string_view(package_.program_bytes).substr(offset, length));
    }
    return Copy(package_.program_path, offset, length);
  }

  // The record at `position` in the plan's order, cut where the plan cuts it, from cut
  // `next_cut` on.
  Status WriteRecord(size_t position, size_t& next_cut) {
    const RawRecord& record = package_.records[layout_.plan.order[position]];
    const uint64_t data_size = layout_.data_sizes[layout_.plan.order[position]];
    Status status = Write(EncodeRecordHeader(
        record.name_length_field.value_or(static_cast<int32_t>(record.name_bytes.size())),
        record.name_bytes, static_cast<int32_t>(data_size)));
    const std::vector<VolumeCut>& cuts = layout_.plan.cuts;
    uint64_t offset = 0;
    for (; status.ok() && next_cut < cuts.size() && cuts[next_cut].record == position; ++next_cut) {
      status = WriteData(record, offset, cuts[next_cut].data_offset);
      offset = cuts[next_cut].data_offset;
      if (status.ok()) status = Finish();
      if (status.ok()) status = Open();
    }
    if (status.ok()) status = WriteData(record, offset, data_size);
    return status;
  }

  Status WriteData(const RawRecord& record, uint64_t from, uint64_t to) {
    if (to <= from) return OkStatus();
    if (record.data.path.empty()) {
      return Write(std::string_view(record.data.bytes).substr(from, to - from));
    }
    return Copy(record.data.path, from, to - from);
  }

  // Ends the current volume with its trailer and closes it.
  Status Finish() {
    const size_t volume = volumes_.size() - 1;
    const TrailerOverride none;
    auto found = package_.trailer_overrides.find(volume);
    const TrailerOverride& fields =
        found == package_.trailer_overrides.end() ? none : found->second;
    const int32_t first_field =
        volume == 0 ? static_cast<int32_t>(layout_.image_size + layout_.block_size + 1)
                    : static_cast<int32_t>(out_->written() + kTrailerSize);
    Status status = Write(EncodeTrailer(fields.first_field.value_or(first_field),
                                        fields.stamp.value_or(package_.stamp),
                                        fields.signature.value_or(std::string(PackageSignature))));
    if (!status.ok()) return status;
    if (!out_->Close()) return PackerError(out_->path() + ": error al cerrar");
    return OkStatus();
  }

  const RawPackage& package_;
  const RawLayout& layout_;
  const std::string scratch_;
  std::vector<std::string> volumes_;
  std::unique_ptr<VolumeOutput> out_;
};

}  // namespace

Result<WrittenPackage> WriteRawPackage(const std::string& output_path, const RawPackage& package) {
  RawLayout layout;
  Status status = RawLayoutPlanner(package, layout).Plan(output_path);
  if (!status.ok()) return status.error();

  WrittenPackage written;
  written.first_record_pos = static_cast<int32_t>(layout.prefix + 1);
  const std::string base = VolumeBasePath(output_path);
  for (size_t v = 0; v <= layout.plan.cuts.size(); ++v) {
    written.volume_paths.push_back(v == 0 ? output_path : ContinuationVolumePath(base, v));
  }
  for (size_t index : layout.plan.order) {
    written.record_names.push_back(Cp1252ToUtf8(package.records[index].name_bytes));
  }
  // A record begins in the volume that the cuts before it (those inside earlier records) open.
  written.records_begun.assign(written.volume_paths.size(), 0);
  size_t volume = 0;
  for (size_t position = 0; position < layout.plan.order.size(); ++position) {
    while (volume < layout.plan.cuts.size() && layout.plan.cuts[volume].record < position) ++volume;
    ++written.records_begun[volume];
  }

  // Volumes are written under temporary names in a scratch folder and take their own names only
  // once all are complete, so a failure leaves no half-written package behind.
  Result<std::string> scratch_path = MakeScratchDirectory(output_path);
  if (!scratch_path.ok()) return scratch_path.error();
  ScratchDirectory scratch(*scratch_path);
  VolumeWriter writer(package, layout, scratch.path());
  status = writer.WriteAll();
  if (!status.ok()) return status.error();
  const std::vector<std::string>& temporaries = writer.volumes();

  if (!package.program_path.empty()) {
    std::error_code ignored;
    std::filesystem::permissions(
        Utf8Path(temporaries[0]),
        std::filesystem::status(Utf8Path(package.program_path), ignored).permissions(), ignored);
  }
  if (layout.block_size > 0) {
    status = FillPublisherBlock(temporaries, package.identity, layout.image_size, layout.block_size,
                                written.volume_digests);
    if (!status.ok()) return status.error();
  }
  if (InterruptionRequested()) return Interrupted();
  for (size_t v = 0; v < temporaries.size(); ++v) {
    std::error_code error;
    std::filesystem::rename(Utf8Path(temporaries[v]), Utf8Path(written.volume_paths[v]), error);
    if (error) return PackerError(written.volume_paths[v] + ": " + error.message());
  }
  return written;
}

namespace {

// Compresses every file into its own record data, in parallel; the output does not depend on the
// number of threads or on which thread takes which file.
class ParallelCompressor {
 public:
  ParallelCompressor(const std::vector<PackageFile>& files, const PackageOptions& options,
                     const std::function<void(const PackProgress&)>& progress, std::string scratch)
      : files_(files),
        options_(options),
        on_progress_(progress),
        scratch_(std::move(scratch)),
        sizes_(files.size(), 0),
        compressed_(files.size()),
        errors_(files.size()) {}

  Result<std::vector<RecordData>> Run() {
    // The largest files go first, so that no thread is left compressing a large file alone at
    // the end.
    for (size_t i = 0; i < files_.size(); ++i) {
      std::error_code unknown;  // reported when the file is opened
      const uint64_t size = std::filesystem::file_size(Utf8Path(files_[i].source_path), unknown);
      if (!unknown) sizes_[i] = size;
    }
    largest_first_.resize(files_.size());
    std::iota(largest_first_.begin(), largest_first_.end(), size_t{0});
    std::stable_sort(largest_first_.begin(), largest_first_.end(),
                     [this](size_t a, size_t b) { return sizes_[a] > sizes_[b]; });
    progress_.files_total = files_.size();
    for (uint64_t size : sizes_) progress_.bytes_total += size;

    size_t threads = options_.threads > 0 ? static_cast<size_t>(options_.threads)
                                          : std::max(1u, std::thread::hardware_concurrency());
    threads = std::min(threads, files_.size());
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back([this] { Work(); });
    Work();
    for (std::thread& thread : pool) thread.join();
    if (InterruptionRequested()) return Interrupted();
    for (const std::optional<Error>& error : errors_) {
      if (error) return *error;
    }
    return std::move(compressed_);
  }

 private:
  void Work() {
    for (size_t taken = next_++; taken < files_.size(); taken = next_++) {
      const size_t i = largest_first_[taken];
      if (InterruptionRequested()) {
        errors_[i] = Interrupted();
        continue;
      }
      Status result = Compress(i);
      if (!result.ok() && InterruptionRequested()) result = Interrupted();
      if (!result.ok()) {
        errors_[i] = Error{result.error().kind,
                           files_[i].source_path + ": " + result.error().description, 0};
      }
    }
  }

  Status Compress(size_t i) {
    std::ifstream in(Utf8Path(files_[i].source_path), std::ios::binary);
    if (!in) return PackerError("no se puede abrir");
    CompressedOutput output(Utf8Text(Utf8Path(scratch_) / (std::to_string(i) + ".gz")),
                            held_in_memory_);
    // Progress counts input bytes; the compressed output grows with them.
    uint64_t reported = 0;
    Status result = GzipStream(in, options_.level, [&](std::string_view bytes) {
      if (!output.Add(bytes)) return false;
      const std::streamoff consumed = in.tellg();
      if (consumed > 0 && static_cast<uint64_t>(consumed) > reported + (1 << 20)) {
        Report(0, static_cast<uint64_t>(consumed) - reported);
        reported = static_cast<uint64_t>(consumed);
      }
      return true;
    });
    if (result.ok()) result = output.Finish(compressed_[i]);
    if (result.ok()) Report(1, sizes_[i] > reported ? sizes_[i] - reported : 0);
    return result;
  }

  void Report(size_t files_done, uint64_t bytes_done) {
    if (!on_progress_) return;
    std::lock_guard<std::mutex> hold(progress_lock_);
    progress_.files_done += files_done;
    progress_.bytes_done += bytes_done;
    on_progress_(progress_);
  }

  const std::vector<PackageFile>& files_;
  const PackageOptions& options_;
  const std::function<void(const PackProgress&)>& on_progress_;
  const std::string scratch_;
  std::vector<uint64_t> sizes_;
  std::vector<size_t> largest_first_;
  std::vector<RecordData> compressed_;
  std::vector<std::optional<Error>> errors_;
  std::atomic<uint64_t> held_in_memory_{0};
  std::atomic<size_t> next_{0};
  std::mutex progress_lock_;
  PackProgress progress_;
};

}  // namespace

Result<WrittenPackage> WritePackage(const std::string& program_path, const std::string& output_path,
                                    const std::vector<PackageFile>& files,
                                    const PackageOptions& options,
                                    const std::function<void(const PackProgress&)>& progress) {
  Status status = OkStatus();
  if (HasExeExtension(program_path) && !options.windows_target) {
    PackageOptions windows = options;  // a caller that did not say so: only the rule changes
    windows.windows_target = true;
    status = ValidatePackage(windows, files);
  } else {
    status = ValidatePackage(options, files);
  }
  if (!status.ok()) return status.error();
  for (const PackageFile& file : files) {
    if (SameFile(file.source_path, output_path)) {
      return PackerError("la salida no puede ser uno de los archivos del paquete");
    }
  }
  Result<std::string> scratch_path = MakeScratchDirectory(output_path);
  if (!scratch_path.ok()) return scratch_path.error();
  ScratchDirectory scratch(*scratch_path);
  Result<std::vector<RecordData>> compressed =
      ParallelCompressor(files, options, progress ? progress : options.progress, scratch.path())
          .Run();
  if (!compressed.ok()) return compressed.error();

  std::vector<std::pair<std::string, DateTime>> entries;
  RawPackage package;
  package.program_path = program_path;
  package.program_image = options.program_image;
  package.stamp = options.stamp;
  package.volume_size = options.volume_size;
  package.keep_record_order = options.keep_record_order;
  package.identity.web_address = options.web_address;
  package.identity.logo = options.logo;
  package.image_patches = options.image_patches;
  for (size_t i = 0; i < files.size(); ++i) {
    entries.emplace_back(files[i].name, files[i].date);
    RawRecord record;
    record.name_bytes = Utf8ToCp1252(files[i].name + std::string(kRecordSuffix));
    record.data = std::move((*compressed)[i]);
    package.records.push_back(std::move(record));
  }
  package.header_text = Utf8ToCp1252(
      EncodeHeaderText(options.system_name, options.previous_settings_name, options.directory,
                       options.write_stamp_line ? "1" : "0", entries));
  return WriteRawPackage(output_path, package);
}

}  // namespace actualiza
