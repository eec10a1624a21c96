#include "program_resources.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "file_util.h"
#include "package/little_endian.h"

namespace actualiza {
namespace {

constexpr uint32_t kIconType = 3;
constexpr uint32_t kIconGroupType = 14;
constexpr uint32_t kVersionType = 16;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kMaxSections = 96;
// A resource tree of more entries than this is not one the writer keeps.
constexpr size_t kMaxResourceEntries = 4096;

Error Refused(const std::string& why) { return PackerError("el programa de Windows " + why); }

// Reads little-endian numbers from `data`, each within its bounds; `ok` turns false for good at
// the first read past the end, and the reads after it give 0.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  uint32_t U(uint64_t at, int bytes) {
    if (at > data_.size() || data_.size() - at < static_cast<uint64_t>(bytes)) {
      ok = false;
      return 0;
    }
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
      value = (value << 8) | static_cast<uint8_t>(data_[static_cast<size_t>(at) + i]);
    }
    return value;
  }
  uint32_t U16(uint64_t at) { return U(at, 2); }
  uint32_t U32(uint64_t at) { return U(at, 4); }
  bool ok = true;

 private:
  std::string_view data_;
};

uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}
bool PowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

struct Section {
  uint32_t va = 0;
  uint32_t virtual_size = 0;
  uint32_t raw_size = 0;
  uint32_t raw_at = 0;
};

// The parts of a PE32+ program that the writer reads and changes.
struct PeLayout {
  uint64_t coff_at = 0;
  uint64_t optional_at = 0;
  uint64_t directories_at = 0;
  uint64_t table_end = 0;
  uint32_t file_alignment = 0;
  uint32_t section_alignment = 0;
  uint32_t headers_size = 0;
  std::vector<Section> sections{};
};

// `to_write`: the program is to be changed, which its signature would not survive.
Result<PeLayout> ReadLayout(std::string_view image, bool to_write) {
  Reader r(image);
  PeLayout pe;
  if (image.substr(0, 2) != "MZ") return Refused("no empieza por \"MZ\"");
  const uint32_t pe_at = r.U32(0x3C);
  if (!r.ok || image.size() < 4 || pe_at > image.size() - 4 ||
      image.substr(pe_at, 4) != std::string_view("PE\0\0", 4)) {
    return Refused("no tiene la firma PE");
  }
  pe.coff_at = pe_at + 4;
  const uint32_t count = r.U16(pe.coff_at + 2);
  const uint32_t optional_size = r.U16(pe.coff_at + 16);
  pe.optional_at = pe.coff_at + 20;
  if (r.U16(pe.optional_at) != 0x20B) return Refused("no es un programa de 64 bits (PE32+)");
  pe.section_alignment = r.U32(pe.optional_at + 32);
  pe.file_alignment = r.U32(pe.optional_at + 36);
  pe.headers_size = r.U32(pe.optional_at + 60);
  const uint32_t directory_count = r.U32(pe.optional_at + 108);
  pe.directories_at = pe.optional_at + 112;
  if (!r.ok || count > kMaxSections || directory_count < 5 || directory_count > 16 ||
      112 + 8 * uint64_t{directory_count} > optional_size || !PowerOfTwo(pe.file_alignment) ||
      !PowerOfTwo(pe.section_alignment) || pe.file_alignment < 512 ||
      pe.section_alignment < pe.file_alignment || pe.headers_size > image.size()) {
    return Refused("tiene cabeceras que no son las de un programa PE32+ válido");
  }
  if (to_write &&
      (r.U32(pe.directories_at + 4 * 8) != 0 || r.U32(pe.directories_at + 4 * 8 + 4) != 0)) {
    return Refused("está firmado: póngale los recursos antes de firmar");
  }
  const uint64_t table_at = pe.optional_at + optional_size;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = table_at + i * kSectionHeaderSize;
    Section s{r.U32(at + 12), r.U32(at + 8), r.U32(at + 16), r.U32(at + 20)};
    if (s.raw_size > 0 && (s.raw_at > image.size() || s.raw_size > image.size() - s.raw_at)) {
      return Refused("tiene una sección que pasa del final del archivo");
    }
    pe.sections.push_back(s);
  }
  pe.table_end = table_at + count * kSectionHeaderSize;
  if (!r.ok || pe.table_end > pe.headers_size) {
    return Refused("tiene una tabla de secciones que no cabe en sus cabeceras");
  }
  return pe;
}

