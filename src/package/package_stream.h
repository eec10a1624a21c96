#ifndef ACTUALIZA_PACKAGE_PACKAGE_STREAM_H_
#define ACTUALIZA_PACKAGE_PACKAGE_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dialog_services.h"
#include "core/progress_view.h"
#include "core/step_runner.h"
#include "core/update_state.h"
#include "package/package_format.h"
#include "platform/file_system.h"
#include "platform/removable_drive.h"

namespace actualiza {

// The file name of a path: the text after its last "/", "\" or ":", whichever comes later; the
// whole text when it holds none of them.
std::string GetFile(std::string_view path);

// GetFile without the extension: cut before the last point when the file name holds one.
std::string GetFileNom(std::string_view path);

// The name of volume `n` as messages show it and, for n >= 1, as it is looked for beside the
// program: the program's own file for volume 0, ExeBasePath + n + ".bak" for the others.
std::string VolumeName(const UpdateState& state, int n);

// The file name under which volume `n` (n >= 1) is looked for on the removable drive.
std::string FloppyName(const UpdateState& state, int n);

// How many bytes of a record's data the current volume yields before the reader goes on in the
// next one. `left` is the count of bytes between the read position and the volume's trailer,
// `remaining` the count of the record's bytes still to read; the bytes already read of the
// record are a whole number of chunks. A volume yields all that remains when it holds it, else
// as many whole chunks as lie before its trailer. A result of 0 with `remaining` > 0 means that
// the next volume must be opened.
int64_t BytesFromVolume(int64_t left, int64_t remaining);

// What the reader needs from its surroundings.
struct ReaderServices {
  FileSystem& file_system;
  DialogServices& dialogs;
  // Hidden when the user gives up waiting for a disk.
  ProgressView& view;
  // Where a continuation volume is looked for when it is not beside the program.
  RemovableDrive& drive;
  // Every file operation of the reader is one step through it.
  StepRunner& runner;
};

// A record header as read: the record name decoded from code page 1252 and the data length.
struct RecordHeader {
  std::string name;
  int32_t data_length = 0;
};

// Reads the file records of the package in order, across its volumes, for one update run.
//
// The functions that return StepOutcome return kAbandoned when the runner abandoned one of their
// steps, and the caller must stop at once; otherwise kDone, also when some step was skipped. The
// reader ends the program itself (DialogServices::EndProgram) on a damaged package and when the
// user gives up waiting for a disk.
//
// Where a volume ends is reckoned from the position actually reached: before each chunk of
// record data the bytes left before the volume's trailer are compared with the chunk's length.
// A package whose volumes end where its writer may end them switches at exactly the same chunk
// as a count of copied chunks would make it switch, and a record that is passed over may cross
// into the next volume as well, so a later copy never starts at a wrong place. Record data is
// never taken from a trailer or from beyond a volume's end.
class PackageStream {
 public:
  PackageStream(const UpdateState& state, ReaderServices services);
  ~PackageStream();
  PackageStream(const PackageStream&) = delete;
  PackageStream& operator=(const PackageStream&) = delete;

  // Opens volume 0, the program's own file, and stands at the first record.
  StepOutcome OpenPackage();

  // Reads the header of the next record; the stream then stands at the record's first data byte.
  // A name length outside 1 to 255, a negative data length, or a header that does not lie whole
  // before the volume's trailer is a damaged package.
  StepOutcome ReadRecordHeader(RecordHeader& header);

  // Passes over the record's `length` data bytes. What lies beyond the current volume is passed
  // over only when the next record is read or copied: the next volume is opened (and asked for)
  // only when one of its bytes is needed, never for the rest of a last record passed over.
  StepOutcome SkipRecordData(int32_t length);

  // Copies the record's `length` data bytes to `output` (which may be null when it could not be
  // created; each write then fails through the runner), changing volumes as needed. The stream
  // stands behind the record's data afterwards, whatever steps were skipped.
  StepOutcome CopyRecordData(int32_t length, File* output);

  // The same, to an output that runs its writes under the run's error policy itself, so that a
  // repeated write can go on from where a failed one stopped: a write it fails abandons the copy.
  StepOutcome CopyRecordDataGuarded(int32_t length, File& output);

  // Shows the damaged-package message naming the current volume, closes the volume and `output`,
  // and ends the program.
  [[noreturn]] void EndDamaged(File* output = nullptr);

  // Releases the current volume.
  void Close();

  int VolumeNumber() const { return volume_number_; }
  int64_t VolumeLength() const { return volume_length_; }
  // The 0-based offset of the next byte to read in the current volume.
  int64_t ReadOffset() const { return offset_; }

 private:
  // Closes the current volume, then finds, opens and checks the next one: its trailer, and its
  // whole content against the publisher's digest of it when the package carries them.
  StepOutcome OpenNextVolume(File* output);
  // Returns the path of `name` on the removable drive once it is there, or `beside` (the
  // volume's path beside the program) once a file is there after the prompt was answered; asks
  // for the disk until then, or ends the program when the user gives up.
  std::string WaitForDisk(const std::string& name, const std::string& beside);
  // Passes over the bytes of a skipped record that lie in later volumes, opening them.
  StepOutcome SettleSkip();
  // Copies `length` data bytes to `output`. With `guarded`, `output` applies the error policy
  // to its writes itself; otherwise each write is a step of its own.
  StepOutcome Copy(int64_t length, File* output, bool guarded);
  // Reads `buffer.size()` bytes at the read position as one step; a skipped read leaves zeros.
  // Bytes the read-ahead window holds are taken from it without a step. With `read_ahead`, a
  // read that misses the window refills it from the read position; when that fails, only the
  // bytes asked for are read, as the step.
  StepOutcome ReadStep(std::span<std::byte> buffer, bool read_ahead);
  // The 0-based offset of the current volume's trailer.
  int64_t DataEnd() const { return volume_length_ - kTrailerSize; }

  const UpdateState& state_;
  ReaderServices services_;
  std::unique_ptr<File> volume_;
  int volume_number_ = 0;
  int64_t volume_length_ = 0;
  int64_t offset_ = 0;
  // Bytes of the record last passed over that lie beyond the current volume's data.
  int64_t pending_skip_ = 0;
  std::vector<std::byte> buffer_;
  // The read-ahead window: window_length_ bytes of the current volume from window_start_.
  std::vector<std::byte> window_;
  int64_t window_start_ = 0;
  int64_t window_length_ = 0;
};

}  // namespace actualiza

#endif  // ACTUALIZA_PACKAGE_PACKAGE_STREAM_H_
