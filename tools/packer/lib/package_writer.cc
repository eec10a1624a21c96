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
  Status text = CheckText("El nombre de archivo", name);
  if (!text.ok()) return text;
  const size_t length = PackageLength(name);
  if (length < 1 || length > kMaxFileNameLength) {
    return PackerError("El nombre de archivo \"" + name + "\" debe tener de 1 a 248 caracteres");
  }
  for (char c : name) {
    if (c == ',') return PackerError("El nombre de archivo \"" + name + "\" contiene \",\"");
    // The ledger holds one name a line; a line break inside a name would split it.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return PackerError("El nombre de archivo \"" + name + "\" contiene caracteres de control");
    }
  }
  // What is written must pass the installer's own rule for names, where the installer runs.
  const NameUnits units = windows_target ? NameUnits::kUtf16Units : NameUnits::kUtf8Bytes;
  const NameFault fault = CheckTargetName(name, units);
  if (fault != NameFault::kNone) return PackerError(DescribeNameFault(fault, name, units));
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
// and writes the publisher's block with them into volume 0, at `offset`, where `size` bytes were
// kept for it.
Status FillPublisherBlock(const std::vector<std::string>& volumes, uint64_t offset, uint64_t size,
                          std::vector<Sha256Digest>& digests) {
  PublisherBlock block;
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
  if (options.system_name.empty()) return PackerError("Falta el nombre del sistema");
  Status status = CheckText("El nombre del sistema", options.system_name);
  if (!status.ok()) return status;
  if (options.system_name.find(',') != std::string::npos) {
    return PackerError("El nombre del sistema no puede contener \",\"");
  }
  status = CheckText("El nombre de la versión anterior", options.previous_settings_name);
  if (!status.ok()) return status;
  status = CheckText("El directorio", options.directory);
  if (!status.ok()) return status;
  size_t field0 = PackageLength(options.system_name);
  if (!options.previous_settings_name.empty()) {
    field0 += 1 + PackageLength(options.previous_settings_name);
  }
  if (field0 > kMaxFieldLength) {
    return PackerError(
        "El nombre del sistema y el de la versión anterior pasan de 32766 "
        "caracteres");
  }
  if (PackageLength(options.directory) > kMaxFieldLength) {
    return PackerError("El directorio pasa de 32766 caracteres");
  }
  if (files.empty() || files.size() > static_cast<size_t>(kMaxFileCount)) {
    return PackerError("El paquete debe tener de 1 a 32766 archivos; tiene " +
                       std::to_string(files.size()));
  }
  if (options.level < 0 || options.level > 9) {
    return PackerError("El nivel de compresión debe estar entre 0 y 9");
  }
  if (options.threads < 0) return PackerError("El número de hilos no puede ser negativo");
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const PackageFile& file : files) {
    status = CheckFileName(file.name, options.windows_target);
    if (!status.ok()) return status;
    if (!(file.date > 0) || ToCivil(file.date).year > 9999) {
      return PackerError("La fecha de \"" + file.name + "\" no es válida");
    }
    names.push_back(file.name);
  }
  // Names the installer could not install side by side: the same name in another letter case,
  // another's temporary copy ("a.txt.BAK" beside "a.txt"), a file where another has a folder.
  if (std::optional<NameClash> clash = FindNameClash(names)) {
    return PackerError(DescribeNameClash(*clash, names));
  }
  return OkStatus();
}

