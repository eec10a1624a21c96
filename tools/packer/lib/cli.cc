#include "cli.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <system_error>

#include "file_util.h"
#include "installer_program.h"
#include "manifest.h"
#include "option_parser.h"
#include "package/publisher_block.h"
#include "package/signed_image.h"
#include "package_reader.h"
#include "package_writer.h"
#include "platform/command_line.h"
#include "platform/cp1252.h"
#include "platform/file_system.h"
#include "program_image.h"
#include "program_manifest.h"
#include "program_resources.h"
#include "volume_plan.h"

#ifndef ACTUALIZA_VERSION
#define ACTUALIZA_VERSION "0"
#endif

namespace actualiza {
namespace {

// The help, in parts: each command's synopsis and text, and what holds for all of them.
constexpr const char* kMakeSynopsis =
    "  empaqueta make --program PROGRAMA --output SALIDA --system SISTEMA\n"
    "                 [--previous SISTEMA_ANTERIOR] --directory DIRECTORIO\n"
    "                 [--from CARPETA] [--list LISTA] [ARCHIVO[=DDMMAAAAHHMM]...]\n"
    "                 [--stamp-line] [--stamp \"DD/MM/AAAA HH:MM:SS\"]\n"
    "                 [--volume-size BYTES] [--level 0-9] [--threads N] [--keep-order] [-q]\n"
    "                 [--web-address URL] [--logo IMAGEN.png]\n"
    "                 [--elevation asInvoker|highestAvailable|requireAdministrator]\n"
    "                 [--icon ICONO.ico] [--product TEXTO] [--company TEXTO]\n"
    "                 [--description TEXTO] [--copyright TEXTO] [--file-version 1.2.3.4]\n";
constexpr const char* kInspectSynopsis = "  empaqueta inspect ARCHIVO\n";
constexpr const char* kListSynopsis = "  empaqueta list [--json] ARCHIVO\n";
constexpr const char* kMakeText =
    "make    escribe SALIDA: una copia de PROGRAMA con el paquete de actualización detrás.\n"
    "        Si PROGRAMA es un programa de Windows (su nombre termina en \".exe\"), SALIDA\n"
    "        también termina en \".exe\": se le añade si le falta. Con --volume-size ningún\n"
    "        volumen pasa de BYTES; los volúmenes siguientes se escriben junto a SALIDA como\n"
    "        BASE1.bak, BASE2.bak..., siendo BASE la SALIDA sin \".exe\". Un volumen que\n"
    "        no es el último termina dentro de los datos de un archivo, tras bloques\n"
    "        enteros de 512 bytes, y solo puede empezar archivos cuyas cabeceras (8 bytes\n"
    "        y el nombre con \".BAK.gz\" cada una) sumen hasta 475 bytes (13 archivos de\n"
    "        nombres de 19 caracteres, por ejemplo): los grandes van delante, y los\n"
    "        pequeños al último volumen. Con muchos archivos pequeños hacen falta así más\n"
    "        volúmenes que el tamaño del paquete dividido por BYTES; make dice cuántos\n"
    "        escribe y, cuando son más, por qué.\n"
    "        Cada archivo entra con su ruta bajo la carpeta de la aplicación\n"
    "        (plugins/extra.so se instala como plugins\\extra.so) y con la fecha de su\n"
    "        última modificación (hora local, al minuto), o con la fecha dada tras \"=\".\n"
    "        --from toma todos los archivos del árbol de CARPETA, cada uno con su ruta\n"
    "        bajo ella; los archivos y carpetas ocultos (su nombre empieza por \".\") se\n"
    "        dejan fuera con un aviso. El paquete solo lleva archivos (el instalador crea\n"
    "        las carpetas de los que instala): una carpeta vacía no entra, y se avisa de\n"
    "        ella. Un enlace a un archivo entra como el archivo al que lleva, con un\n"
    "        aviso; un enlace a una carpeta se rechaza (dé la carpeta misma con --from).\n"
    "        --list lee LISTA: una línea NOMBRE[=DDMMAAAAHHMM] por archivo, relativo a la\n"
    "        carpeta de LISTA; se admiten líneas vacías y comentarios que empiezan por\n"
    "        \"#\". LISTA está en UTF-8 (con o sin marca de orden de bytes); los errores\n"
    "        citan la línea como la numera un editor.\n"
    "        BYTES es un número, o un número seguido de K, M o G (potencias de 1000:\n"
    "        100M son 100.000.000 bytes) o de Ki, Mi o Gi (potencias de 1024: 100Mi son\n"
    "        104.857.600 bytes), en mayúsculas o minúsculas y con una \"B\" opcional.\n"
    "        PROGRAMA es el programa instalador (actualiza, o actualiza.exe para Windows)\n"
    "        sin paquete: otro programa, sin la marca del instalador, se rechaza. SALIDA\n"
    "        no puede ser una carpeta, y su carpeta debe existir. Mientras escribe SALIDA,\n"
    "        empaqueta deja SALIDA.lock: otra ejecución sobre la misma SALIDA se niega\n"
    "        mientras la primera sigue.\n"
    "        Todos los errores de las entradas se informan en una sola ejecución.\n"
    "        --system y --previous son los nombres con que el instalador lee los ajustes.\n"
    "        --stamp-line hace que el instalador escriba el sello como primera línea de\n"
    "        Versión.Dat. El sello es por omisión el momento actual, o el que da\n"
    "        SOURCE_DATE_EPOCH (segundos desde 1970, en hora UTC): con las mismas entradas,\n"
    "        fechas y sello los volúmenes salen idénticos byte a byte, con cualquier número\n"
    "        de hilos. --level es el nivel de compresión (6 por omisión); --threads, los\n"
    "        hilos de compresión (de 1 a 1024; todos los núcleos por omisión);\n"
    "        --keep-order guarda los registros en el orden dado. -q solo muestra los\n"
    "        errores y avisos.\n"
    "        --web-address (http:// o https://, hasta 200 caracteres) y --logo (una imagen\n"
    "        PNG de hasta 256 KiB y 1024 x 1024 píxeles) sustituyen la dirección web y el\n"
    "        logotipo de la página de bienvenida; viajan en el bloque del publicador,\n"
    "        dentro de lo que cubre la firma del instalador. --elevation fija el nivel que\n"
    "        el manifiesto del programa de Windows pide al sistema (asInvoker por omisión:\n"
    "        el programa se copia sin cambios); requireAdministrator hace que Windows pida\n"
    "        permiso de administrador al abrirlo. --icon y --product, --company,\n"
    "        --description, --copyright y --file-version se escriben en los recursos del\n"
    "        programa de Windows (el icono y los datos de versión que muestran el Explorador\n"
    "        y la petición de permisos); firme después.\n";
constexpr const char* kInspectText =
    "inspect describe el paquete que va detrás de ARCHIVO y de sus volúmenes, dice si el\n"
    "        instalador está firmado y comprueba cada miembro gzip; termina con error si\n"
    "        encuentra algún defecto.\n";
constexpr const char* kListText =
    "list    escribe una línea por archivo del paquete: nombre, tamaño y fecha, separados\n"
    "        por tabuladores. Con --json escribe una lista JSON de objetos con \"nombre\",\n"
    "        \"bytes\" y \"fecha\" (DD/MM/AAAA HH:MM), para programas.\n";
constexpr const char* kCommonText =
    "Las opciones admiten --opción valor y --opción=valor, escritas enteras; tras \"--\"\n"
    "todo es un archivo.\n"
    "Códigos de salida: 0 correcto, 1 fallo o paquete defectuoso, 2 uso incorrecto,\n"
    "130 interrumpido.\n";

// The whole help, or the part of one command ("make", "inspect" or "list").
std::string HelpText(const std::string& command) {
  std::string text = "Uso:\n";
  if (command == "make") return text + kMakeSynopsis + "\n" + kMakeText + "\n" + kCommonText;
  if (command == "inspect") {
    return text + kInspectSynopsis + "\n" + kInspectText + "\n" + kCommonText;
  }
  if (command == "list") return text + kListSynopsis + "\n" + kListText + "\n" + kCommonText;
  return text + kMakeSynopsis + kInspectSynopsis + kListSynopsis +
         "  empaqueta --help | --version\n"
         "  empaqueta ORDEN --help muestra solo la parte de ORDEN\n\n" +
         kMakeText + kInspectText + kListText + "\n" + kCommonText;
}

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
  std::string name{};                      // the name in the package; empty: the file's own name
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
  if (equals != std::string::npos && !std::filesystem::exists(Utf8Path(input.path), ignored)) {
    input.given = text.substr(0, equals);
    input.path = resolve(input.given);
    input.date_text = text.substr(equals + 1);
  }
  return input;
}

// A manifest's line: a path relative to the manifest's folder, with "/" or "\" between its
// parts, keeps those parts in the package; an absolute path gives its file's own name.
Input ManifestInput(const std::string& text, const std::string& folder, const std::string& where) {
#ifdef _WIN32
  const std::string spelled = text;
#else
  std::string spelled = text;  // "\" is a folder's end here as on Windows
  std::replace(spelled.begin(), spelled.end(), '\\', '/');
#endif
  Input input = SplitDate(spelled, folder, where);
  if (!Utf8Path(input.given).is_absolute()) input.name = PackagePathName(input.given);
  return input;
}

// The problems found in one run, each with the exit status it calls for. All of them are
// reported together, so that one run shows every mistake in the inputs.
class Problems {
 public:
  void Usage(std::string text) { Add(true, std::move(text)); }
  void Failed(std::string text) { Add(false, std::move(text)); }
  bool empty() const { return texts_.empty(); }

