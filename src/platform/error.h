#ifndef ACTUALIZA_PLATFORM_ERROR_H_
#define ACTUALIZA_PLATFORM_ERROR_H_

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace actualiza {

// How a failure is treated by the program. kAccess is the path or file access error: the file or
// path cannot be reached in the way asked for. kBadFileName stands for a device or path that does
// not exist at all (a missing removable drive). Everything else is kOther.
enum class ErrorKind { kAccess, kBadFileName, kOther };

// The program's own failure kinds, for failures that no system call reports.
enum class OwnError {
  kInvalidArgument,
  kOverflow,
  kOutOfRange,
  kBadPosition,
  kShortRead,
  kShortWrite,
  kDateOutOfRange,
  kNotOpen,
  kNotSupported,
};

struct Error {
  ErrorKind kind = ErrorKind::kOther;
  // The description shown to the user, in the user's language where the system provides it.
  std::string description;
  // The system's number for system failures (errno; on Windows the system error code, except
  // where ErrorFromErrno made it), 0 for the program's own.
  int code = 0;
};

// An error for a failed system call, classified by its errno value.
Error ErrorFromErrno(int error_number);
// The kind of failure an errno value stands for, on every system.
ErrorKind KindOfErrno(int error_number);
Error MakeError(OwnError which);
// Whether a failure of an operation on a path says that nothing stands at that path.
bool IsNotFound(const Error& error);
// Whether a failure of an operation on a path says that the name is too long for the file system
// to hold: nothing can stand at such a path.
bool IsNameTooLong(const Error& error);

// Whether a failure to create a file says that something already stands at its path.
bool IsAlreadyExists(const Error& error);

// Whether a failure says that the disk has no room left for what was asked.
bool IsNoSpace(const Error& error);

// Whether a failure says that the medium itself cannot be written (a file system mounted
// read-only, a write-protected disk): no user's rights can change that.
bool IsReadOnlyMedium(const Error& error);

// The outcome of an operation without a value.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)) {}  // NOLINT: implicit on purpose.
  bool ok() const { return !error_.has_value(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

inline Status OkStatus() { return Status(); }

// A value or the error that prevented it.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT: implicit on purpose.
  Result(Error error) : v_(std::move(error)) {}  // NOLINT: implicit on purpose.
  bool ok() const { return std::holds_alternative<T>(v_); }
  T& value() { return std::get<T>(v_); }
  const T& value() const { return std::get<T>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<Error>(v_); }
  Status status() const { return ok() ? Status() : Status(error()); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_ERROR_H_
