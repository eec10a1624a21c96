#ifndef ACTUALIZA_TESTS_STARTUP_STARTUP_FIXTURE_H_
#define ACTUALIZA_TESTS_STARTUP_STARTUP_FIXTURE_H_

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/update_state.h"
#include "doubles/fault_file_system.h"
#include "package/package_format.h"
#include "platform/file_system.h"
#include "platform/settings.h"
#include "startup/startup.h"
#include "startup/startup_windows.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

namespace actualiza {

// 18 December 2024, 13:26:43.
inline constexpr DateTime kStamp = 45644.5602199074;

// The parts of a program file with an appended package, each replaceable by a test.
struct PackageSpec {
  std::string image = std::string(
                          "\x7f"
                          "ELF program image ",
                          18) +
                      std::string(64, 'x');
  // Header text as code page 1252 bytes.
  std::string header_text = "Nomina|/opt/nomina|1|0|nomina.exe,261020241159";
  DateTime stamp = kStamp;
  std::optional<DateTime> header_stamp;    // defaults to `stamp`
  std::optional<int32_t> header_position;  // defaults to the byte behind the image
  std::optional<int32_t> text_length;      // defaults to the text's length
  // Bytes between the header text and the trailer; by default one record of no data, named
  // "registro" + k, for each of the count's entries, so that the package is whole in its
  // structure.
  std::optional<std::string> records;
  std::string signature = std::string(PackageSignature);
};

// One record of no data for each entry that the header text counts.
inline std::string RecordsForHeader(const std::string& header_text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t bar; (bar = header_text.find('|', start)) != std::string::npos; start = bar + 1) {
    fields.push_back(header_text.substr(start, bar - start));
  }
  fields.push_back(header_text.substr(start));
  if (fields.size() < 3) return std::string();
  const double count = LeadingNumber(fields[2]);
  if (!(count >= 1 && count <= kMaxFileCount)) return std::string();
  std::string out;
  for (int k = 1; k <= static_cast<int>(std::nearbyint(count)); ++k) {
    const std::string name = "registro" + std::to_string(k) + std::string(kRecordSuffix);
    EncodeInt32(static_cast<int32_t>(name.size()), out);
    out += name;
    EncodeInt32(0, out);
  }
  return out;
}

inline std::string BuildProgramFile(const PackageSpec& spec) {
  std::string out = spec.image;
  EncodeDouble(spec.header_stamp.value_or(spec.stamp), out);
  EncodeInt32(spec.text_length.value_or(static_cast<int32_t>(spec.header_text.size())), out);
  out += spec.header_text;
  out += spec.records ? *spec.records : RecordsForHeader(spec.header_text);
  EncodeInt32(spec.header_position.value_or(static_cast<int32_t>(spec.image.size()) + 1), out);
  EncodeDouble(spec.stamp, out);
  out += spec.signature;
  return out;
}

// The windows that start-up drives, recording every call in order as "Name" or "Name:argument".
class FakeWindows final : public StartupWindows {
 public:
  Status SetTitleLabels(const std::string& text) override { return Record("SetTitleLabels", text); }
  Status SetCaption(const std::string& text) override { return Record("SetCaption", text); }
  Status ShowBackdrop() override { return Record("ShowBackdrop", ""); }
  Status PaintBackdrop() override { return Record("PaintBackdrop", ""); }
  int Doit(const std::string& system_name) override {
    calls.push_back("Doit:" + system_name);
    return doit_answer;
  }
  Result<ExitStatus> ShowLocationWindow() override {
    Status status = Record("ShowLocationWindow", "");
    if (!status.ok()) return status.error();
    return location_status;
  }

  bool Called(const std::string& name) const {
    for (const std::string& call : calls) {
      if (call == name || call.rfind(name + ":", 0) == 0) return true;
    }
    return false;
  }

  std::vector<std::string> calls;
  // Calls by name that fail with the given error.
  std::map<std::string, Error> failures;
  int doit_answer = 1;
  ExitStatus location_status = ExitStatus::kSuccess;

 private:
  Status Record(const std::string& name, const std::string& argument) {
    calls.push_back(argument.empty() ? name : name + ":" + argument);
    auto it = failures.find(name);
    if (it != failures.end()) return it->second;
    return OkStatus();
  }
};

// A settings store whose reads of one key fail; every other read goes to `inner`.
class FailingSettings final : public SettingsStore {
 public:
  FailingSettings(SettingsStore& inner, std::string application, std::string key)
      : inner_(inner), application_(std::move(application)), key_(std::move(key)) {}
  Result<std::string> ReadSetting(const std::string& application, const std::string& section,
                                  const std::string& key) override {
    if (application == application_ && key == key_) {
      return Error{ErrorKind::kOther, "Error de entrada/salida", 5};
    }
    return inner_.ReadSetting(application, section, key);
  }

 private:
  SettingsStore& inner_;
  std::string application_;
  std::string key_;
};

// A program file in a temporary directory, its settings directory, and a run of start-up.
class StartupTest : public ::testing::Test {
 protected:
  StartupTest() : settings_(dir_ / "config") { std::filesystem::create_directory(dir_ / "config"); }

  // Writes an INI file for `application` with the given lines below [Generales].
  void WriteSettings(const std::string& application, const std::string& lines) {
    WriteFileBytes(dir_ / ("config/" + application + ".ini"), "[Generales]\n" + lines);
  }

  std::string WriteProgram(const PackageSpec& spec, const std::string& name = "actualiza") {
    std::string path = dir_ / name;
    WriteFileBytes(path, BuildProgramFile(spec));
    return path;
  }

  // Runs start-up on `program_path`; returns how the program ended.
  ExitStatus Run(const std::string& program_path, SettingsStore* settings = nullptr) {
    StartupServices services{fs_, settings ? *settings : settings_, dialogs_, windows_};
    try {
      RunStartup(program_path, state_, services);
    } catch (const ProgramEnded& ended) {
      return ended.status;
    }
    ADD_FAILURE() << "start-up returned";
    return ExitStatus::kSuccess;
  }

  ExitStatus Run(const PackageSpec& spec) { return Run(WriteProgram(spec)); }

  // The one box that ended the program.
  const ScriptedDialogs::Box& OnlyBox() {
    if (dialogs_.boxes().size() != 1) {
      ADD_FAILURE() << "expected one box, got " << dialogs_.boxes().size();
      static const ScriptedDialogs::Box kNone{};
      return kNone;
    }
    return dialogs_.boxes()[0];
  }

  TempDir dir_;
  // The machine's file system; tests add the faults they need.
  FaultFileSystem fs_{SystemFileSystem()};
  IniSettingsStore settings_;
  ScriptedDialogs dialogs_;
  FakeWindows windows_;
  UpdateState state_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_TESTS_STARTUP_STARTUP_FIXTURE_H_