  // Writes each problem once, in the order found; returns the exit status they call for.
  int Report(std::ostream& err) const {
    for (const std::string& text : texts_) err << "empaqueta: " << text << "\n";
    if (usage_) err << "(empaqueta --help muestra el uso)\n";
    return usage_ ? kExitUsage : kExitFailed;
  }

 private:
  void Add(bool usage, std::string text) {
    if (std::find(texts_.begin(), texts_.end(), text) != texts_.end()) return;
    usage_ = usage_ || usage;
    texts_.push_back(std::move(text));
  }
  std::vector<std::string> texts_;
  bool usage_ = false;
};

// Reads a manifest's file lines into `inputs`; each line it cannot take is a problem.
void ReadManifest(const std::string& manifest, std::vector<Input>& inputs, Problems& problems) {
  std::ifstream in(Utf8Path(manifest), std::ios::binary);
  if (!in) {
    const std::string reason = UnreadableReason(manifest);
    problems.Failed(manifest + ": " + (reason.empty() ? "no se puede abrir" : reason));
    return;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) {
    problems.Failed(manifest + ": error al leer");
    return;
  }
  std::string folder = Utf8Text(Utf8Path(manifest).parent_path());
  if (folder.empty()) folder = ".";
  const ManifestText text = ParseManifestText(bytes.str());
  auto where = [&manifest](int number) { return manifest + ":" + std::to_string(number) + ": "; };
  for (const ManifestProblem& problem : text.problems) {
    problems.Usage(where(problem.number) + "la línea " + problem.reason);
  }
  for (const ManifestLine& line : text.lines) {
    inputs.push_back(ManifestInput(line.text, folder, where(line.number)));
  }
}

// Every file of the tree under `folder`, with its path in the package, into `inputs`; hidden
// files and folders are left out, with a warning that names them.
void ReadFolder(const std::string& folder, std::vector<Input>& inputs, Problems& problems,
                std::ostream& err) {
  const FolderTree tree = ReadFolderTree(folder);
  if (!tree.error.empty()) return problems.Failed(folder + ": " + tree.error);
  if (!tree.refused.empty()) {
    std::string list;
    for (const std::string& name : tree.refused) list += (list.empty() ? "" : ", ") + name;
    return problems.Failed(folder + " contiene entradas que el paquete no puede llevar (enlaces " +
                           "a carpetas u otras que no son archivos): " + list);
  }
  auto joined = [](const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    return list;
  };
  if (!tree.hidden.empty()) {
    err << "empaqueta: aviso: --from deja fuera lo oculto de " << folder << ": "
        << joined(tree.hidden) << " (nombre cada archivo para incluirlo)\n";
  }
  if (!tree.empty.empty()) {
    err << "empaqueta: aviso: --from deja fuera las carpetas sin archivos de " << folder << ": "
        << joined(tree.empty)
        << " (el paquete solo lleva archivos, y el instalador no crea una carpeta vacía; si la "
           "aplicación la necesita, que la cree ella o ponga en ella un archivo)\n";
  }
  if (!tree.links.empty()) {
    err << "empaqueta: aviso: --from toma cada enlace de " << folder
        << " como el archivo al que lleva: " << joined(tree.links)
        << " (el instalador escribe una copia del archivo, no un enlace)\n";
  }
  for (const TreeFile& file : tree.files) {
    inputs.push_back(Input{file.path, file.path, std::nullopt, "", file.name});
  }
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

// ---------------------------------------------------------------------------------------------
// make: parse -> gather -> stamp -> read the program once -> check and plan -> write -> report.
// Everything is checked and planned from inputs that are read once and not changed after, the
// program image above all; only then is anything written.

// What the command line of "make" asks for.
struct MakeRequest {
  PackageOptions options;
  std::string program;
  std::string output;
  bool have_system = false;
  bool have_directory = false;
  bool quiet = false;
  std::optional<DateTime> stamp;
  std::vector<Input> inputs;  // the files named on the command line
  std::vector<std::string> folders;
  std::vector<std::string> manifests;
  // The picture file that --logo names; read by CheckLogo.
  std::string logo_path;
  Elevation elevation = Elevation::kAsInvoker;
  // The icon file that --icon names, and the version details; written into the Windows
  // program's resources by BrandProgramImage.
  std::string icon_path;
  VersionDetails version;
  bool have_version_details = false;
};

// Why an option's value is refused, or nothing when it is taken.
using Refusal = std::optional<std::string>;

// What an option does to the request, given its value; returns why the value is refused.
using MakeSetter = std::function<Refusal(MakeRequest& request, const std::string& value)>;

// One option of "make" and what it does to the request. New options are new rows.
struct MakeOption {
  OptionShape shape;
  MakeSetter apply;
};

// Setters for the common kinds of option: a text kept as given, a text added to a list, a flag.
template <typename Part>
MakeSetter Text(Part& (*part)(MakeRequest&), std::string Part::*field) {
  return [part, field](MakeRequest& r, const std::string& value) -> Refusal {
    part(r).*field = value;
    return std::nullopt;
  };
}
MakeSetter Append(std::vector<std::string> MakeRequest::*list) {
  return [list](MakeRequest& r, const std::string& value) -> Refusal {
    (r.*list).push_back(value);
    return std::nullopt;
  };
}
template <typename Part>
MakeSetter Flag(Part& (*part)(MakeRequest&), bool Part::*field) {
  return [part, field](MakeRequest& r, const std::string&) -> Refusal {
    part(r).*field = true;
    return std::nullopt;
  };
}
MakeRequest& Request(MakeRequest& r) { return r; }
PackageOptions& Options(MakeRequest& r) { return r.options; }

Refusal SetVolumeSize(MakeRequest& r, const std::string& v) {
  const std::optional<uint64_t> size = ParseByteCount(v);
  if (!size || *size == 0) {
    return "el tamaño de volumen " + Quoted(v) +
           " no vale: dé bytes, o un número con K, M o G (1000, 1000², 1000³) o con Ki, Mi o "
           "Gi (1024, 1024², 1024³)";
  }
  r.options.volume_size = *size;
  return std::nullopt;
}

Refusal SetLevel(MakeRequest& r, const std::string& v) {
  const std::optional<uint64_t> level = ParseCount(v);
  if (!level || *level > 9) return "el nivel " + Quoted(v) + " no es de 0 a 9";
  r.options.level = static_cast<int>(*level);
  return std::nullopt;
}

Refusal SetThreads(MakeRequest& r, const std::string& v) {
  const std::optional<uint64_t> threads = ParseCount(v);
  if (!threads || *threads == 0 || *threads > 1024) {
    return "el número de hilos " + Quoted(v) + " no vale: dé de 1 a 1024";
  }
  r.options.threads = static_cast<int>(*threads);
  return std::nullopt;
}

Refusal SetStamp(MakeRequest& r, const std::string& v) {
  r.stamp = ParseStampText(v);
  if (!r.stamp) return "el sello " + Quoted(v) + " no es DD/MM/AAAA HH:MM:SS";
  return std::nullopt;
}

Refusal SetWebAddress(MakeRequest& r, const std::string& v) {
  const std::string problem = CheckPublisherAddress(v);
  if (!problem.empty()) return "la dirección web " + Quoted(v) + " no vale: " + problem;
  r.options.web_address = v;
  return std::nullopt;
}

Refusal SetElevation(MakeRequest& r, const std::string& v) {
  const std::optional<Elevation> level = ParseElevation(v);
  if (!level) {
    return "el nivel de ejecución " + Quoted(v) +
           " no vale: dé asInvoker, highestAvailable o requireAdministrator";
  }
  r.elevation = *level;
  return std::nullopt;
}

// Setters for the version details: any of them asks for version information.
MakeSetter Detail(std::string VersionDetails::*field) {
  return [field](MakeRequest& r, const std::string& value) -> Refusal {
    r.version.*field = value;
    r.have_version_details = true;
    return std::nullopt;
  };
}

Refusal SetFileVersion(MakeRequest& r, const std::string& v) {
  const std::optional<std::array<uint16_t, 4>> version = ParseVersionNumber(v);
  if (!version) {
    return "la versión " + Quoted(v) +
           " no vale: dé de 2 a 4 números de 0 a 65535 con puntos (1.2.3.4)";
  }
  r.version.version = *version;
  r.version.has_version = true;
  r.have_version_details = true;
  return std::nullopt;
}

const std::vector<MakeOption>& MakeOptions() {
  static const std::vector<MakeOption> kOptions = {
      {{"program", 0, true}, Text(Request, &MakeRequest::program)},
      {{"output", 0, true}, Text(Request, &MakeRequest::output)},
      {{"system", 0, true},
       [](MakeRequest& r, const std::string& v) -> Refusal {
         r.options.system_name = v;
         r.have_system = true;
         return std::nullopt;
       }},
      {{"previous", 0, true}, Text(Options, &PackageOptions::previous_settings_name)},
      {{"directory", 0, true},
       [](MakeRequest& r, const std::string& v) -> Refusal {
         r.options.directory = v;
         r.have_directory = true;
         return std::nullopt;
       }},
      {{"from", 0, true}, Append(&MakeRequest::folders)},
      {{"list", 0, true}, Append(&MakeRequest::manifests)},
      {{"stamp", 0, true}, SetStamp},
      {{"volume-size", 0, true}, SetVolumeSize},
      {{"level", 0, true}, SetLevel},
      {{"threads", 0, true}, SetThreads},
      {{"stamp-line", 0, false}, Flag(Options, &PackageOptions::write_stamp_line)},
      {{"keep-order", 0, false}, Flag(Options, &PackageOptions::keep_record_order)},
      {{"quiet", 'q', false}, Flag(Request, &MakeRequest::quiet)},
      {{"web-address", 0, true}, SetWebAddress},
      {{"logo", 0, true}, Text(Request, &MakeRequest::logo_path)},
      {{"elevation", 0, true}, SetElevation},
      {{"icon", 0, true}, Text(Request, &MakeRequest::icon_path)},
      {{"product", 0, true}, Detail(&VersionDetails::product)},
      {{"company", 0, true}, Detail(&VersionDetails::company)},
      {{"description", 0, true}, Detail(&VersionDetails::description)},
      {{"copyright", 0, true}, Detail(&VersionDetails::copyright)},
      {{"file-version", 0, true}, SetFileVersion},
  };
  return kOptions;
}

// Reads the command line of "make"; every mistake in it is a problem.
MakeRequest ParseMake(const std::vector<std::string>& args, Problems& problems) {
  MakeRequest request;
  const std::vector<MakeOption>& table = MakeOptions();
  std::vector<OptionShape> shapes;
  for (const MakeOption& option : table) shapes.push_back(option.shape);
  const std::vector<std::string> refused = ParseOptions(
      args, shapes,
      [&](size_t index, const std::string& value) { return table[index].apply(request, value); },
      [&](const std::string& operand) { request.inputs.push_back(SplitDate(operand, "", "")); });
  for (const std::string& problem : refused) problems.Usage(problem);
  if (request.program.empty()) problems.Usage("falta --program");
  if (request.output.empty()) problems.Usage("falta --output");
  if (!request.have_system) problems.Usage("falta --system");
  if (!request.have_directory) problems.Usage("falta --directory");
  const PackageOptions& options = request.options;
  // The installer reads its settings under these names, which must be plain file names.
  if (request.have_system && !SettingsName(options.system_name)) {
    problems.Usage("el nombre del sistema " + Quoted(options.system_name) +
                   " no vale: no puede estar vacío ni contener \"/\" o \"\\\", porque el "
                   "instalador lee los ajustes con ese nombre");
  }
  if (!options.previous_settings_name.empty() && !SettingsName(options.previous_settings_name)) {
    problems.Usage("el nombre de la versión anterior " + Quoted(options.previous_settings_name) +
                   " no vale: no puede contener \"/\" o \"\\\", porque el instalador lee los "
                   "ajustes con ese nombre");
  }
  if (request.have_directory && options.directory.empty()) {
    problems.Usage("el directorio (--directory) está vacío");
  }
  return request;
}

// Every file to pack: those named on the command line, then each folder's, then each manifest's.
std::vector<Input> GatherInputs(const MakeRequest& request, Problems& problems, std::ostream& err) {
  std::vector<Input> inputs = request.inputs;
  for (const std::string& folder : request.folders) ReadFolder(folder, inputs, problems, err);
  for (const std::string& manifest : request.manifests) ReadManifest(manifest, inputs, problems);
  if (inputs.empty() && problems.empty()) problems.Usage("no hay archivos que empaquetar");
  return inputs;
}

// The package's stamp: --stamp, else SOURCE_DATE_EPOCH read as UTC, else the local time now.
std::optional<DateTime> PackageStamp(const MakeRequest& request, const ToolEnvironment& environment,
                                     Problems& problems) {
  if (request.stamp) return request.stamp;
  if (environment.source_date_epoch) {
    const std::string& epoch = *environment.source_date_epoch;
    std::optional<DateTime> stamp;
    if (const std::optional<uint64_t> seconds = ParseCount(epoch)) {
      const std::time_t when = static_cast<std::time_t>(*seconds);
      if (const std::tm* utc = std::gmtime(&when)) {
        stamp = Compose(utc->tm_mday, utc->tm_mon + 1, utc->tm_year + 1900, utc->tm_hour,
                        utc->tm_min, std::min(utc->tm_sec, 59));
      }
    }
    if (!stamp)
      problems.Usage("la variable SOURCE_DATE_EPOCH " + Quoted(epoch) + " no es una fecha");
    return stamp;
  }
  std::optional<DateTime> now = LocalDateTime(std::time(nullptr), true);
  if (!now) problems.Failed("no se puede leer la hora actual");
  return now;
}

// The program, read once; nothing when it cannot be read, which is then a problem.
std::optional<ProgramImage> ReadProgram(const std::string& program, Problems& problems) {
  const std::string reason = UnreadableReason(program);
  if (!reason.empty()) {
    problems.Failed(program + ": " + reason);
    return std::nullopt;
  }
  Result<ProgramImage> image = ProgramImage::Read(program);
  if (!image.ok()) {
    problems.Failed(image.error().description);
    return std::nullopt;
  }
  return std::move(*image);
}

// The program must be one the installer can be made from: an installer program (one that carries
// the installer's mark: any other would never read the package), and not an installer already (a
// second package behind the first would never be read).
void CheckProgram(const ProgramImage& image, Problems& problems) {
  if (image.CarriesPackage()) {
    return problems.Failed(image.path() +
                           " ya lleva un paquete (¿es un instalador terminado?): dé el programa "
                           "instalador sin paquete");
  }
  if (!image.CarriesInstallerMark()) {
    problems.Failed(image.path() +
                    " no es el programa instalador de actualiza: dé como --program "
                    "el actualiza (actualiza.exe en Windows) de esta versión");
  }
}

// The whole of the file at `path`, which `what` names in the problem when it has more than `limit`
// bytes; nothing when it cannot be read or is too large, which is then a problem.
std::optional<std::string> ReadSmallFile(const std::string& path, uint64_t limit,
                                         const std::string& what, Problems& problems) {
  const std::string reason = UnreadableReason(path);
  if (!reason.empty()) {
    problems.Failed(path + ": " + reason);
    return std::nullopt;
  }
  Result<uint64_t> size = FileSize(path);
  if (!size.ok() || *size > limit) {
    problems.Failed(path + ": " +
                    (size.ok() ? what + " mide " + std::to_string(*size) + " bytes; el máximo es " +
                                     std::to_string(limit)
                               : size.error().description));
    return std::nullopt;
  }
  std::ifstream in(Utf8Path(path), std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) {
    problems.Failed(path + ": no se puede leer");
    return std::nullopt;
  }
  return bytes;
}

// Reads the picture that --logo names into the request; a file that is not a PNG picture within
// the bounds the installer takes is a problem.
void CheckLogo(MakeRequest& request, Problems& problems) {
  if (request.logo_path.empty()) return;
  const std::string& path = request.logo_path;
  std::optional<std::string> picture =
      ReadSmallFile(path, kMaxPublisherLogo, "el logotipo", problems);
  if (!picture) return;
  std::string problem;
  if (!CheckPublisherLogo(*picture, problem)) return problems.Failed(path + ": " + problem);
  request.options.logo = std::move(*picture);
}

// A level other than the manifest's own is written into the program's manifest, which only this
// project's Windows program carries.
void CheckElevation(MakeRequest& request, const ProgramImage* image, Problems& problems) {
  if (request.elevation == Elevation::kAsInvoker) return;
  if (!HasExeExtension(request.program)) {
    return problems.Usage("--elevation es para un programa de Windows (PROGRAMA.exe)");
  }
  if (image == nullptr) return;  // reported with the program
  Result<uint64_t> slot = image->FindElevationSlot();
  if (!slot.ok()) return problems.Failed(slot.error().description);
  request.options.image_patches.push_back(ImagePatch{*slot, ElevationSlot(request.elevation)});
}

// The image the installer is made from: the program's own bytes, shared; or, with an icon or
// version details, a copy of them given those resources after the level its manifest asks for.
void PlanProgramImage(MakeRequest& request, const ProgramImage* image, Problems& problems) {
  if (image != nullptr) request.options.program_image = image->shared_bytes();
  if (request.icon_path.empty() && !request.have_version_details) return;
  if (!HasExeExtension(request.program)) {
    return problems.Usage(
        "--icon y los datos de versión son para un programa de Windows "
        "(PROGRAMA.exe)");
  }
  ProgramBranding branding;
  if (!request.icon_path.empty()) {
    std::optional<std::string> icon =
        ReadSmallFile(request.icon_path, kMaxIconFile, "el icono", problems);
    if (!icon) return;
    branding.icon = std::move(*icon);
  }
  if (request.have_version_details) branding.version = request.version;
  if (image == nullptr || !problems.empty()) return;  // reported already
  std::string copy = image->bytes();
  for (const ImagePatch& patch : request.options.image_patches) {
    copy.replace(patch.offset, patch.bytes.size(), patch.bytes);
  }
  Result<std::string> branded = BrandProgram(std::move(copy), branding);
  if (!branded.ok()) return problems.Failed(image->path() + ": " + branded.error().description);
  request.options.image_patches.clear();
  request.options.program_image = std::make_shared<const std::string>(std::move(*branded));
}

// The output names a file to write, in a folder that exists.
void CheckOutput(const std::string& given, const std::string& output, Problems& problems) {
  std::error_code error;
  for (const std::string& path : {given, output}) {
    if (std::filesystem::is_directory(Utf8Path(path), error)) {
      return problems.Usage("la salida " + Quoted(path) +
                            " es una carpeta: dé el nombre del instalador, por ejemplo " +
                            Utf8Text(Utf8Path(path) / "Instalar"));
    }
  }
  const std::filesystem::path folder = Utf8Path(output).parent_path();
  if (folder.empty()) return;
  if (!std::filesystem::exists(folder, error)) {
    problems.Failed("la carpeta " + Quoted(Utf8Text(folder)) +
                    " de la salida no existe: créela o elija otra salida");
  } else if (!std::filesystem::is_directory(folder, error)) {
    problems.Failed(Quoted(Utf8Text(folder)) + ", la carpeta de la salida, no es una carpeta");
  }
}

// One file of the package from what the user named; nothing when a problem was found.
std::optional<PackageFile> CheckInput(const Input& input, Problems& problems) {
  std::optional<DateTime> date;
  if (input.date_text) {
    const std::string& text = *input.date_text;
    const std::string what =
        input.where + "la fecha " + Quoted(text) + " de " + Quoted(input.given);
    if (text.size() != 12 || text.find_first_not_of("0123456789") != std::string::npos) {
      problems.Usage(what + " está mal formada: deben ser 12 cifras DDMMAAAAHHMM");
      return std::nullopt;
    }
    date = ParseEntryDateText(text);
    if (!date) {
      problems.Usage(what + " no existe en el calendario (DDMMAAAAHHMM)");
      return std::nullopt;
    }
  }
  const std::string reason = UnreadableReason(input.path);
  if (!reason.empty()) {
    problems.Failed(input.where + input.given + ": " + reason);
    return std::nullopt;
  }
  if (!date) date = ModificationTime(input.path);
  if (!date) {
    problems.Failed(input.where + input.given + ": no se puede leer su fecha");
    return std::nullopt;
  }
  const std::string name =
      input.name.empty() ? Utf8Text(Utf8Path(input.path).filename()) : input.name;
  return PackageFile{name, *date, input.path};
}

// Where an input comes from, for a message that names two of them.
std::string Origin(const Input& input) {
  if (input.where.empty()) return Quoted(input.given);
  return Quoted(input.given) + " (" + input.where.substr(0, input.where.size() - 2) + ")";
}

// The files of the package, each checked against the package's rules; every problem is listed.
std::vector<PackageFile> CheckInputs(const PackageOptions& options,
                                     const std::vector<Input>& inputs, Problems& problems) {
  std::vector<PackageFile> files;
  std::map<std::string, size_t> first_by_name;  // the name in upper case -> its first input
  std::vector<size_t> file_inputs;              // the input of each file
  bool named = true;
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::optional<PackageFile> file = CheckInput(inputs[i], problems);
    if (!file) {
      named = false;
      continue;
    }
    const auto [first, added] = first_by_name.emplace(UpperCase(file->name), i);
    if (!added) {
      problems.Failed("el nombre de archivo " + Quoted(file->name) +
                      " está repetido (sin distinguir mayúsculas): viene de " +
                      Origin(inputs[first->second]) + " y de " + Origin(inputs[i]));
      named = false;
      continue;
    }
    Status valid = ValidatePackage(options, {*file});
    if (!valid.ok()) {
      problems.Failed(inputs[i].where + valid.error().description);
      named = false;
    }
    files.push_back(std::move(*file));
    file_inputs.push_back(i);
  }
  // One folder written in two ways, each pair of spellings once, with where each name came from.
  std::map<std::string, std::pair<std::string, size_t>> folders;  // upper case -> first spelling
  std::set<std::pair<std::string, std::string>> reported;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& name = files[i].name;
    for (size_t end = name.find('\\'); end != std::string::npos; end = name.find('\\', end + 1)) {
      const std::string folder = name.substr(0, end);
      const auto [first, added] = folders.emplace(UpperCase(folder), std::make_pair(folder, i));
      if (added || first->second.first == folder) continue;
      named = false;
      if (reported.emplace(first->second.first, folder).second) {
        const size_t other = first->second.second;
        problems.Failed("la carpeta " + Quoted(folder) + " de " + Quoted(name) + " es la carpeta " +
                        Quoted(first->second.first) + " de " + Quoted(files[other].name) +
                        " escrita de otra forma (sin distinguir mayúsculas): vienen de " +
                        Origin(inputs[file_inputs[other]]) + " y de " +
                        Origin(inputs[file_inputs[i]]) +
                        "; escriba la carpeta igual en todos los archivos");
      }
      break;
    }
  }
  // The rules between files (one file's temporary name taken by another) once each file passed.
  if (named && !files.empty()) {
    Status valid = ValidatePackage(options, files);
    if (!valid.ok()) problems.Failed(valid.error().description);
  }
  return files;
}

