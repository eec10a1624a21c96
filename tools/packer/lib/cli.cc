#include "cli.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <system_error>

#include "file_util.h"
#include "package/signed_image.h"
#include "package_reader.h"
#include "package_writer.h"
#include "platform/file_system.h"

#ifndef ACTUALIZA_VERSION
#define ACTUALIZA_VERSION "0"
#endif

namespace actualiza {
namespace {

constexpr const char* kUsage =
    "Uso:\n"
    "  empaqueta make --program PROGRAMA --output SALIDA --system SISTEMA\n"
    "                 [--previous SISTEMA_ANTERIOR] --directory DIRECTORIO\n"
    "                 [--from CARPETA] [--list LISTA] [ARCHIVO[=DDMMAAAAHHMM]...]\n"
    "                 [--stamp-line] [--stamp \"DD/MM/AAAA HH:MM:SS\"]\n"
    "                 [--volume-size BYTES] [--level 0-9] [--threads N] [--keep-order] [-q]\n"
    "  empaqueta inspect ARCHIVO\n"
    "  empaqueta list ARCHIVO\n"
    "  empaqueta --help | --version\n"
    "\n"
    "make    escribe SALIDA: una copia de PROGRAMA con el paquete de actualización detrás.\n"
    "        Si PROGRAMA es un programa de Windows (su nombre termina en \".exe\"), SALIDA\n"
    "        también termina en \".exe\": se le añade si le falta. Con --volume-size ningún\n"
    "        volumen pasa de BYTES; los volúmenes siguientes se escriben junto a SALIDA como\n"
    "        BASE1.bak, BASE2.bak..., siendo BASE la SALIDA sin \".exe\".\n"
    "        El paquete tiene una sola carpeta: cada archivo entra con su nombre sin carpeta\n"
    "        (plugins/extra.so se instala como extra.so) y con la fecha de su última\n"
    "        modificación (hora local, al minuto), o con la fecha dada tras \"=\".\n"
    "        --from toma todos los archivos que hay directamente en CARPETA (sin subcarpetas\n"
    "        ni archivos ocultos). --list lee LISTA: una línea NOMBRE[=DDMMAAAAHHMM] por\n"
    "        archivo, relativo a la carpeta de LISTA; se admiten líneas vacías y\n"
    "        comentarios que empiezan por \"#\".\n"
    "        --system y --previous son los nombres con que el instalador lee los ajustes.\n"
    "        --stamp-line hace que el instalador escriba el sello como primera línea de\n"
    "        Versión.Dat. El sello es por omisión el momento actual, o el que da\n"
    "        SOURCE_DATE_EPOCH (segundos desde 1970, en hora UTC): con las mismas entradas,\n"
    "        fechas y sello los volúmenes salen idénticos byte a byte, con cualquier número\n"
    "        de hilos. --level es el nivel de compresión (6 por omisión); --threads, los\n"
    "        hilos de compresión (todos los núcleos por omisión); --keep-order guarda los\n"
    "        registros en el orden dado. -q solo muestra los errores y avisos.\n"
    "inspect describe el paquete que va detrás de ARCHIVO y de sus volúmenes, dice si el\n"
    "        instalador está firmado y comprueba cada miembro gzip; termina con error si\n"
    "        encuentra algún defecto.\n"
    "list    escribe una línea por archivo del paquete: nombre, tamaño y fecha, separados\n"
    "        por tabuladores.\n"
    "\n"
    "Las opciones admiten --opción valor y --opción=valor.\n"
    "Códigos de salida: 0 correcto, 1 fallo o paquete defectuoso, 2 uso incorrecto,\n"
    "130 interrumpido.\n";

bool InRange(int value, int low, int high) { return value >= low && value <= high; }

std::optional<DateTime> Compose(int day, int month, int year, int hour, int minute, int second) {
  if (!InRange(year, 100, 9999) || !InRange(month, 1, 12) || !InRange(hour, 0, 23) ||
      !InRange(minute, 0, 59) || !InRange(second, 0, 59) || !InRange(day, 1, 31)) {
    return std::nullopt;
  }
  Result<DateTime> date = MakeDateTime(static_cast<int16_t>(year), static_cast<int16_t>(month),
                                       static_cast<int16_t>(day), static_cast<int16_t>(hour),
                                       static_cast<int16_t>(minute));
  // A day beyond the month's end would carry into the next month; that is a typing mistake here.
  if (!date.ok() || ToCivil(*date).day != day) return std::nullopt;
  return *date + second / 86400.0;
}

std::optional<DateTime> LocalDateTime(std::time_t when, bool with_seconds) {
  std::tm parts{};
  if (std::tm* local = std::localtime(&when)) {
    parts = *local;
  } else {
    return std::nullopt;
  }
  return Compose(parts.tm_mday, parts.tm_mon + 1, parts.tm_year + 1900, parts.tm_hour, parts.tm_min,
                 with_seconds ? std::min(parts.tm_sec, 59) : 0);
}

std::optional<DateTime> ModificationTime(const std::string& path) {
  std::error_code error;
  const auto written = std::filesystem::last_write_time(Utf8Path(path), error);
  if (error) return std::nullopt;
  const auto system = std::chrono::file_clock::to_sys(written);
  return LocalDateTime(
      std::chrono::system_clock::to_time_t(
          std::chrono::time_point_cast<std::chrono::system_clock::duration>(system)),
      false);
}

std::optional<uint64_t> ParseCount(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
      text.size() > 18) {
    return std::nullopt;
  }
  return std::stoull(text);
}

int Usage(std::ostream& err, const std::string& problem) {
  err << "empaqueta: " << problem << "\n(empaqueta --help muestra el uso)\n";
  return kExitUsage;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Why a file cannot be read, in the tool's own words for the common cases.
std::string Reason(const std::error_code& error) {
  if (error == std::errc::no_such_file_or_directory) return "no existe";
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    return "permiso denegado";
  }
  if (error == std::errc::is_a_directory) return "es un directorio";
  if (error == std::errc::not_a_directory) return "una parte de la ruta no es una carpeta";
  return error.message();
}

// Empty when the file can be read; else why not.
std::string UnreadableReason(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(Utf8Path(path), error);
  if (error) return Reason(error);
  if (std::filesystem::is_directory(status)) return "es un directorio";
  if (!std::filesystem::is_regular_file(status)) return "no es un archivo normal";
  errno = 0;
  std::ifstream probe(Utf8Path(path), std::ios::binary);
  if (!probe) {
    const int number = errno;
    return number != 0 ? Reason(std::error_code(number, std::generic_category()))
                       : "no se puede abrir";
  }
  return "";
}

// One file to pack as the user named it.
struct Input {
  std::string path;                        // as it will be opened
  std::string given;                       // as the user wrote it, for messages and the listing
  std::optional<std::string> date_text{};  // the text after "=", when there is one
  std::string where;                       // "LISTA:7: " for a manifest line, else empty
};

// "PATH=DATE": the text after the last "=" is a date, unless the whole text names a file.
Input SplitDate(const std::string& text, const std::string& base_directory,
                const std::string& where) {
  auto resolve = [&base_directory](const std::string& name) {
    if (base_directory.empty() || Utf8Path(name).is_absolute()) return name;
    return Utf8Text(Utf8Path(base_directory) / Utf8Path(name));
  };
  Input input{resolve(text), text, std::nullopt, where};
  const size_t equals = text.rfind('=');
  std::error_code ignored;
  if (equals == std::string::npos || std::filesystem::exists(Utf8Path(input.path), ignored)) {
    return input;
  }
  input.given = text.substr(0, equals);
  input.path = resolve(input.given);
  input.date_text = text.substr(equals + 1);
  return input;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Reads a manifest; on failure returns the message.
std::optional<std::string> ReadManifest(const std::string& manifest, std::vector<Input>& inputs) {
  std::ifstream in(Utf8Path(manifest), std::ios::binary);
  if (!in) {
    const std::string reason = UnreadableReason(manifest);
    return manifest + ": " + (reason.empty() ? "no se puede abrir" : reason);
  }
  std::string folder = Utf8Text(Utf8Path(manifest).parent_path());
  if (folder.empty()) folder = ".";
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string text = Trim(line);
    if (text.empty() || text[0] == '#') continue;
    inputs.push_back(SplitDate(text, folder, manifest + ":" + std::to_string(number) + ": "));
  }
  if (in.bad()) return manifest + ": error al leer";
  return std::nullopt;
}

// Every ordinary file directly inside `folder`, by name; on failure returns the message.
std::optional<std::string> ReadFolder(const std::string& folder, std::vector<Input>& inputs) {
  std::error_code error;
  std::vector<std::string> names;
  std::vector<std::string> refused;
  std::filesystem::directory_iterator it(Utf8Path(folder), error);
  if (error) return folder + ": " + Reason(error);
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return folder + ": " + Reason(error);
    const std::string name = Utf8Text(it->path().filename());
    std::error_code kind_error;
    if (it->is_directory(kind_error)) {
      refused.push_back(name + "/");
    } else if (name.starts_with(".") || !it->is_regular_file(kind_error)) {
      refused.push_back(name);
    } else {
      names.push_back(name);
    }
  }
  if (error) return folder + ": " + Reason(error);
  std::sort(refused.begin(), refused.end());
  if (!refused.empty()) {
    std::string list;
    for (const std::string& name : refused) list += (list.empty() ? "" : ", ") + name;
    return folder + " contiene subcarpetas, archivos ocultos u otras entradas que el paquete no " +
           "puede llevar (tiene una sola carpeta): " + list;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = Utf8Text(Utf8Path(folder) / Utf8Path(name));
    inputs.push_back(Input{path, path, std::nullopt, ""});
  }
  return std::nullopt;
}