// The file bytes of the `size` bytes at `rva`, when they lie within one section's file data.
std::optional<std::string_view> AtRva(std::string_view image, const PeLayout& pe, uint32_t rva,
                                      uint32_t size) {
  for (const Section& s : pe.sections) {
    if (rva >= s.va && rva - s.va < s.raw_size && size <= s.raw_size - (rva - s.va)) {
      return image.substr(s.raw_at + (rva - s.va), size);
    }
  }
  return std::nullopt;
}

// A resource: its type, name and language numbers, and its data.
using ResourceKey = std::tuple<uint32_t, uint32_t, uint32_t>;
struct ResourceData {
  std::string bytes{};
  uint32_t code_page = 0;
};
using Resources = std::map<ResourceKey, ResourceData>;

// The program's resources, read from the tree its resource data directory names. Only numbered
// entries are taken; a tree with named entries or of more than three levels is refused.
Result<Resources> ReadResources(std::string_view image, const PeLayout& pe) {
  Reader r(image);
  Resources found;
  const uint32_t root_rva = r.U32(pe.directories_at + 2 * 8);
  const uint32_t tree_size = r.U32(pe.directories_at + 2 * 8 + 4);
  if (root_rva == 0 || tree_size == 0) return found;
  const std::optional<std::string_view> tree = AtRva(image, pe, root_rva, tree_size);
  if (!tree) return Refused("tiene una sección de recursos fuera del archivo");
  Reader t(*tree);
  size_t visited = 0;
  // Entries of the directory at `at`: (id, offset of what it names, whether that is a directory).
  auto entries = [&](uint32_t at, std::vector<std::tuple<uint32_t, uint32_t, bool>>& out) {
    const uint32_t named = t.U16(at + 12);
    const uint32_t ids = t.U16(at + 14);
    visited += ids;
    if (named != 0 || visited > kMaxResourceEntries) return false;
    for (uint32_t i = 0; i < ids; ++i) {
      const uint32_t offset = t.U32(at + 16 + 8 * i + 4);
      out.emplace_back(t.U32(at + 16 + 8 * i), offset & 0x7FFFFFFF, (offset >> 31) != 0);
    }
    return t.ok;
  };
  std::vector<std::tuple<uint32_t, uint32_t, bool>> types;
  if (!entries(0, types)) return Refused("tiene recursos con nombre o dañados");
  for (const auto& [type, type_at, type_dir] : types) {
    std::vector<std::tuple<uint32_t, uint32_t, bool>> names;
    if (!type_dir || !entries(type_at, names)) return Refused("tiene recursos dañados");
    for (const auto& [name, name_at, name_dir] : names) {
      std::vector<std::tuple<uint32_t, uint32_t, bool>> languages;
      if (!name_dir || !entries(name_at, languages)) return Refused("tiene recursos dañados");
      for (const auto& [language, data_at, data_dir] : languages) {
        const uint32_t rva = t.U32(data_at);
        const uint32_t size = t.U32(data_at + 4);
        const std::optional<std::string_view> data = AtRva(image, pe, rva, size);
        if (data_dir || !t.ok || !data) return Refused("tiene un recurso fuera del archivo");
        found[{type, name, language}] = ResourceData{std::string(*data), t.U32(data_at + 8)};
      }
    }
  }
  return found;
}