// Held while a run writes an output: a file beside it, made exclusively, that holds the run's
// process number. A second run for the same output refuses while the first goes on; the file of
// a run that no longer goes on is taken over.
class OutputLock {
 public:
  OutputLock() = default;
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;
  ~OutputLock() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove(Utf8Path(path_), ignored);
  }

  // Takes the lock of `output`; returns why it cannot.
  std::optional<std::string> Take(const std::string& output) {
    const std::string path = output + ".lock";
    for (int attempt = 0; attempt < 2; ++attempt) {
      Result<std::unique_ptr<File>> file = CreateNewFile(path);
      if (file.ok()) {
        const std::string id = std::to_string(CurrentProcessId());
        Status written = (*file)->Write(std::as_bytes(std::span<const char>(id)));
        if (written.ok()) written = (*file)->Close();
        path_ = path;
        if (!written.ok()) return path + ": " + written.error().description;
        return std::nullopt;
      }
      std::string holder;
      bool opened = false;
      {  // closed before the file may be removed, which Windows refuses for an open file
        std::ifstream in(Utf8Path(path), std::ios::binary);
        opened = in.is_open();
        std::getline(in, holder);
      }
      const std::optional<uint64_t> id = ParseCount(holder);
      if (!opened && attempt == 0) continue;  // gone meanwhile
      if (!id || *id > 999999999 || ProcessIsRunning(static_cast<long>(*id))) {
        return "otra ejecución de empaqueta" + (id ? " (proceso " + holder + ")" : std::string()) +
               " está escribiendo " + output + "; espere a que termine (si no hay ninguna, borre " +
               path + ")";
      }
      std::error_code ignored;
      std::filesystem::remove(Utf8Path(path), ignored);
    }
    return "no se puede crear " + path;
  }

 private:
  std::string path_;
};

