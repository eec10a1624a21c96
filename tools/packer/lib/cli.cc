#include "cli.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <system_error>

#include "file_util.h"
#include "package_reader.h"
#include "package_writer.h"

namespace actualiza {
namespace {

constexpr const char* kUsage =
    "Uso:\n"
    "  empaqueta make --program PROGRAMA --output SALIDA --system SISTEMA\n"
    "                 [--previous SISTEMA_ANTERIOR] --directory DIRECTORIO\n"
    "                 [--stamp-line] [--stamp \"DD/MM/AAAA HH:MM:SS\"]\n"
    "                 [--volume-size BYTES] [--level 0-9] [--threads N] [--keep-order]\n"
    "                 ARCHIVO[=DDMMAAAAHHMM]...\n"
    "  empaqueta inspect ARCHIVO\n"
    "  empaqueta --help\n"
    "\n"
    "make    escribe SALIDA: una copia de PROGRAMA con el paquete de actualización detrás.\n"
    "        Si PROGRAMA es un programa de Windows (su nombre termina en \".exe\"), SALIDA\n"
    "        también termina en \".exe\": se le añade si le falta. Con --volume-size ningún\n"
    "        volumen pasa de BYTES; los volúmenes siguientes se escriben junto a SALIDA como\n"
    "        BASE1.bak, BASE2.bak..., siendo BASE la SALIDA sin \".exe\". Cada ARCHIVO entra\n"
    "        con su nombre sin directorio y con la fecha de su última modificación (hora\n"
    "        local, al minuto), o con la fecha dada tras \"=\".\n"
    "        --stamp-line hace que el instalador escriba el sello como primera línea de\n"
    "        Versión.Dat. El sello es por omisión el momento actual. --level es el nivel de\n"
    "        compresión (6 por omisión); --threads, los hilos de compresión (todos los\n"
    "        núcleos por omisión); --keep-order guarda los registros en el orden dado.\n"
    "inspect describe el paquete que va detrás de ARCHIVO y de sus volúmenes y comprueba\n"
    "        cada miembro gzip; termina con error si encuentra algún defecto.\n"
    "\n"
    "Códigos de salida: 0 correcto, 1 fallo o paquete defectuoso, 2 uso incorrecto.\n";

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

int Make(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  PackageOptions options;
  std::string program;
  std::string output;
  bool have_system = false;
  bool have_directory = false;
  std::optional<DateTime> stamp;
  std::vector<std::string> file_args;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg.empty() || arg[0] != '-') {
      file_args.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "--stamp-line") {
      options.write_stamp_line = true;
      continue;
    }
    if (arg == "--keep-order") {
      options.keep_record_order = true;
      continue;
    }
    if (i + 1 >= args.size()) return Usage(err, "falta el valor de " + arg);
    const std::string& value = args[++i];
    if (arg == "--program") {
      program = value;
    } else if (arg == "--output") {
      output = value;
    } else if (arg == "--system") {
      options.system_name = value;
      have_system = true;
    } else if (arg == "--previous") {
      options.previous_settings_name = value;
    } else if (arg == "--directory") {
      options.directory = value;
      have_directory = true;
    } else if (arg == "--stamp") {
      stamp = ParseStampText(value);
      if (!stamp) return Usage(err, "el sello \"" + value + "\" no es DD/MM/AAAA HH:MM:SS");
    } else if (arg == "--volume-size") {
      std::optional<uint64_t> size = ParseCount(value);
      if (!size || *size == 0) return Usage(err, "el tamaño de volumen \"" + value + "\" no vale");
      options.volume_size = *size;
    } else if (arg == "--level") {
      std::optional<uint64_t> level = ParseCount(value);
      if (!level || *level > 9) return Usage(err, "el nivel \"" + value + "\" no es de 0 a 9");
      options.level = static_cast<int>(*level);
    } else if (arg == "--threads") {
      std::optional<uint64_t> threads = ParseCount(value);
      if (!threads || *threads == 0 || *threads > 1024) {
        return Usage(err, "el número de hilos \"" + value + "\" no vale");
      }
      options.threads = static_cast<int>(*threads);
    } else {
      return Usage(err, "opción desconocida " + arg);
    }
  }
  if (program.empty()) return Usage(err, "falta --program");
  if (output.empty()) return Usage(err, "falta --output");
  if (!have_system) return Usage(err, "falta --system");
  if (!have_directory) return Usage(err, "falta --directory");
  if (file_args.empty()) return Usage(err, "no hay archivos que empaquetar");

  if (!stamp) {
    stamp = LocalDateTime(std::time(nullptr), true);
    if (!stamp) {
      err << "empaqueta: no se puede leer la hora actual\n";
      return kExitFailed;
    }
  }
  options.stamp = *stamp;

  std::vector<PackageFile> files;
  for (const std::string& arg : file_args) {
    PackageFile file;
    file.source_path = arg;
    // A date is given as a final "=" and twelve digits.
    const size_t equals = arg.rfind('=');
    std::optional<DateTime> date;
    if (equals != std::string::npos && arg.size() - equals - 1 == 12 &&
        arg.find_first_not_of("0123456789", equals + 1) == std::string::npos) {
      file.source_path = arg.substr(0, equals);
      date = ParseEntryDateText(arg.substr(equals + 1));
      if (!date) return Usage(err, "la fecha de \"" + arg + "\" no es una fecha DDMMAAAAHHMM");
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(Utf8Path(file.source_path), error)) {
      err << "empaqueta: " << file.source_path << ": no es un archivo\n";
      return kExitFailed;
    }
    if (!date) date = ModificationTime(file.source_path);
    if (!date) {
      err << "empaqueta: " << file.source_path << ": no se puede leer su fecha\n";
      return kExitFailed;
    }
    file.date = *date;
    file.name = Utf8Text(Utf8Path(file.source_path).filename());
    files.push_back(std::move(file));
  }

  output = InstallerPath(program, output);
  Result<WrittenPackage> written = WritePackage(program, output, files, options);
  if (!written.ok()) {
    err << "empaqueta: " << written.error().description << "\n";
    return kExitFailed;
  }
  for (const std::string& path : written->volume_paths) {
    Result<uint64_t> size = FileSize(path);
    out << path << ": " << (size.ok() ? std::to_string(*size) : std::string("?")) << " bytes\n";
  }
  out << files.size() << " archivo(s) empaquetado(s)\n";
  const std::string next =
      ContinuationVolumePath(VolumeBasePath(output), written->volume_paths.size());
  std::error_code ignored;
  if (std::filesystem::exists(Utf8Path(next), ignored)) {
    err << "empaqueta: aviso: " << next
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

int RunPackagingTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return Usage(err, "falta la orden (make o inspect)");
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    out << kUsage;
    return kExitOk;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "make") return Make(rest, out, err);
  if (args[0] == "inspect") return Inspect(rest, out, err);
  return Usage(err, "orden desconocida " + args[0]);
}

}  // namespace actualiza
