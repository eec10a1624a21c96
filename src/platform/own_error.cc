#include <cerrno>

#include "platform/error.h"

namespace actualiza {

ErrorKind KindOfErrno(int error_number) {
  switch (error_number) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ErrorKind::kAccess;
    default:
      return ErrorKind::kOther;
  }
}

Error MakeError(OwnError which) {
  Error error;
  error.kind = ErrorKind::kOther;
  switch (which) {
    case OwnError::kInvalidArgument:
      error.description = "Argumento o llamada a procedimiento no válidos";
      break;
    case OwnError::kOverflow:
      error.description = "Desbordamiento";
      break;
    case OwnError::kOutOfRange:
      error.description = "Subíndice fuera del intervalo";
      break;
    case OwnError::kBadPosition:
      error.description = "Número de registro o posición de archivo no válidos";
      break;
    case OwnError::kShortRead:
      error.description = "Se leyó más allá del final del archivo";
      break;
    case OwnError::kShortWrite:
      error.description = "No se pudo escribir el archivo completo";
      break;
    case OwnError::kDateOutOfRange:
      error.description = "Fecha fuera del intervalo válido";
      break;
    case OwnError::kNotOpen:
      error.description = "El archivo no está abierto";
      break;
    case OwnError::kNotSupported:
      error.description = "Operación no admitida";
      break;
  }
  return error;
}

}  // namespace actualiza