// Writes the installer as planned, with the progress line on a terminal; the exit status is set
// on failure.
std::optional<WrittenPackage> WriteInstaller(const MakeRequest& request, const std::string& output,
                                             const std::vector<PackageFile>& files,
                                             const ToolEnvironment& environment, std::ostream& err,
                                             int& status) {
  OutputLock lock;
  if (std::optional<std::string> held = lock.Take(output)) {
    err << "empaqueta: " << *held << "\n";
    status = kExitFailed;
    return std::nullopt;
  }
  ProgressLine line(err);
  const bool progress = environment.terminal && !request.quiet;
  Result<WrittenPackage> written =
      WritePackage(request.program, output, files, request.options,
                   progress ? [&line](const PackProgress& now) { line.Update(now); }
                            : std::function<void(const PackProgress&)>());
  line.Clear();
  if (InterruptionRequested()) {
    err << "empaqueta: interrumpido; no se ha dejado nada escrito\n";
    status = kExitInterrupted;
    return std::nullopt;
  }
  if (!written.ok()) {
    err << "empaqueta: " << written.error().description << "\n";
    status = kExitFailed;
    return std::nullopt;
  }
  return std::move(*written);
}

// How many volumes were written, of the sizes given, and, when more than the package's size
// divided by the volume size, why.
std::string VolumeSummary(const WrittenPackage& written, const std::vector<uint64_t>& sizes,
                          uint64_t volume_size) {
  const size_t volumes = sizes.size();
  uint64_t total = 0;
  for (uint64_t size : sizes) total += size;
  const uint64_t fewest = (total + volume_size - 1) / volume_size;
  std::string text = std::to_string(volumes) + (volumes == 1 ? " volumen" : " volúmenes") +
                     " de hasta " + std::to_string(volume_size) + " bytes";
  if (volumes <= fewest) return text + "\n";
  text += ", " + std::to_string(volumes - fewest) + " más de los " + std::to_string(fewest) +
          " que pediría el tamaño del paquete (" + std::to_string(total) +
          " bytes): un volumen que no es el último debe terminar dentro de los datos de un "
          "archivo, tras bloques enteros de 512 bytes";
  // A volume that ends earlier than its last two chunks ran out of room for record headers.
  size_t short_volumes = 0;
  for (size_t v = 0; v + 1 < volumes; ++v) {
    if (sizes[v] + 2 * ChunkSize + kTrailerSize < volume_size) ++short_volumes;
  }
  if (short_volumes > 0) {
    const auto begun =
        std::minmax_element(written.records_begun.begin(), written.records_begun.end() - 1);
    const std::string range =
        *begun.first == *begun.second
            ? std::to_string(*begun.first)
            : "de " + std::to_string(*begun.first) + " a " + std::to_string(*begun.second);
    text +=
        ", y solo puede empezar archivos cuyas cabeceras (8 bytes y el nombre con "
        "\".BAK.gz\" cada una) sumen hasta " +
        std::to_string(kMaxVolumeRecordHeaders) + " bytes, así que " +
        std::to_string(short_volumes) + " terminan antes: aquí empiezan " + range +
        " archivo(s) en cada volumen anterior al último, y los " +
        std::to_string(written.records_begun.back()) +
        " más pequeños van al último. Con volúmenes mayores hacen falta menos";
  }
  return text + "\n";
}