// Splits "--name=value" into its two parts; anything else is left whole.
std::pair<std::string, std::optional<std::string>> SplitOption(const std::string& arg) {
  if (!arg.starts_with("--")) return {arg, std::nullopt};
  const size_t equals = arg.find('=');
  if (equals == std::string::npos) return {arg, std::nullopt};
  return {arg.substr(0, equals), arg.substr(equals + 1)};
}

std::string Megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// Draws one line that rewrites itself, at most five times a second.
class ProgressLine {
 public:
  explicit ProgressLine(std::ostream& err) : err_(err), start_(Clock::now()), last_(start_) {}

  void Update(const PackProgress& progress) {
    const auto now = Clock::now();
    if (now - last_ < std::chrono::milliseconds(200) &&
        progress.files_done != progress.files_total) {
      return;
    }
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::string line = std::to_string(progress.files_done) + "/" +
                       std::to_string(progress.files_total) + " archivos, " +
                       Megabytes(progress.bytes_done) + " de " + Megabytes(progress.bytes_total);
    if (seconds > 0.05) {
      line += ", " + Megabytes(static_cast<uint64_t>(progress.bytes_done / seconds)) + "/s";
    }
    err_ << "\r" << line << std::string(width_ > line.size() ? width_ - line.size() : 0, ' ')
         << std::flush;
    width_ = std::max(width_, line.size());
    drawn_ = true;
  }

