#ifndef ACTUALIZA_TOOLS_PACKER_LIB_CLI_H_
#define ACTUALIZA_TOOLS_PACKER_LIB_CLI_H_

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/date_time.h"

namespace actualiza {

// Exit codes of the packaging tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;         // the package could not be written, or has defects
inline constexpr int kExitUsage = 2;          // the command line or a manifest is wrong
inline constexpr int kExitInterrupted = 130;  // stopped by a signal; nothing was left behind

// What the tool takes from its surroundings besides its arguments.
struct ToolEnvironment {
  // The value of SOURCE_DATE_EPOCH, when set: seconds since 1970 that give the stamp (as UTC
  // time) when --stamp is not given, so that a rebuild gives the same bytes.
  std::optional<std::string> source_date_epoch{};
  // Whether the error stream is a terminal; the progress line is drawn only there.
  bool terminal = false;
};

// Runs the packaging tool with its arguments (without the program name). Reports go to `out`,
// errors, warnings and the progress line to `err`.
int RunPackagingTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     const ToolEnvironment& environment = {});

// "DD/MM/YYYY HH:MM:SS" or "DD/MM/YYYY HH:MM", fields in their calendar ranges.
std::optional<DateTime> ParseStampText(const std::string& text);

// A byte count, optionally followed by a multiple: K, M, G (powers of 1000) or Ki, Mi, Gi (powers
// of 1024), in either letter case and optionally ending in "B"; nothing when malformed or too
// large.
std::optional<uint64_t> ParseByteCount(const std::string& text);

// The name a file takes in the package from its path below the folder it was given from, with "/"
// or "\" between parts: the parts joined by "\", empty and "." parts dropped and "part/.." folded.
// A path that climbs out of the folder keeps its ".." and is refused by the package's name rule.
std::string PackagePathName(const std::string& relative);

// A file found by --from: where it is read, and its name in the package.
struct TreeFile {
  std::string path;
  std::string name;
};

// What --from finds under a folder: every ordinary file at any depth, sorted by package name. A
// link to a file counts as the file it leads to, and is named in `links` ("b.txt -> a.txt"): the
// package carries the bytes, and the installer writes a file, not a link. Hidden files and
// folders (a name starting with ".") are left out and named in `hidden`, with "/" after a folder;
// a folder under which no file is taken is named in `empty` ("logs/"; a folder inside one named
// there is not named again), since the package carries files alone and the installer makes only
// the folders of the files it installs; a link to a folder and any other entry that is not a
// file are named in `refused`. `error` says why the tree could not be read. Paths are relative to
// the folder, with "/" between parts.
struct FolderTree {
  std::vector<TreeFile> files;
  std::vector<std::string> hidden;
  std::vector<std::string> empty;
  std::vector<std::string> links;
  std::vector<std::string> refused;
  std::string error;
};
FolderTree ReadFolderTree(const std::string& folder);

// Twelve digits DDMMYYYYHHMM naming a real minute.
std::optional<DateTime> ParseEntryDateText(const std::string& text);

}  // namespace actualiza

#endif  // ACTUALIZA_TOOLS_PACKER_LIB_CLI_H_