// Lists what was packed and the volumes written, and warns of volumes left from an older package.
void ReportPackage(const MakeRequest& request, const std::vector<Input>& inputs,
                   const std::vector<PackageFile>& files, const std::string& output,
                   const WrittenPackage& written, std::ostream& out, std::ostream& err) {
  if (!request.quiet) {
    for (size_t i = 0; i < files.size(); ++i) {
      out << "  " << files[i].name;
      if (inputs[i].given != files[i].name) out << "  (de " << inputs[i].given << ")";
      out << "\n";
    }
    std::vector<uint64_t> sizes;
    for (const std::string& path : written.volume_paths) {
      Result<uint64_t> size = FileSize(path);
      sizes.push_back(size.ok() ? *size : 0);
      out << path << ": " << (size.ok() ? std::to_string(*size) : std::string("?")) << " bytes\n";
    }
    out << files.size() << " archivo(s) empaquetado(s)\n";
    if (request.options.volume_size > 0) {
      out << VolumeSummary(written, sizes, request.options.volume_size);
    }
  }
  for (const std::string& stale : StaleVolumes(output, written.volume_paths.size())) {
    err << "empaqueta: aviso: " << stale
        << " es de un paquete anterior y no forma parte de este; no lo distribuya\n";
  }
}

int Make(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
         const ToolEnvironment& environment) {
  Problems problems;
  MakeRequest request = ParseMake(args, problems);
  if (!problems.empty()) return problems.Report(err);
  const std::vector<Input> inputs = GatherInputs(request, problems, err);
  const std::optional<DateTime> stamp = PackageStamp(request, environment, problems);
  const std::string output = InstallerPath(request.program, request.output);
  request.options.windows_target = HasExeExtension(request.program);
  const std::optional<ProgramImage> image = ReadProgram(request.program, problems);
  if (image) CheckProgram(*image, problems);
  CheckOutput(request.output, output, problems);
  CheckLogo(request, problems);
  CheckElevation(request, image ? &*image : nullptr, problems);
  PlanProgramImage(request, image ? &*image : nullptr, problems);
  const std::vector<PackageFile> files = CheckInputs(request.options, inputs, problems);
  if (!problems.empty()) return problems.Report(err);
  request.options.stamp = *stamp;

  if (image->IsSigned()) {
    err << "empaqueta: aviso: " << request.program
        << " está firmado, y el paquete rompe esa firma; firme el instalador terminado\n";
  }
  int status = kExitOk;
  const std::optional<WrittenPackage> written =
      WriteInstaller(request, output, files, environment, err, status);
  if (!written) return status;
  ReportPackage(request, inputs, files, output, *written, out, err);
  return kExitOk;
}