  // Leaves the terminal's line empty again.
  void Clear() {
    if (drawn_) err_ << "\r" << std::string(width_, ' ') << "\r" << std::flush;
    drawn_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::ostream& err_;
  Clock::time_point start_;
  Clock::time_point last_;
  size_t width_ = 0;
  bool drawn_ = false;
};

// A name under which the installer reads settings: not empty, and a plain file name.
bool SettingsName(const std::string& name) {
  return !name.empty() && name.find_first_of("/\\") == std::string::npos;
}

// Whether the program to pack already carries a signature, which packing would break.
bool ProgramIsSigned(const std::string& program) {
  Result<std::unique_ptr<File>> file = SystemFileSystem().OpenRead(program);
  if (!file.ok()) return false;
  Result<uint64_t> length = (*file)->Length();
  if (!length.ok()) return false;
  Result<std::optional<AppendedSignature>> signature = FindAppendedSignature(**file, *length);
  return signature.ok() && signature->has_value();
}

int Make(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
         const ToolEnvironment& environment) {
  PackageOptions options;
  std::string program;
  std::string output;
  bool have_system = false;
  bool have_directory = false;
  bool quiet = false;
  std::optional<DateTime> stamp;
  std::vector<Input> inputs;
  std::vector<std::string> folders;
  std::vector<std::string> manifests;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg.empty() || arg[0] != '-' || arg == "-") {
      inputs.push_back(SplitDate(arg, "", ""));
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    auto [name, inline_value] = SplitOption(arg);
    if (name == "--stamp-line" || name == "--keep-order" || name == "-q" || name == "--quiet") {
      if (inline_value) return Usage(err, "la opción " + name + " no lleva valor");
      if (name == "--stamp-line") options.write_stamp_line = true;
      if (name == "--keep-order") options.keep_record_order = true;
      if (name == "-q" || name == "--quiet") quiet = true;
      continue;
    }
    static const std::vector<std::string> kValued = {
        "--program", "--output", "--system", "--previous",    "--directory", "--stamp",
        "--from",    "--list",   "--level",  "--volume-size", "--threads"};
    if (std::find(kValued.begin(), kValued.end(), name) == kValued.end()) {
      return Usage(err, "opción desconocida " + name);
    }
    if (!inline_value && i + 1 >= args.size()) return Usage(err, "falta el valor de " + name);
    const std::string value = inline_value ? *inline_value : args[++i];
    if (name == "--program") {
      program = value;
    } else if (name == "--output") {
      output = value;
    } else if (name == "--system") {
      options.system_name = value;
      have_system = true;
    } else if (name == "--previous") {
      options.previous_settings_name = value;
    } else if (name == "--directory") {
      options.directory = value;
      have_directory = true;
    } else if (name == "--from") {
      folders.push_back(value);
    } else if (name == "--list") {
      manifests.push_back(value);
    } else if (name == "--stamp") {
      stamp = ParseStampText(value);
      if (!stamp) return Usage(err, "el sello \"" + value + "\" no es DD/MM/AAAA HH:MM:SS");
    } else if (name == "--volume-size") {
      std::optional<uint64_t> size = ParseCount(value);
      if (!size || *size == 0) return Usage(err, "el tamaño de volumen \"" + value + "\" no vale");
      options.volume_size = *size;
    } else if (name == "--level") {
      std::optional<uint64_t> level = ParseCount(value);
      if (!level || *level > 9) return Usage(err, "el nivel \"" + value + "\" no es de 0 a 9");
      options.level = static_cast<int>(*level);
    } else {
      std::optional<uint64_t> threads = ParseCount(value);
      if (!threads || *threads == 0 || *threads > 1024) {
        return Usage(err, "el número de hilos \"" + value + "\" no vale");
      }
      options.threads = static_cast<int>(*threads);
    }
  }
  if (program.empty()) return Usage(err, "falta --program");
  if (output.empty()) return Usage(err, "falta --output");
  if (!have_system) return Usage(err, "falta --system");
  if (!have_directory) return Usage(err, "falta --directory");
  // The installer reads its settings under these names, which must be plain file names.
  if (!SettingsName(options.system_name)) {
    return Usage(err, "el nombre del sistema " + Quoted(options.system_name) +
                          " no vale: no puede estar vacío ni contener \"/\" o \"\\\", porque el "
                          "instalador lee los ajustes con ese nombre");
  }
  if (!options.previous_settings_name.empty() && !SettingsName(options.previous_settings_name)) {
    return Usage(err, "el nombre de la versión anterior " + Quoted(options.previous_settings_name) +
                          " no vale: no puede contener \"/\" o \"\\\", porque el instalador lee "
                          "los ajustes con ese nombre");
  }
  if (options.directory.empty()) return Usage(err, "el directorio (--directory) está vacío");
  for (const std::string& folder : folders) {
    if (std::optional<std::string> problem = ReadFolder(folder, inputs)) {
      err << "empaqueta: " << *problem << "\n";
      return kExitFailed;
    }
  }
  for (const std::string& manifest : manifests) {
    if (std::optional<std::string> problem = ReadManifest(manifest, inputs)) {
      err << "empaqueta: " << *problem << "\n";
      return kExitFailed;
    }
  }
  if (inputs.empty()) return Usage(err, "no hay archivos que empaquetar");

