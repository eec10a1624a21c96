// The order in which the Windows file system's calls make an update durable: each copy's data
// written out, one full flush for its group before any copy of it takes its name, renames by handle
// (never write-through), and a full flush of the names before the ledger takes its own. On a file
// system that does not journal its metadata, each copy gets a full flush of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/flush_calls.h"
#include "platform/win/wide_text.h"
#include "update/run_fixture.h"

namespace actualiza {
namespace {

// The last part of the path of an open file.
std::string NameOf(HANDLE file) {
  std::wstring path(32768, L'\0');
  const DWORD length =
      ::GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
  if (length == 0 || length >= path.size()) return "?";
  path.resize(length);
  return WideToUtf8(path.substr(path.find_last_of(L"\\/") + 1));
}

enum class DataOnly { kAvailable, kAbsent, kRefused };

// Records each call by the name it acts on, and makes it through the system's own calls. Wine
// has no data-only flush: a full flush stands in for one, which keeps the files as safe. The
// volume's file system is the one named, when one is.
class RecordingFlushCalls final : public FlushCalls {
 public:
  RecordingFlushCalls(DataOnly data_only, const wchar_t* file_system)
      : data_only_(data_only), file_system_(file_system) {}

  bool HasDataOnlyFlush() override { return data_only_ != DataOnly::kAbsent; }
  bool FlushDataOnly(HANDLE file) override {
    if (data_only_ == DataOnly::kRefused) {
      ::SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    Note("data " + NameOf(file));
    return SystemFlushCalls().FlushFully(file);
  }
  bool FlushFully(HANDLE file) override {
    Note("full " + NameOf(file));
    return SystemFlushCalls().FlushFully(file);
  }
  bool Rename(HANDLE file, HANDLE folder, std::wstring_view to) override {
    Note("move " + NameOf(file) + " -> " + WideToUtf8(to));
    return SystemFlushCalls().Rename(file, folder, to);
  }
  std::wstring FileSystemName(HANDLE file) override {
    const std::wstring name =
        file_system_ != nullptr ? file_system_ : SystemFlushCalls().FileSystemName(file);
    Note("volume " + WideToUtf8(name));
    return name;
  }

  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }

 private:
  void Note(std::string entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(std::move(entry));
  }

  const DataOnly data_only_;
  const wchar_t* const file_system_;
  std::mutex mutex_;
  std::vector<std::string> log_;
};

struct BatchCase {
  const char* name;
  DataOnly data_only;
  const wchar_t* file_system = nullptr;  // the volume's own when null
};

class DurableBatchesTest : public RunTest, public testing::WithParamInterface<BatchCase> {};

TEST_P(DurableBatchesTest, NamesFollowTheirGroupsFlushAndTheLedgerTheNamesFlush) {
  const DataOnly data_only = GetParam().data_only;
  // Wine's volumes answer "NTFS"; a journaled volume with a data-only flush batches.
  const bool batched = data_only == DataOnly::kAvailable && GetParam().file_system == nullptr;
  std::vector<FixtureFile> files;
  for (int i = 0; i < 8; ++i) {
    files.push_back(F("f" + std::to_string(i) + ".txt", "nuevo " + std::to_string(i)));
  }
  Make(files);
  for (int i = 0; i < 8; i += 2) WriteFileBytes(JoinPath(target_, files[i].name), "viejo");

  RecordingFlushCalls calls(data_only, GetParam().file_system);
  GroupLimits limits;
  limits.files = 3;  // three groups: 3, 3 and 2 files
  RunServices services{SystemFileSystem(), dialogs_, view_, media_, limits};
  {
    ScopedFlushCalls seam(calls);
    ASSERT_EQ(Procesa(state_, services), RunResult::kFinished);
  }
  const std::vector<std::string> log = calls.Log();
  auto at = [&](const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) - log.begin();
  };
  auto is_full = [](const std::string& entry) { return entry.starts_with("full "); };
  const std::ptrdiff_t end = static_cast<std::ptrdiff_t>(log.size());

  std::ptrdiff_t last_file_move = -1;
  for (const FixtureFile& file : files) {
    SCOPED_TRACE(file.name);
    const std::string copy = file.name + ".BAK";
    const std::ptrdiff_t move = at("move " + copy + " -> " + file.name);
    ASSERT_LT(move, end);
    last_file_move = std::max(last_file_move, move);
    const std::ptrdiff_t written = batched ? at("data " + copy) : at("full " + copy);
    ASSERT_LT(written, move) << "named before its data was written out";
    if (batched) {
      // A full flush after the copy's data and before its name: the group's.
      EXPECT_TRUE(std::any_of(log.begin() + written + 1, log.begin() + move, is_full));
    }
  }
  const std::ptrdiff_t ledger_move =
      at(std::string("move ") + kVersionTempFileName + " -> " + kVersionFileName);
  ASSERT_LT(ledger_move, end);
  ASSERT_LT(last_file_move, ledger_move);
  EXPECT_TRUE(std::any_of(log.begin() + last_file_move + 1, log.begin() + ledger_move, is_full))
      << "the ledger took its name before the files' names were durable";
  // The ledger's own copy is flushed in full before it takes its name: another file's flush
  // (the group's, the names') does not carry its data where the data was written later.
  EXPECT_NE(std::find(log.begin(), log.begin() + ledger_move,
                      std::string("full ") + kVersionTempFileName),
            log.begin() + ledger_move)
      << "the ledger's copy took its name without a flush of its own";
  // After its rename the ledger's name is made durable too.
  EXPECT_TRUE(std::any_of(log.begin() + ledger_move + 1, log.end(), is_full));

  const std::ptrdiff_t full_flushes = std::count_if(log.begin(), log.end(), is_full);
  const std::ptrdiff_t data_flushes = std::count_if(
      log.begin(), log.end(), [](const std::string& e) { return e.starts_with("data "); });
  if (!batched) {
    // Every copy had a full flush of its own, none of data alone.
    EXPECT_EQ(data_flushes, 0);
    EXPECT_GE(full_flushes, 8);
  }
  if (GetParam().file_system != nullptr) {
    // The volume was asked, which is what chose the flushes.
    EXPECT_NE(std::find(log.begin(), log.end(), "volume " + WideToUtf8(GetParam().file_system)),
              log.end());
  }
  if (batched) {
    // At most two full flushes per group, and three for the names and the ledger.
    EXPECT_LE(full_flushes, 2 * 3 + 3);
    EXPECT_EQ(data_flushes, 8);
  }
  EXPECT_EQ(Contents(target_).at("f7.txt"), "nuevo 7");
  EXPECT_EQ(view_.files_text.substr(0, 9), " f0.txt\r\n");
}

INSTANTIATE_TEST_SUITE_P(Flushes, DurableBatchesTest,
                         testing::Values(BatchCase{"DataOnlyFlush", DataOnly::kAvailable},
                                         BatchCase{"NoDataOnlyFlush", DataOnly::kAbsent},
                                         BatchCase{"DataOnlyFlushRefused", DataOnly::kRefused},
                                         BatchCase{"Fat32", DataOnly::kAvailable, L"FAT32"},
                                         BatchCase{"ExFat", DataOnly::kAvailable, L"exFAT"},
                                         BatchCase{"UnknownFileSystem", DataOnly::kAvailable, L""}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace actualiza
