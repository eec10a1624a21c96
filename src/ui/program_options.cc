#include "ui/program_options.h"

#include <memory>

#include "package/package_format.h"
#include "package/signed_image.h"

#ifndef ACTUALIZA_VERSION
#define ACTUALIZA_VERSION "?"
#endif

namespace actualiza {

bool CarriesPackage(FileSystem& file_system, const std::string& path) {
  Result<std::unique_ptr<File>> file = file_system.OpenRead(path);
  if (!file.ok()) return false;
  Result<uint64_t> length = PackageVolumeLength(**file);
  if (!length.ok()) return false;
  Result<PackageTrailer> trailer = ReadPackageTrailer(**file, *length);
  return trailer.ok() && trailer->signature == PackageSignature;
}

std::optional<int> AnswerCommandLine(const std::vector<std::string>& arguments,
                                     bool carries_package, std::ostream& out) {
  if (carries_package || arguments.size() != 1) return std::nullopt;
  if (arguments[0] == "--version") {
    out << "actualiza " << ACTUALIZA_VERSION << "\n";
    return 0;
  }
  if (arguments[0] == "--help") {
    out << "Uso: actualiza [--help | --version]\n"
           "\n"
           "actualiza es el instalador de actualizaciones: la actualización viaja dentro del\n"
           "propio programa, añadida por empaqueta(1). Un programa con paquete no lee su\n"
           "línea de órdenes; se ejecuta sin argumentos y muestra sus ventanas.\n"
           "Este programa no lleva paquete: sin argumentos muestra el aviso \"Incompleto\".\n"
           "\n"
           "  --help     muestra esta ayuda\n"
           "  --version  muestra la versión\n"
           "\n"
           "Estados de salida: 0 actualización completa, 1 con archivos que fallaron, 2 la\n"
           "persona salió, 3 paquete incompleto, dañado o vacío, 4 fallo al iniciar o sin\n"
           "pantalla, 5 el sistema pidió terminar (una señal, el fin de la sesión).\n";
    return 0;
  }
  return std::nullopt;
}

}  // namespace actualiza