// The single file named by the command line of "inspect" or "list", whose `shapes` are its
// options; nothing when the command line is wrong, which has then been reported.
std::optional<std::string> OneFile(const std::string& command, const std::vector<std::string>& args,
                                   std::span<const OptionShape> shapes,
                                   const OptionHandler& on_option, std::ostream& err) {
  std::vector<std::string> files;
  Problems problems;
  for (const std::string& problem :
       ParseOptions(args, shapes, on_option,
                    [&files](const std::string& operand) { files.push_back(operand); })) {
    problems.Usage(problem);
  }
  if (files.size() != 1) problems.Usage(command + " necesita un archivo");
  if (!problems.empty()) {
    problems.Report(err);
    return std::nullopt;
  }
  return files[0];
}

int Inspect(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::optional<std::string> file = OneFile(
      "inspect", args, {}, [](size_t, const std::string&) { return Refusal(); }, err);
  if (!file) return kExitUsage;
  Result<size_t> defects = InspectPackage(*file, out);
  if (!defects.ok()) {
    err << "empaqueta: " << defects.error().description << "\n";
    return kExitFailed;
  }
  if (*defects > 0) {
    err << "empaqueta: " << *file << ": el paquete tiene " << *defects << " defecto(s)\n";
    return kExitFailed;
  }
  return kExitOk;
}

