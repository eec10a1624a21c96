#include "fixture.h"

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "file_util.h"
#include "package/little_endian.h"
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
  fixture.header_text = EncodeHeaderText(options.system_name, options.previous_settings_name,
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
  package.publisher_block = options.publisher_block;
  package.identity.web_address = options.web_address;
  package.identity.logo = options.logo;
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

namespace {

constexpr size_t kPeOffset = 0x80;
constexpr size_t kOptionalHeader = kPeOffset + 24;

// Where the certificate entry lies in an image made by MinimalWindowsImage.
Result<size_t> CertificateEntryOffset(const std::string& headers) {
  if (headers.size() < kOptionalHeader + 2) return PackerError("no es un programa de Windows");
  const uint64_t magic = ReadLittle(headers, kOptionalHeader, 2);
  return kOptionalHeader + (magic == 0x20B ? 112 : 96) + 4 * 8;
}

}  // namespace

std::string MinimalWindowsImage(size_t size, bool wide) {
  const size_t optional_size = wide ? 240 : 224;
  std::string image(std::max(size, kOptionalHeader + optional_size), '\x90');
  std::fill(image.begin(),
            image.begin() + static_cast<std::ptrdiff_t>(kOptionalHeader + optional_size), '\0');
  image[0] = 'M';
  image[1] = 'Z';
  WriteLittle(image, 0x3C, kPeOffset, 4);
  image.replace(kPeOffset, 4, std::string("PE\0\0", 4));
  WriteLittle(image, kPeOffset + 4, wide ? 0x8664 : 0x14C, 2);  // machine
  WriteLittle(image, kPeOffset + 6, 1, 2);                      // one section
  WriteLittle(image, kPeOffset + 20, optional_size, 2);
  WriteLittle(image, kOptionalHeader, wide ? 0x20B : 0x10B, 2);
  WriteLittle(image, kOptionalHeader + (wide ? 108 : 92), 16, 4);  // data directories
  return image;
}

Status SetCertificateEntry(const std::string& path, uint32_t offset, uint32_t size) {
  std::fstream file(Utf8Path(path), std::ios::binary | std::ios::in | std::ios::out);
  std::string headers(kOptionalHeader + 2, '\0');
  if (!file.read(headers.data(), static_cast<std::streamsize>(headers.size()))) {
    return PackerError(path + ": no se puede leer");
  }
  Result<size_t> entry = CertificateEntryOffset(headers);
  if (!entry.ok()) return entry.error();
  std::string fields(8, '\0');
  WriteLittle(fields, 0, offset, 4);
  WriteLittle(fields, 4, size, 4);
  file.seekp(static_cast<std::streamoff>(*entry));
  if (!file.write(fields.data(), 8)) return PackerError(path + ": error al escribir");
  return OkStatus();
}

Result<uint64_t> AppendTestSignature(const std::string& path, const std::string& certificate) {
  Result<uint64_t> length = FileSize(path);
  if (!length.ok()) return length.error();
  const uint64_t offset = (*length + 7) / 8 * 8;
  std::string table(8, '\0');
  WriteLittle(table, 0, 8 + certificate.size(), 4);
  WriteLittle(table, 4, 0x0200, 2);  // revision 2
  WriteLittle(table, 6, 0x0002, 2);  // signed data
  table += certificate;
  table.resize((table.size() + 7) / 8 * 8, '\0');
  {
    std::ofstream out(Utf8Path(path), std::ios::binary | std::ios::app);
    out << std::string(offset - *length, '\0') << table;
    if (!out.flush()) return PackerError(path + ": error al escribir");
  }
  Status status =
      SetCertificateEntry(path, static_cast<uint32_t>(offset), static_cast<uint32_t>(table.size()));
  if (!status.ok()) return status.error();
  return offset;
}

}  // namespace actualiza