  if (!stamp && environment.source_date_epoch) {
    const std::string& epoch = *environment.source_date_epoch;
    std::optional<uint64_t> seconds = ParseCount(epoch);
    std::tm parts{};
    if (seconds) {
      const std::time_t when = static_cast<std::time_t>(*seconds);
      if (std::tm* utc = std::gmtime(&when)) parts = *utc;
    }
    if (seconds) {
      stamp = Compose(parts.tm_mday, parts.tm_mon + 1, parts.tm_year + 1900, parts.tm_hour,
                      parts.tm_min, std::min(parts.tm_sec, 59));
    }
    if (!stamp) return Usage(err, "SOURCE_DATE_EPOCH " + Quoted(epoch) + " no es una fecha");
  }
  if (!stamp) {
    stamp = LocalDateTime(std::time(nullptr), true);
    if (!stamp) {
      err << "empaqueta: no se puede leer la hora actual\n";
      return kExitFailed;
    }
  }
  options.stamp = *stamp;

  // Every input is checked before anything is compressed.
  std::vector<PackageFile> files;
  for (const Input& input : inputs) {
    PackageFile file;
    file.source_path = input.path;
    std::optional<DateTime> date;
    if (input.date_text) {
      const std::string& text = *input.date_text;
      if (text.size() != 12 || text.find_first_not_of("0123456789") != std::string::npos) {
        return Usage(err, input.where + "la fecha " + Quoted(text) + " de " + Quoted(input.given) +
                              " está mal formada: deben ser 12 cifras DDMMAAAAHHMM");
      }
      date = ParseEntryDateText(text);
      if (!date) {
        return Usage(err, input.where + "la fecha " + Quoted(text) + " de " + Quoted(input.given) +
                              " no existe en el calendario (DDMMAAAAHHMM)");
      }
    }
    const std::string reason = UnreadableReason(input.path);
    if (!reason.empty()) {
      err << "empaqueta: " << input.where << input.given << ": " << reason << "\n";
      return kExitFailed;
    }
    if (!date) date = ModificationTime(input.path);
    if (!date) {
      err << "empaqueta: " << input.where << input.given << ": no se puede leer su fecha\n";
      return kExitFailed;
    }
    file.date = *date;
    file.name = Utf8Text(Utf8Path(input.path).filename());
    files.push_back(std::move(file));
  }