// The resource section's bytes for `resources`, placed at `va`: the directories of the three
// levels, then the data entries, then the data, each datum aligned to 8 bytes.
std::string WriteResources(const Resources& resources, uint32_t va) {
  std::map<uint32_t, std::map<uint32_t, std::vector<uint32_t>>> tree;
  for (const auto& [key, data] : resources) {
    tree[std::get<0>(key)][std::get<1>(key)].push_back(std::get<2>(key));
  }
  auto directory_size = [](size_t entries) { return 16 + 8 * entries; };
  size_t size = directory_size(tree.size());
  for (const auto& [type, names] : tree) {
    size += directory_size(names.size());
    for (const auto& [name, languages] : names) size += directory_size(languages.size());
  }
  const size_t entries_at = size;
  size_t data_at = AlignUp(entries_at + 16 * resources.size(), 8);
  std::string out(data_at, '\0');
  size_t next_directory = directory_size(tree.size());
  size_t next_entry = entries_at;
  auto header = [&out](size_t at, size_t count) {
    WriteLittle(out, at + 14, static_cast<uint32_t>(count), 2);
  };
  header(0, tree.size());
  size_t type_index = 0;
  for (const auto& [type, names] : tree) {
    const size_t type_at = next_directory;
    next_directory += directory_size(names.size());
    WriteLittle(out, 16 + 8 * type_index, type, 4);
    WriteLittle(out, 16 + 8 * type_index + 4, 0x80000000u | static_cast<uint32_t>(type_at), 4);
    header(type_at, names.size());
    size_t name_index = 0;
    for (const auto& [name, languages] : names) {
      const size_t name_at = next_directory;
      next_directory += directory_size(languages.size());
      WriteLittle(out, type_at + 16 + 8 * name_index, name, 4);
      WriteLittle(out, type_at + 16 + 8 * name_index + 4,
                  0x80000000u | static_cast<uint32_t>(name_at), 4);
      header(name_at, languages.size());
      for (size_t l = 0; l < languages.size(); ++l) {
        const ResourceData& data = resources.at({type, name, languages[l]});
        WriteLittle(out, name_at + 16 + 8 * l, languages[l], 4);
        WriteLittle(out, name_at + 16 + 8 * l + 4, static_cast<uint32_t>(next_entry), 4);
        WriteLittle(out, next_entry, static_cast<uint32_t>(va + out.size()), 4);
        WriteLittle(out, next_entry + 4, static_cast<uint32_t>(data.bytes.size()), 4);
        WriteLittle(out, next_entry + 8, data.code_page, 4);
        next_entry += 16;
        out += data.bytes;
        out.resize(AlignUp(out.size(), 8), '\0');
      }
      ++name_index;
    }
    ++type_index;
  }
  return out;
}

// UTF-8 to UTF-16 little-endian bytes; nothing for text that is not UTF-8.
std::optional<std::string> Utf16(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<uint8_t>(text[i]);
    const int more = c < 0x80         ? 0
                     : (c >> 5) == 6  ? 1
                     : (c >> 4) == 14 ? 2
                     : (c >> 3) == 30 ? 3
                                      : -1;
    if (more < 0 || i + more >= text.size() + (more == 0 ? 1 : 0)) return std::nullopt;
    uint32_t code = more == 0 ? c : c & (0x3F >> more);
    for (int k = 1; k <= more; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next >> 6) != 2) return std::nullopt;
      code = (code << 6) | (next & 0x3F);
    }
    i += static_cast<size_t>(more) + 1;
    if (code >= 0x10000) {
      code -= 0x10000;
      AppendLittle(out, 0xD800 + (code >> 10), 2);
      AppendLittle(out, 0xDC00 + (code & 0x3FF), 2);
    } else {
      AppendLittle(out, code, 2);
    }
  }
  return out;
}

// One node of the version information: length, value length, type, key, padding, value,
// padding, children. `value_length` counts bytes, or characters for a text value.
std::string VersionNode(std::string_view key, uint32_t type, const std::string& value,
                        uint32_t value_length, const std::string& children = "") {
  std::string node(6, '\0');
  WriteLittle(node, 2, value_length, 2);
  WriteLittle(node, 4, type, 2);
  node += *Utf16(key) + std::string(2, '\0');
  node.resize(AlignUp(node.size(), 4), '\0');
  node += value;
  if (!children.empty()) {
    node.resize(AlignUp(node.size(), 4), '\0');
    node += children;
  }
  WriteLittle(node, 0, static_cast<uint32_t>(node.size()), 2);
  return node;
}

std::string Padded(std::string node) {
  node.resize(AlignUp(node.size(), 4), '\0');
  return node;
}

std::string VersionText(const std::array<uint16_t, 4>& v) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
         std::to_string(v[3]);
}