Result<WrittenPackage> WriteRawPackage(const std::string& output_path, const RawPackage& package) {
  uint64_t image_size = package.program_bytes.size();
  if (!package.program_path.empty()) {
    if (SameFile(package.program_path, output_path)) {
      return PackerError("La salida no puede ser el propio programa");
    }
    Result<uint64_t> size = FileSize(package.program_path);
    if (!size.ok()) return size.error();
    image_size = *size;
  }
  uint64_t block_size = 0;
  uint64_t prefix = 0;
  auto set_prefix = [&](uint64_t block) -> Status {
    block_size = block;
    prefix = image_size + block_size + kHeaderBlockFixed + package.header_text.size();
    if (prefix + 1 > kInt32Max) {
      return PackerError("El programa y la cabecera pasan de 2.147.483.647 bytes");
    }
    return OkStatus();
  };
  if (Status status = set_prefix(0); !status.ok()) return status.error();

  std::vector<RecordShape> shapes;
  std::vector<uint64_t> data_sizes;
  for (const RawRecord& record : package.records) {
    uint64_t size = record.data.bytes.size();
    if (!record.data.path.empty()) {
      Result<uint64_t> file_size = FileSize(record.data.path);
      if (!file_size.ok()) return file_size.error();
      size = *file_size;
    }
    data_sizes.push_back(size);
    shapes.push_back(RecordShape{8 + record.name_bytes.size(), size});
  }
  OrderedPlan plan;
  auto make_plan = [&]() -> Status {
    if (package.keep_record_order) {
      Result<std::vector<VolumeCut>> cuts = PlanVolumes(prefix, shapes, package.volume_size);
      if (!cuts.ok()) return cuts.error();
      plan.order.resize(shapes.size());
      std::iota(plan.order.begin(), plan.order.end(), size_t{0});
      plan.cuts = *cuts;
      return OkStatus();
    }
    Result<OrderedPlan> chosen = ChooseRecordOrder(prefix, shapes, package.volume_size);
    if (!chosen.ok()) return chosen.error();
    plan = *chosen;
    return OkStatus();
  };
  if (Status status = make_plan(); !status.ok()) return status.error();
  // A package of continuation volumes carries the publisher's block with their digests, so that
  // a signature over volume 0 vouches for them too. The block takes room in volume 0, which may
  // move its end and add a volume, whose digest takes room again: the plan is made again until
  // the number of volumes it needs is the number the block was sized for. More room never makes
  // fewer volumes, so this ends.
  for (size_t sized_for = 0; package.publisher_block && plan.cuts.size() != sized_for;) {
    sized_for = plan.cuts.size();
    if (Status status = set_prefix(PublisherBlockSize(sized_for)); !status.ok()) {
      return status.error();
    }
    if (Status status = make_plan(); !status.ok()) return status.error();
  }

  WrittenPackage written;
  written.first_record_pos = static_cast<int32_t>(prefix + 1);
  const std::string base = VolumeBasePath(output_path);
  for (size_t v = 0; v <= plan.cuts.size(); ++v) {
    written.volume_paths.push_back(v == 0 ? output_path : ContinuationVolumePath(base, v));
  }
  for (size_t index : plan.order) {
    written.record_names.push_back(Cp1252ToUtf8(package.records[index].name_bytes));
  }

  // Volumes are written under temporary names in a scratch folder and take their own names only
  // once all are complete, so a failure leaves no half-written package behind.
  Result<std::string> scratch_path = MakeScratchDirectory(output_path);
  if (!scratch_path.ok()) return scratch_path.error();
  ScratchDirectory scratch(*scratch_path);
  std::vector<std::string> temporaries;

  std::unique_ptr<VolumeOutput> out;
  size_t volume = 0;
  auto open_volume = [&]() -> Status {
    temporaries.push_back(Utf8Text(Utf8Path(scratch.path()) / (std::to_string(volume) + ".part")));
    out = std::make_unique<VolumeOutput>(temporaries.back());
    if (!out->is_open()) return PackerError(temporaries.back() + ": no se puede crear");
    return OkStatus();
  };
  auto write = [&](std::string_view bytes) -> Status {
    if (!out->Write(bytes)) {
      return InterruptionRequested() ? Interrupted()
                                     : PackerError(out->path() + ": error al escribir");
    }
    return OkStatus();
  };
  auto finish_volume = [&]() -> Status {
    const TrailerOverride none;
    auto found = package.trailer_overrides.find(volume);
    const TrailerOverride& override_fields =
        found == package.trailer_overrides.end() ? none : found->second;
    const int32_t first_field = volume == 0 ? static_cast<int32_t>(image_size + block_size + 1)
                                            : static_cast<int32_t>(out->written() + kTrailerSize);
    Status status =
        write(EncodeTrailer(override_fields.first_field.value_or(first_field),
                            override_fields.stamp.value_or(package.stamp),
                            override_fields.signature.value_or(std::string(PackageSignature))));
    if (!status.ok()) return status;
    if (!out->Close()) return PackerError(out->path() + ": error al cerrar");
    return OkStatus();
  };
  auto write_data = [&](const RawRecord& record, uint64_t from, uint64_t to) -> Status {
    if (to <= from) return OkStatus();
    if (record.data.path.empty()) {
      return write(std::string_view(record.data.bytes).substr(from, to - from));
    }
    return CopyFileRange(record.data.path, from, to - from,
                         [&out](std::string_view bytes) { return out->Write(bytes); });
  };

  Status status = open_volume();
  if (!status.ok()) return status.error();
  if (!package.program_path.empty()) {
    status = CopyFileRange(package.program_path, 0, image_size,
                           [&out](std::string_view bytes) { return out->Write(bytes); });
  } else {
    status = write(package.program_bytes);
  }
  if (!status.ok()) return status.error();
  // The publisher's block is filled in once the volumes it vouches for are complete.
  status = write(std::string(block_size, '\0'));
  if (!status.ok()) return status.error();
  status =
      write(EncodeHeaderBlock(package.header_stamp.value_or(package.stamp), package.header_text));
  if (!status.ok()) return status.error();

  size_t next_cut = 0;
  for (size_t position = 0; position < plan.order.size(); ++position) {
    const RawRecord& record = package.records[plan.order[position]];
    const uint64_t data_size = data_sizes[plan.order[position]];
    status = write(EncodeRecordHeader(
        record.name_length_field.value_or(static_cast<int32_t>(record.name_bytes.size())),
        record.name_bytes, static_cast<int32_t>(data_size)));
    if (!status.ok()) return status.error();
    uint64_t offset = 0;
    while (next_cut < plan.cuts.size() && plan.cuts[next_cut].record == position) {
      status = write_data(record, offset, plan.cuts[next_cut].data_offset);
      if (!status.ok()) return status.error();
      offset = plan.cuts[next_cut].data_offset;
      status = finish_volume();
      if (!status.ok()) return status.error();
      ++volume;
      ++next_cut;
      status = open_volume();
      if (!status.ok()) return status.error();
    }
    status = write_data(record, offset, data_size);
    if (!status.ok()) return status.error();
  }
  status = finish_volume();
  if (!status.ok()) return status.error();

  if (!package.program_path.empty()) {
    std::error_code ignored;
    std::filesystem::permissions(
        Utf8Path(temporaries[0]),
        std::filesystem::status(Utf8Path(package.program_path), ignored).permissions(), ignored);
  }
  if (block_size > 0) {
    status = FillPublisherBlock(temporaries, image_size, block_size, written.volume_digests);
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

Result<WrittenPackage> WritePackage(const std::string& program_path, const std::string& output_path,
                                    const std::vector<PackageFile>& files,
                                    const PackageOptions& given_options) {
  PackageOptions options = given_options;
  if (HasExeExtension(program_path)) options.windows_target = true;
  Status status = ValidatePackage(options, files);
  if (!status.ok()) return status.error();
  for (const PackageFile& file : files) {
    if (SameFile(file.source_path, output_path)) {
      return PackerError("La salida no puede ser uno de los archivos del paquete");
    }
  }
  Result<std::string> scratch_path = MakeScratchDirectory(output_path);
  if (!scratch_path.ok()) return scratch_path.error();
  ScratchDirectory scratch(*scratch_path);

  // Which thread compresses a file changes nothing in its output. The largest files go first, so
  // that no thread is left compressing a large file alone at the end.
  std::vector<uint64_t> sizes(files.size(), 0);
  for (size_t i = 0; i < files.size(); ++i) {
    std::error_code unknown;  // reported when the file is opened
    const uint64_t size = std::filesystem::file_size(Utf8Path(files[i].source_path), unknown);
    if (!unknown) sizes[i] = size;
  }
  std::vector<size_t> largest_first(files.size());
  std::iota(largest_first.begin(), largest_first.end(), size_t{0});
  std::stable_sort(largest_first.begin(), largest_first.end(),
                   [&sizes](size_t a, size_t b) { return sizes[a] > sizes[b]; });

  std::vector<RecordData> compressed(files.size());
  std::vector<std::optional<Error>> errors(files.size());
  std::atomic<uint64_t> held_in_memory{0};
  std::atomic<size_t> next{0};
  std::mutex progress_lock;
  PackProgress progress;
  progress.files_total = files.size();
  for (uint64_t size : sizes) progress.bytes_total += size;
  auto report = [&](size_t files_done, uint64_t bytes_done) {
    if (!options.progress) return;
    std::lock_guard<std::mutex> hold(progress_lock);
    progress.files_done += files_done;
    progress.bytes_done += bytes_done;
    options.progress(progress);
  };
  auto work = [&]() {
    for (size_t taken = next++; taken < files.size(); taken = next++) {
      const size_t i = largest_first[taken];
      if (InterruptionRequested()) {
        errors[i] = Interrupted();
        continue;
      }
      std::ifstream in(Utf8Path(files[i].source_path), std::ios::binary);
      if (!in) {
        errors[i] = PackerError(files[i].source_path + ": no se puede abrir");
        continue;
      }
      CompressedOutput output(Utf8Text(Utf8Path(scratch.path()) / (std::to_string(i) + ".gz")),
                              held_in_memory);
      // Progress counts input bytes; the compressed output grows with them.
      uint64_t reported = 0;
      Status result = GzipStream(in, options.level, [&](std::string_view bytes) {
        if (!output.Add(bytes)) return false;
        const std::streamoff consumed = in.tellg();
        if (consumed > 0 && static_cast<uint64_t>(consumed) > reported + (1 << 20)) {
          report(0, static_cast<uint64_t>(consumed) - reported);
          reported = static_cast<uint64_t>(consumed);
        }
        return true;
      });
      if (result.ok()) result = output.Finish(compressed[i]);
      if (result.ok()) report(1, sizes[i] > reported ? sizes[i] - reported : 0);
      if (!result.ok() && InterruptionRequested()) result = Interrupted();
      if (!result.ok()) {
        errors[i] =
            Error{result.error().kind, files[i].source_path + ": " + result.error().description, 0};
      }
    }
  };
  size_t threads = options.threads > 0 ? static_cast<size_t>(options.threads)
                                       : std::max(1u, std::thread::hardware_concurrency());
  threads = std::min(threads, files.size());
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  if (InterruptionRequested()) return Interrupted();
  for (const std::optional<Error>& error : errors) {
    if (error) return *error;
  }

  std::vector<std::pair<std::string, DateTime>> entries;
  RawPackage package;
  package.program_path = program_path;
  package.stamp = options.stamp;
  package.volume_size = options.volume_size;
  package.keep_record_order = options.keep_record_order;
  for (size_t i = 0; i < files.size(); ++i) {
    entries.emplace_back(files[i].name, files[i].date);
    RawRecord record;
    record.name_bytes = Utf8ToCp1252(files[i].name + std::string(kRecordSuffix));
    record.data = std::move(compressed[i]);
    package.records.push_back(std::move(record));
  }
  package.header_text = Utf8ToCp1252(
      EncodeHeaderText(options.system_name, options.previous_settings_name, options.directory,
                       options.write_stamp_line ? "1" : "0", entries));
  return WriteRawPackage(output_path, package);
}

}  // namespace actualiza
