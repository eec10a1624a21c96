#include "fixture.h"

#include <bit>
#include <filesystem>
#include <system_error>

#include "file_util.h"
#include "platform/cp1252.h"
#include "platform/file_system.h"

namespace actualiza {

DateTime FixtureStamp() { return std::bit_cast<double>(uint64_t{0x40E64991ED524C9CULL}); }

DateTime FixtureFileDate() { return *MakeDateTime(2024, 10, 26, 11, 59); }

Result<Fixture> MakeFixture(const std::string& directory, const std::vector<FixtureFile>& files,
                            const FixtureOptions& options) {
  Fixture fixture;
  // Formed as the installer forms its ExeBasePath, so tests compare paths as texts.
  fixture.base_path = JoinPath(directory, options.base_name);
  fixture.program_path = fixture.base_path + ".exe";
  fixture.stamp = options.stamp;

  std::vector<std::pair<std::string, DateTime>> entries;
  for (const FixtureFile& file : files) entries.emplace_back(file.name, file.date);
  fixture.header_text = BuildHeaderText(options.system_name, options.previous_settings_name,
                                        options.directory, options.stamp_line_field, entries);
  if (options.file_count_field) {
    // Field 2 lies between the second and third separators of the text just built.
    const size_t first = fixture.header_text.find('|');
    const size_t second = fixture.header_text.find('|', first + 1);
    const size_t third = fixture.header_text.find('|', second + 1);
    fixture.header_text.replace(second + 1, third - second - 1, *options.file_count_field);
  }
  if (options.header_text) fixture.header_text = *options.header_text;

  RawPackage package;
  package.program_bytes = options.program_image;
  package.header_text = Utf8ToCp1252(fixture.header_text);
  package.stamp = options.stamp;
  package.header_stamp = options.header_stamp;
  package.volume_size = options.volume_size;
  package.keep_record_order = true;
  package.trailer_overrides = options.continuation_trailers;
  package.trailer_overrides.erase(0);
  if (options.signature != PackageSignature)
    package.trailer_overrides[0].signature = options.signature;

  const size_t written = std::min(files.size(), options.records_written.value_or(files.size()));
  for (size_t i = 0; i < written; ++i) {
    const FixtureFile& file = files[i];
    RawRecord record;
    record.name_bytes =
        file.record_name.value_or(Utf8ToCp1252(file.name + std::string(kRecordSuffix)));
    record.name_length_field = file.name_length;
    if (file.raw_data) {
      record.data.bytes = *file.raw_data;
    } else {
      Result<std::string> member = GzipBytes(file.content, options.level);
      if (!member.ok()) return member.error();
      record.data.bytes = std::move(*member);
    }
    fixture.record_data.push_back(record.data.bytes);
    package.records.push_back(std::move(record));
  }

  Result<WrittenPackage> result = WriteRawPackage(fixture.program_path, package);
  if (!result.ok()) return result.error();
  fixture.volume_paths = result->volume_paths;
  fixture.first_record_pos = result->first_record_pos;

  if (options.truncate) {
    const auto [volume, bytes] = *options.truncate;
    if (volume >= fixture.volume_paths.size()) {
      return PackerError("no hay volumen " + std::to_string(volume) + " que recortar");
    }
    const std::filesystem::path path = Utf8Path(fixture.volume_paths[volume]);
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(path, error);
    if (!error) std::filesystem::resize_file(path, bytes < size ? size - bytes : 0, error);
    if (error) return PackerError(fixture.volume_paths[volume] + ": " + error.message());
  }
  return fixture;
}

}  // namespace actualiza