std::string VersionInformation(const VersionDetails& details) {
  std::string fixed;
  AppendLittle(fixed, 0xFEEF04BD, 4);
  AppendLittle(fixed, 0x00010000, 4);
  const auto& v = details.version;
  for (int twice = 0; twice < 2; ++twice) {  // the file's version, then the product's
    AppendLittle(fixed, (uint32_t{v[0]} << 16) | v[1], 4);
    AppendLittle(fixed, (uint32_t{v[2]} << 16) | v[3], 4);
  }
  AppendLittle(fixed, 0x3F, 4);        // flags mask
  AppendLittle(fixed, 0, 4);           // flags
  AppendLittle(fixed, 0x00040004, 4);  // for Windows NT, 32 and 64 bits
  AppendLittle(fixed, 1, 4);           // an application
  AppendLittle(fixed, 0, 4);
  AppendLittle(fixed, 0, 8);
  std::string strings;
  const std::string version = details.has_version ? VersionText(v) : "";
  for (const auto& [key, text] :
       {std::pair<std::string_view, const std::string*>{"CompanyName", &details.company},
        {"FileDescription", &details.description},
        {"FileVersion", &version},
        {"LegalCopyright", &details.copyright},
        {"ProductName", &details.product},
        {"ProductVersion", &version}}) {
    if (text->empty()) continue;
    const std::string value = *Utf16(*text) + std::string(2, '\0');
    strings += Padded(VersionNode(key, 1, value, static_cast<uint32_t>(value.size() / 2)));
  }
  // Language neutral, Unicode.
  const std::string table = VersionNode("000004b0", 1, "", 0, strings);
  const std::string string_info = VersionNode("StringFileInfo", 1, "", 0, Padded(table));
  std::string translation;
  AppendLittle(translation, 0x04B00000, 4);
  const std::string var = VersionNode("Translation", 0, translation, 4);
  const std::string var_info = VersionNode("VarFileInfo", 1, "", 0, Padded(var));
  return VersionNode("VS_VERSION_INFO", 0, fixed, static_cast<uint32_t>(fixed.size()),
                     Padded(string_info) + Padded(var_info));
}

Status CheckText(const char* what, const std::string& text) {
  const std::optional<std::string> wide = Utf16(text);
  if (!wide) return PackerError(std::string(what) + " no es texto UTF-8");
  if (wide->size() / 2 > kMaxVersionText) {
    return PackerError(std::string(what) + " pasa de " + std::to_string(kMaxVersionText) +
                       " caracteres");
  }
  for (char c : text) {
    if (static_cast<uint8_t>(c) < 0x20) {
      return PackerError(std::string(what) + " tiene caracteres de control");
    }
  }
  return OkStatus();
}