int List(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  static constexpr OptionShape kShapes[] = {{"json", 0, false}};
  ListFormat format = ListFormat::kText;
  const std::optional<std::string> file = OneFile(
      "list", args, kShapes,
      [&format](size_t, const std::string&) {
        format = ListFormat::kJson;
        return Refusal();
      },
      err);
  if (!file) return kExitUsage;
  Status listed = ListPackage(*file, out, format);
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

std::optional<uint64_t> ParseByteCount(const std::string& text) {
  const size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
  const std::optional<uint64_t> number = ParseCount(text.substr(0, digits));
  if (!number) return std::nullopt;
  std::string unit = UpperCase(text.substr(digits));
  if (unit.ends_with("B")) unit.pop_back();
  static const std::map<std::string, uint64_t> kMultiples = {
      {"", 1},      {"K", 1000},         {"M", 1000 * 1000},        {"G", 1000 * 1000 * 1000},
      {"KI", 1024}, {"MI", 1024 * 1024}, {"GI", 1024 * 1024 * 1024}};
  const auto multiple = kMultiples.find(unit);
  if (multiple == kMultiples.end()) return std::nullopt;
  if (*number > std::numeric_limits<uint64_t>::max() / multiple->second) return std::nullopt;
  return *number * multiple->second;
}

std::string PackagePathName(const std::string& relative) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= relative.size()) {
    const size_t end = std::min(relative.find_first_of("/\\", start), relative.size());
    const std::string part = relative.substr(start, end - start);
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string name;
  for (const std::string& part : parts) name += (name.empty() ? "" : "\\") + part;
  return name;
}

