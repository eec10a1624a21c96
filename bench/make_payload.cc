// Makes the payloads that scripts/bench times, from files already on the machine.
//
//   make_payload copy OUT LIMIT MAX_FILE PREFIX DIR...
//       Copies regular files found under the DIRs (in path order; links are not followed) into
//       OUT, flat, as PREFIX + a 5-digit number + "_" + the file's name with every character
//       other than letters, digits and "._+-" replaced by "_", and so are the dots that end it,
//       leaving out files larger than MAX_FILE bytes, until LIMIT bytes have been copied.
//   make_payload split OUT COUNT SIZE DIR
//       Writes COUNT files of SIZE bytes named s00000, s00001... cut from the files of DIR one
//       after the other, starting over when they run out.
//   make_payload repeat OUT_FILE SIZE DIR
//       Writes one file of SIZE bytes: the files of DIR one after the other, over and over.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> RegularFiles(const std::vector<std::string>& roots) {
  std::vector<fs::path> found;
  for (const std::string& root : roots) {
    std::error_code error;
    for (fs::recursive_directory_iterator
             it(root, fs::directory_options::skip_permission_denied, error),
         end;
         it != end; it.increment(error)) {
      if (error) break;
      if (it->is_regular_file(error) && !it->is_symlink(error)) found.push_back(it->path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string PlainName(const std::string& name) {
  std::string plain = name.substr(0, 60);
  for (char& c : plain) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '+' || c == '-';
    if (!kept) c = '_';
  }
  // A name part may not end in a dot in a package (Windows would drop it); a cut can leave one.
  for (size_t end = plain.size(); end > 0 && plain[end - 1] == '.'; --end) plain[end - 1] = '_';
  return plain;
}

// The bytes of a list of files, one after the other, starting over at the end.
class EndlessSource {
 public:
  explicit EndlessSource(std::vector<fs::path> files) : files_(std::move(files)) {}
  // Fills `buffer`; false when the files hold no byte at all.
  bool Fill(std::vector<char>& buffer) {
    size_t done = 0;
    int empty_rounds = 0;
    while (done < buffer.size()) {
      if (!in_.is_open() || !in_) {
        if (files_.empty() || empty_rounds > 1) return false;
        in_ = std::ifstream(files_[next_], std::ios::binary);
        next_ = (next_ + 1) % files_.size();
        if (next_ == 0 && done == 0) ++empty_rounds;
      }
      in_.read(buffer.data() + done, static_cast<std::streamsize>(buffer.size() - done));
      done += static_cast<size_t>(in_.gcount());
      if (done < buffer.size()) in_.close();
    }
    return true;
  }

 private:
  std::vector<fs::path> files_;
  size_t next_ = 0;
  std::ifstream in_;
};

int Copy(const std::vector<std::string>& args) {
  const fs::path out = args[0];
  const uint64_t limit = std::stoull(args[1]);
  const uint64_t max_file = std::stoull(args[2]);
  const std::string prefix = args[3];
  fs::create_directories(out);
  uint64_t total = 0;
  int number = 0;
  for (const fs::path& file : RegularFiles({args.begin() + 4, args.end()})) {
    std::error_code error;
    const uint64_t size = fs::file_size(file, error);
    if (error || size == 0 || size > max_file || total + size > limit) continue;
    char numbered[16];
    std::snprintf(numbered, sizeof numbered, "%05d_", ++number);
    fs::copy_file(file, out / (prefix + numbered + PlainName(file.filename().string())), error);
    if (error) {
      --number;
      continue;
    }
    total += size;
  }
  std::cout << number << " files, " << total << " bytes\n";
  return 0;
}

int Split(const std::vector<std::string>& args) {
  const fs::path out = args[0];
  const int count = std::stoi(args[1]);
  std::vector<char> buffer(std::stoull(args[2]));
  fs::create_directories(out);
  EndlessSource source(RegularFiles({args[3]}));
  for (int i = 0; i < count; ++i) {
    if (!source.Fill(buffer)) return 1;
    char name[16];
    std::snprintf(name, sizeof name, "s%05d", i);
    std::ofstream(out / name, std::ios::binary)
        .write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  }
  return 0;
}

int Repeat(const std::vector<std::string>& args) {
  std::ofstream out(args[0], std::ios::binary);
  uint64_t left = std::stoull(args[1]);
  EndlessSource source(RegularFiles({args[2]}));
  std::vector<char> buffer(1 << 20);
  while (left > 0) {
    if (!source.Fill(buffer)) return 1;
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
    out.write(buffer.data(), static_cast<std::streamsize>(piece));
    left -= piece;
  }
  return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 6 && args[0] == "copy") return Copy({args.begin() + 1, args.end()});
  if (args.size() == 5 && args[0] == "split") return Split({args.begin() + 1, args.end()});
  if (args.size() == 4 && args[0] == "repeat") return Repeat({args.begin() + 1, args.end()});
  std::cerr << "uso: make_payload copy SALIDA LIMITE MAXIMO PREFIJO DIR... | split SALIDA CUANTOS "
               "TAMANO DIR | repeat ARCHIVO TAMANO DIR\n";
  return 64;
}
