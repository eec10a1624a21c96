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
#include "package/volume_chain.h"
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
//
// What is hashed is what is installed. When the package carries the publisher's digests, every
// byte of a continuation volume is read once, in order, through the volume's digest, also the
// bytes of records passed over; the bytes handed out are those hashed. A volume is compared with
// its digest once its last byte has been read, before any byte of the next volume is handed out
// (no record header of a later volume is read before), and a volume that does not match ends the
// program with the damaged-package message naming it. A read of such a volume that was skipped
// leaves it unvouched, and so damaged. Until its volume has matched, a record's bytes are
// unvouched: the caller gives no file its name before Vouches(LastRecordVolumes()) of its
// record holds. Once the last record's data has been copied or passed over, the stream reads the
// rest of its volume through the digest itself (ConfirmVolumesUsed), so that every volume used
// has matched before the last files can take their names.
//
// Each record's target name is also held to the package's one spelling (SpellingRule) as it is
// read: a name that spells a folder otherwise than the entries and the records before it, or
// that differs from its entry's in letter case, is damage. The structure walk refuses such
// packages before anything changes; a volume that comes from removable media is judged here.
class PackageStream : private ChainHost {
 public:
  PackageStream(const UpdateState& state, ReaderServices services);
  ~PackageStream() override;
  PackageStream(const PackageStream&) = delete;
  PackageStream& operator=(const PackageStream&) = delete;

  // Opens volume 0, the program's own file, and stands at the first record.
  StepOutcome OpenPackage();

  // Reads the header of the next record; the stream then stands at the record's first data byte.
  // A name length outside 1 to 255, a negative data length, or a header that does not lie whole
  // before the volume's trailer is a damaged package, as is a name of another spelling.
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

  // The volumes that the bytes of the record read last came from: its header's volume through
  // that of its last data byte copied (its header's volume until its data is copied).
  RecordVolumes LastRecordVolumes() const { return record_volumes_; }

  // Whether every volume up to `volumes.last` has matched its digest (or needs none): the bytes
  // of a record whose volumes these are are the publisher's, and its file may take its name.
  // Volume 0, and every volume of a package without digests, need none.
  bool Vouches(const RecordVolumes& volumes) const { return chain_.Vouches(volumes); }
  int VerifiedThrough() const { return chain_.VerifiedThrough(); }

  // Reads what is left of the current volume through its digest and compares it, so that every
  // volume whose bytes were used has matched; ends the program with the damaged-package message
  // when it does not. Nothing to do without digests, in volume 0, or when done before. The stream
  // does it itself once the data of record FileCount, the last, has been copied or passed over,
  // before CopyRecordData or SkipRecordData returns; a byte of the volume read after it is
  // damage. Called by a reader that stops before the last record.
  StepOutcome ConfirmVolumesUsed();

  // Shows the damaged-package message naming the current volume, closes the volume and `output`,
  // and ends the program.
  [[noreturn]] void EndDamaged(File* output = nullptr);

  // Releases the current volume.
  void Close();

  int VolumeNumber() const { return chain_.VolumeNumber(); }
  int64_t VolumeLength() const { return chain_.VolumeLength(); }
  // The 0-based offset of the next byte to read in the current volume.
  int64_t ReadOffset() const { return chain_.Offset(); }

 private:
  // The chain's host: reads as steps of the runner, continuation volumes beside the program or
  // on the removable drive, damage as the end of the program.
  ChainRead Read(File* volume, int64_t offset, std::span<std::byte> buffer) override;
  ChainRead OpenVolume(int n, std::unique_ptr<File>& volume,
                       std::optional<int64_t>& length) override;
  // Never returns: damage ends the program.
  bool Damaged(const VolumeDamage& damage) override;

  // Returns the path of `name` on the removable drive once it is there, or `beside` (the
  // volume's path beside the program) once a file is there after the prompt was answered; asks
  // for the disk until then, or ends the program when the user gives up.
  std::string WaitForDisk(const std::string& name, const std::string& beside);
  // Copies `length` data bytes to `output`. With `guarded`, `output` applies the error policy
  // to its writes itself; otherwise each write is a step of its own.
  StepOutcome Copy(int64_t length, File* output, bool guarded);
  // Confirms the volumes used once the last record is done with.
  StepOutcome AfterRecord();
  static StepOutcome Outcome(ChainStep step) {
    return step == ChainStep::kAbandoned ? StepOutcome::kAbandoned : StepOutcome::kDone;
  }

  const UpdateState& state_;
  ReaderServices services_;
  VolumeChain chain_;
  // The output of the copy under way, closed when a volume is found damaged.
  File* output_ = nullptr;
  RecordVolumes record_volumes_;
  int records_read_ = 0;
  SpellingRule spelling_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_PACKAGE_PACKAGE_STREAM_H_