  output = InstallerPath(program, output);
  if (ProgramIsSigned(program)) {
    err << "empaqueta: aviso: " << program
        << " está firmado, y el paquete rompe esa firma; firme el instalador terminado\n";
  }
  ProgressLine line(err);
  if (environment.terminal && !quiet) {
    options.progress = [&line](const PackProgress& progress) { line.Update(progress); };
  }
  Result<WrittenPackage> written = WritePackage(program, output, files, options);
  line.Clear();
  if (InterruptionRequested()) {
    err << "empaqueta: interrumpido; no se ha dejado nada escrito\n";
    return kExitInterrupted;
  }
  if (!written.ok()) {
    err << "empaqueta: " << written.error().description << "\n";
    return kExitFailed;
  }
  if (!quiet) {
    for (size_t i = 0; i < files.size(); ++i) {
      out << "  " << files[i].name;
      if (inputs[i].given != files[i].name) out << "  (de " << inputs[i].given << ")";
      out << "\n";
    }
    for (const std::string& path : written->volume_paths) {
      Result<uint64_t> size = FileSize(path);
      out << path << ": " << (size.ok() ? std::to_string(*size) : std::string("?")) << " bytes\n";
    }
    out << files.size() << " archivo(s) empaquetado(s)\n";
  }
  for (const std::string& stale : StaleVolumes(output, written->volume_paths.size())) {
    err << "empaqueta: aviso: " << stale
        << " es de un paquete anterior y no forma parte de este; no lo distribuya\n";
  }
  return kExitOk;
}

int Inspect(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) return Usage(err, "inspect necesita un archivo");
  Result<size_t> defects = InspectPackage(args[0], out);
  if (!defects.ok()) {
    err << "empaqueta: " << defects.error().description << "\n";
    return kExitFailed;
  }
  if (*defects > 0) {
    err << "empaqueta: " << args[0] << ": el paquete tiene " << *defects << " defecto(s)\n";
    return kExitFailed;
  }
  return kExitOk;
}

int List(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) return Usage(err, "list necesita un archivo");
  Status listed = ListPackage(args[0], out);
  if (!listed.ok()) {
    err << "empaqueta: " << listed.error().description << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

std::optional<DateTime> ParseStampText(const std::string& text) {
  static const std::regex kStamp(R"((\d{2})/(\d{2})/(\d{4}) (\d{2}):(\d{2})(?::(\d{2}))?)");
  std::smatch m;
  if (!std::regex_match(text, m, kStamp)) return std::nullopt;
  return Compose(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]),
                 std::stoi(m[5]), m[6].matched ? std::stoi(m[6]) : 0);
}

std::optional<DateTime> ParseEntryDateText(const std::string& text) {
  if (text.size() != 12 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  auto number = [&text](size_t at, size_t length) { return std::stoi(text.substr(at, length)); };
  return Compose(number(0, 2), number(2, 2), number(4, 4), number(8, 2), number(10, 2), 0);
}

int RunPackagingTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     const ToolEnvironment& environment) {
  // --help and --version win wherever they stand among the options.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      out << kUsage;
      return kExitOk;
    }
    if (arg == "--version" || arg == "-V") {
      out << "empaqueta " << ACTUALIZA_VERSION << "\n";
      return kExitOk;
    }
  }
  if (args.empty()) return Usage(err, "falta la orden (make, inspect o list)");
  if (args[0] == "help") {
    out << kUsage;
    return kExitOk;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "make") return Make(rest, out, err, environment);
  if (args[0] == "inspect") return Inspect(rest, out, err);
  if (args[0] == "list") return List(rest, out, err);
  return Usage(err, "orden desconocida " + args[0]);
}

}  // namespace actualiza
