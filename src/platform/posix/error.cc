#include "platform/error.h"

#include <locale.h>

#include <cerrno>
#include <clocale>
#include <cstring>

namespace actualiza {

Error ErrorFromErrno(int error_number) {
  Error error;
  error.code = error_number;
  error.kind = KindOfErrno(error_number);
  // The description follows the user's locale, as the rest of the system's messages do. The
  // locale is loaded once: loading it reads several files, and failures are common (every file
  // that an update removes before creating it is first looked for by a removal that may fail).
  static const locale_t user_locale = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (user_locale != static_cast<locale_t>(0)) {
    error.description = strerror_l(error_number, user_locale);
  } else {
    error.description = std::strerror(error_number);
  }
  return error;
}

bool IsNotFound(const Error& error) { return error.code == ENOENT || error.code == ENOTDIR; }

bool IsNameTooLong(const Error& error) { return error.code == ENAMETOOLONG; }

bool IsAlreadyExists(const Error& error) { return error.code == EEXIST; }

bool IsNoSpace(const Error& error) { return error.code == ENOSPC; }

bool IsReadOnlyMedium(const Error& error) { return error.code == EROFS; }

}  // namespace actualiza