// UTF-16 little-endian text to UTF-8, up to the first zero character.
std::string Utf8(std::string_view wide) {
  std::string out;
  for (size_t i = 0; i + 1 < wide.size(); i += 2) {
    uint32_t c = static_cast<uint8_t>(wide[i]) | (static_cast<uint8_t>(wide[i + 1]) << 8);
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < wide.size()) {
      const uint32_t low =
          static_cast<uint8_t>(wide[i + 2]) | (static_cast<uint8_t>(wide[i + 3]) << 8);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The children of the version node `node`: each node's key and bytes, within its parent. A node
// whose length runs past its parent ends the list.
std::vector<std::pair<std::string, std::string_view>> VersionChildren(std::string_view node,
                                                                      bool with_value) {
  std::vector<std::pair<std::string, std::string_view>> children;
  Reader r(node);
  const uint32_t length = std::min<uint32_t>(r.U16(0), static_cast<uint32_t>(node.size()));
  const uint32_t value_length = r.U16(2);
  const std::string key = Utf8(node.substr(std::min<size_t>(6, node.size())));
  uint64_t at = AlignUp(6 + 2 * (Utf16(key)->size() / 2 + 1), 4);
  if (with_value) at = AlignUp(at + value_length, 4);
  for (size_t count = 0; r.ok && at + 6 <= length && count < 64; ++count) {
    const uint32_t child_length = r.U16(at);
    if (child_length < 6 || at + child_length > length) break;
    const std::string_view child = node.substr(at, child_length);
    children.emplace_back(Utf8(child.substr(6)), child);
    at = AlignUp(at + child_length, 4);
  }
  return children;
}

// The icon file and the texts, checked before the program is read.
Status CheckBranding(const ProgramBranding& branding) {
  if (!branding.icon.empty()) {
    const std::string problem = CheckIconFile(branding.icon);
    if (!problem.empty()) return PackerError(problem);
  }
  if (!branding.version) return OkStatus();
  const VersionDetails& d = *branding.version;
  for (const auto& [what, text] :
       {std::pair<const char*, const std::string*>{"el producto", &d.product},
        {"la empresa", &d.company},
        {"la descripción", &d.description},
        {"el copyright", &d.copyright}}) {
    Status status = CheckText(what, *text);
    if (!status.ok()) return status;
  }
  return OkStatus();
}

// The pictures of a checked icon file as icons 1, 2... and the group that lists them as 1.
void AddIcon(Resources& resources, const std::string& icon) {
  Reader r(icon);
  const uint32_t count = r.U16(4);
  std::string group;
  AppendLittle(group, 0, 2);
  AppendLittle(group, 1, 2);
  AppendLittle(group, count, 2);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = 6 + 16 * i;
    group += icon.substr(at, 12);  // size, colours, planes, bits, bytes
    AppendLittle(group, i + 1, 2);
    resources[{kIconType, i + 1, 0}] = ResourceData{icon.substr(r.U32(at + 12), r.U32(at + 8)), 0};
  }
  resources[{kIconGroupType, 1, 0}] = ResourceData{group, 0};
}

}  // namespace

Result<std::vector<std::string>> DescribeProgramResources(std::string_view image) {
  Result<PeLayout> read = ReadLayout(image, false);
  if (!read.ok()) return read.error();
  Result<Resources> resources = ReadResources(image, *read);
  if (!resources.ok()) return resources.error();
  std::vector<std::string> lines;
  for (const auto& [key, data] : *resources) {
    if (std::get<0>(key) == kIconGroupType) {
      Reader r(data.bytes);
      const uint32_t count = std::min<uint32_t>(r.U16(4), kMaxIconPictures);
      std::string sizes;
      for (uint32_t i = 0; i < count && r.ok; ++i) {
        const uint32_t w = r.U(6 + 14 * i, 1);
        const uint32_t h = r.U(6 + 14 * i + 1, 1);
        sizes += (i > 0 ? ", " : "") + std::to_string(w == 0 ? 256 : w) + " x " +
                 std::to_string(h == 0 ? 256 : h);
      }
      lines.push_back("icono " + std::to_string(std::get<1>(key)) + ": " + std::to_string(count) +
                      " imagen(es) (" + sizes + ")");
    }
    if (std::get<0>(key) != kVersionType) continue;
    for (const auto& [name, info] : VersionChildren(data.bytes, true)) {
      if (name != "StringFileInfo") continue;
      for (const auto& [language, table] : VersionChildren(info, false)) {
        for (const auto& [text_key, text] : VersionChildren(table, false)) {
          Reader r(text);
          const uint64_t value_at = AlignUp(6 + 2 * (Utf16(text_key)->size() / 2 + 1), 4);
          if (value_at < text.size()) {
            lines.push_back(text_key + ": \"" + Utf8(text.substr(value_at)) + "\"");
          }
        }
      }
    }
  }
  return lines;
}

std::optional<std::array<uint16_t, 4>> ParseVersionNumber(std::string_view text) {
  std::array<uint16_t, 4> numbers{};
  size_t count = 0;
  while (count < 4) {
    size_t digits = 0;
    uint32_t value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 5) {
      value = value * 10 + static_cast<uint32_t>(text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || value > 65535) return std::nullopt;
    numbers[count++] = static_cast<uint16_t>(value);
    text.remove_prefix(digits);
    if (text.empty()) break;
    if (text.front() != '.') return std::nullopt;
    text.remove_prefix(1);
  }
  if (!text.empty() || count < 2) return std::nullopt;
  return numbers;
}