FolderTree ReadFolderTree(const std::string& folder) {
  FolderTree tree;
  std::vector<std::string> folders;  // every folder taken into the walk
  std::set<std::string> filled;      // the folders with a file at some depth under them
  std::error_code error;
  const std::filesystem::path root = Utf8Path(folder);
  std::filesystem::recursive_directory_iterator it(root, error);
  for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::u8string generic = it->path().lexically_relative(root).generic_u8string();
    const std::string relative(generic.begin(), generic.end());
    std::error_code kind_error;
    const bool directory = it->is_directory(kind_error);
    if (Utf8Text(it->path().filename()).starts_with(".")) {
      tree.hidden.push_back(relative + (directory ? "/" : ""));
      if (directory) it.disable_recursion_pending();
    } else if (it->is_symlink(kind_error) && directory) {
      tree.refused.push_back(relative + "/");
    } else if (it->is_regular_file(kind_error)) {
      tree.files.push_back(TreeFile{Utf8Text(it->path()), PackagePathName(relative)});
      if (it->is_symlink(kind_error)) {
        std::error_code unread;
        const std::filesystem::path target = std::filesystem::read_symlink(it->path(), unread);
        tree.links.push_back(relative + " -> " + (unread ? "?" : Utf8Text(target)));
      }
      for (size_t end = relative.rfind('/'); end != std::string::npos && end > 0;
           end = relative.rfind('/', end - 1)) {
        if (!filled.insert(relative.substr(0, end)).second) break;  // its folders are in too
      }
    } else if (directory) {
      folders.push_back(relative);
    } else {
      tree.refused.push_back(relative);
    }
  }
  if (error) tree.error = Reason(error);
  // The folders without a file, each under a folder that has one (or the tree's own).
  for (const std::string& walked : folders) {
    const size_t slash = walked.rfind('/');
    if (!filled.contains(walked) &&
        (slash == std::string::npos || filled.contains(walked.substr(0, slash)))) {
      tree.empty.push_back(walked + "/");
    }
  }
  std::sort(tree.empty.begin(), tree.empty.end());
  std::sort(tree.links.begin(), tree.links.end());
  std::sort(tree.files.begin(), tree.files.end(),
            [](const TreeFile& a, const TreeFile& b) { return a.name < b.name; });
  std::sort(tree.hidden.begin(), tree.hidden.end());
  std::sort(tree.refused.begin(), tree.refused.end());
  return tree;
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
      out << HelpText(args[0]);
      return kExitOk;
    }
    if (arg == "--version" || arg == "-V") {
      out << "empaqueta " << ACTUALIZA_VERSION << "\n";
      return kExitOk;
    }
  }
  if (args.empty()) return Usage(err, "falta la orden (make, inspect o list)");
  if (args[0] == "help") {
    out << HelpText(args.size() > 1 ? args[1] : "");
    return kExitOk;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "make") return Make(rest, out, err, environment);
  if (args[0] == "inspect") return Inspect(rest, out, err);
  if (args[0] == "list") return List(rest, out, err);
  return Usage(err, "orden desconocida " + args[0]);
}

}  // namespace actualiza
