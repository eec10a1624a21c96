#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "fixture.h"
#include "fuzz_entries.h"
#include "gzip_member.h"
#include "package/package_format.h"

namespace actualiza::fuzz {
namespace {

// A directory for the packaging library's files, removed when the object goes.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "semillas-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string Noise(size_t length, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(length, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

FixtureFile File(std::string name, std::string content) {
  FixtureFile file;
  file.name = std::move(name);
  file.content = std::move(content);
  return file;
}

Fixture Make(const std::string& directory, const std::vector<FixtureFile>& files,
             const FixtureOptions& options = {}) {
  std::filesystem::create_directories(directory);
  Result<Fixture> made = MakeFixture(directory, files, options);
  if (!made.ok()) throw std::runtime_error(made.error().description);
  return *made;
}

std::vector<std::string> StartupSeeds() {
  ScratchDirectory scratch;
  std::vector<std::string> seeds;
  const std::vector<FixtureFile> files = {File("a.txt", "hola"), File("b.dll", "adiós"),
                                          File("Índice.cfg", "x=1")};
  seeds.push_back(Slurp(Make(scratch.path() + "/plain", files).program_path));
  FixtureOptions previous;
  previous.previous_settings_name = " Anterior ";
  previous.stamp_line_field = "01";
  seeds.push_back(Slurp(Make(scratch.path() + "/previous", files, previous).program_path));
  FixtureOptions odd_count;
  odd_count.file_count_field = "32766";
  seeds.push_back(Slurp(Make(scratch.path() + "/count", files, odd_count).program_path));
  FixtureOptions other_stamp;
  other_stamp.header_stamp = 1.0;
  seeds.push_back(Slurp(Make(scratch.path() + "/stamp", files, other_stamp).program_path));
  // Volume 0 of a package of several volumes, with the publisher's block before its header.
  FixtureOptions volumes;
  volumes.volume_size = 2600;
  seeds.push_back(Slurp(Make(scratch.path() + "/volumes",
                             {File("a.txt", Noise(3000, 4)), File("b.dll", "adiós")}, volumes)
                            .program_path));
  // Volume 0 of one volume whose publisher's block gives a web address and a logo.
  FixtureOptions identity;
  identity.web_address = "https://www.ejemplo.es/soporte";
  identity.logo = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x40\0\0\0\x36", 24) +
                  std::string("\x08\x06\0\0\0", 5) + Noise(40, 5);
  seeds.push_back(Slurp(Make(scratch.path() + "/identity", files, identity).program_path));
  return seeds;
}

std::vector<std::string> PackageStreamSeeds() {
  ScratchDirectory scratch;
  std::vector<std::string> seeds;
  FixtureOptions options;
  options.volume_size = 2600;
  const Fixture several = Make(scratch.path() + "/several",
                               {File("a.txt", Noise(3000, 1)), File("b.dll", Noise(2500, 2)),
                                File("c.cfg", "config"), File("d.dat", Noise(1800, 3))},
                               options);
  std::vector<std::string> whole;
  std::vector<std::string> bodies;
  for (const std::string& path : several.volume_paths) {
    whole.push_back(Slurp(path));
    bodies.push_back(whole.back().substr(0, whole.back().size() - kTrailerSize));
  }
  seeds.push_back(PackageStreamInput(whole, several.first_record_pos, 0xFFFFFFFF, false));
  seeds.push_back(PackageStreamInput(whole, several.first_record_pos, 0x5, false));
  seeds.push_back(PackageStreamInput(bodies, several.first_record_pos, 0xA, true));
  // Vouched for by the publisher's digests: as they are, and with volume 2's wrong.
  seeds.push_back(PackageStreamInput(whole, several.first_record_pos, 0xFFFFFFFF, false, 2));
  seeds.push_back(PackageStreamInput(whole, several.first_record_pos, 0x6, false, 2 | 4 | 8));
  const Fixture single = Make(scratch.path() + "/single", {File("x.txt", "equis"), File("y", "")});
  seeds.push_back(
      PackageStreamInput({Slurp(single.volume_paths[0])}, single.first_record_pos, 1, false));
  return seeds;
}

std::vector<std::string> LedgerSeeds() {
  return {
      "",
      "45644.5602199074\r\n[a.txt],26/10/2024 11:59\r\n[B.DLL],01/01/2020 10:00\r\n",
      "sello\r\n[viejo.ini],01/01/2020 10:00\r\n[otro.txt],02/02/2021 11:11\r\n[A.TXT],x\r\n",
      "sello\r\nsin corchete\r\n\r\n[],01/01/2020\r\n[c.cfg],31/02/2024 25:61\r\n[d]e],1/1/1\r\n",
      "sello\n[a.txt],26/10/2024 11:59\n[\xc9xito.txt],26/10/2024 11:59\r",
  };
}

std::vector<std::string> GunzipSeeds() {
  std::vector<std::string> seeds;
  for (const std::string& content :
       {std::string(), std::string("hola"), Noise(5000, 4), std::string(70000, 'z')}) {
    Result<std::string> member = GzipBytes(content);
    if (!member.ok()) throw std::runtime_error(member.error().description);
    seeds.push_back(*member);
  }
  seeds.push_back(seeds[1].substr(0, seeds[1].size() - 3));
  // Members cut in pieces of 1 KiB, as the packer cuts large ones, with their index.
  for (const std::string& content : {Noise(3000, 5), std::string(9000, 'q') + Noise(900, 6)}) {
    Result<std::string> member = GzipBytes(content, kDefaultLevel, PieceOptions{1, 1024});
    if (!member.ok()) throw std::runtime_error(member.error().description);
    seeds.push_back(*member);
  }
  return seeds;
}

std::vector<std::string> ManifestSeeds() {
  return {
      "",
      "\xEF\xBB\xBF# lista\r\n\r\n  a.txt=261020241159\r\ncarpeta/uno.dll\n",
      "L\xe9"
      "ame.txt\nb.txt=31022024\n#\xff\n",
      std::string("a\0.\0t\0x\0t\0\n\0", 12),
      "\xC3\xB1o.txt\r\n\xED\xA0\x80\r\n\xF4\x90\x80\x80\n\xE0\x80\x80=",
  };
}

}  // namespace

std::vector<std::string> SeedInputs(const std::string& target) {
  if (target == "startup") return StartupSeeds();
  if (target == "package_stream") return PackageStreamSeeds();
  if (target == "ledger") return LedgerSeeds();
  if (target == "gunzip") return GunzipSeeds();
  if (target == "manifest") return ManifestSeeds();
  return {};
}

}  // namespace actualiza::fuzz