std::string CheckIconFile(std::string_view icon) {
  Reader r(icon);
  if (icon.size() > kMaxIconFile) {
    return "el icono pasa de " + std::to_string(kMaxIconFile) + " bytes";
  }
  const uint32_t count = r.U16(4);
  if (!r.ok || r.U16(0) != 0 || r.U16(2) != 1 || count < 1 || count > kMaxIconPictures) {
    return "no es un archivo de icono (.ico) de 1 a " + std::to_string(kMaxIconPictures) +
           " imágenes";
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t size = r.U32(6 + 16 * i + 8);
    const uint32_t at = r.U32(6 + 16 * i + 12);
    if (!r.ok || size == 0 || at > icon.size() || size > icon.size() - at) {
      return "la imagen " + std::to_string(i + 1) + " del icono pasa del final del archivo";
    }
  }
  return {};
}

Result<std::string> BrandProgram(std::string image, const ProgramBranding& branding) {
  Status valid = CheckBranding(branding);
  if (!valid.ok()) return valid.error();
  Result<PeLayout> read = ReadLayout(image, true);
  if (!read.ok()) return read.error();
  const PeLayout& pe = *read;
  Result<Resources> kept = ReadResources(image, pe);
  if (!kept.ok()) return kept.error();
  Resources resources = std::move(*kept);
  if (pe.table_end + kSectionHeaderSize > pe.headers_size) {
    return Refused("no tiene sitio en sus cabeceras para otra sección");
  }
  for (const Section& s : pe.sections) {
    if (s.raw_size > 0 && s.raw_at < pe.table_end + kSectionHeaderSize) {
      return Refused("no tiene sitio en sus cabeceras para otra sección");
    }
  }
  auto drop = [&resources](uint32_t type) {
    std::erase_if(resources,
                  [type](const auto& entry) { return std::get<0>(entry.first) == type; });
  };
  if (!branding.icon.empty()) {
    drop(kIconType);
    drop(kIconGroupType);
    AddIcon(resources, branding.icon);
  }
  if (branding.version) {
    drop(kVersionType);
    resources[{kVersionType, 1, 0}] = ResourceData{VersionInformation(*branding.version), 0};
  }

  uint64_t image_end = 0;
  for (const Section& s : pe.sections) {
    image_end =
        std::max<uint64_t>(image_end, uint64_t{s.va} + std::max(s.virtual_size, s.raw_size));
  }
  const uint64_t va = AlignUp(image_end, pe.section_alignment);
  const std::string section = WriteResources(resources, static_cast<uint32_t>(va));
  const uint64_t raw_at = AlignUp(image.size(), pe.file_alignment);
  const uint64_t raw_size = AlignUp(section.size(), pe.file_alignment);
  if (va + section.size() > 0x7FFFFFFF || raw_at + raw_size > 0x7FFFFFFF) {
    return Refused("quedaría demasiado grande");
  }
  std::string header(kSectionHeaderSize, '\0');
  header.replace(0, 6, ".rsrc2");
  WriteLittle(header, 8, static_cast<uint32_t>(section.size()), 4);
  WriteLittle(header, 12, static_cast<uint32_t>(va), 4);
  WriteLittle(header, 16, static_cast<uint32_t>(raw_size), 4);
  WriteLittle(header, 20, static_cast<uint32_t>(raw_at), 4);
  WriteLittle(header, 36, 0x40000040, 4);  // initialised data, readable
  image.replace(pe.table_end, kSectionHeaderSize, header);
  WriteLittle(image, pe.coff_at + 2, static_cast<uint32_t>(pe.sections.size() + 1), 2);
  Reader r(image);
  WriteLittle(image, pe.optional_at + 8,
              r.U32(pe.optional_at + 8) + static_cast<uint32_t>(raw_size), 4);
  WriteLittle(image, pe.optional_at + 56,
              static_cast<uint32_t>(AlignUp(va + section.size(), pe.section_alignment)), 4);
  WriteLittle(image, pe.directories_at + 2 * 8, static_cast<uint32_t>(va), 4);
  WriteLittle(image, pe.directories_at + 2 * 8 + 4, static_cast<uint32_t>(section.size()), 4);
  image.resize(raw_at, '\0');
  image += section;
  image.resize(raw_at + raw_size, '\0');
  return image;
}

}  // namespace actualiza
