#include <gtest/gtest.h>

#include <string>

#include "gzip_member.h"
#include "support/noise.h"
#include "update/procesa.h"
#include "update/run_fixture.h"

namespace actualiza {
namespace {

// A record whose member the packer cut in pieces, of 64 KiB here so that a small file has many.
FixtureFile Pieced(std::string name, std::string content) {
  FixtureFile file = F(std::move(name), std::move(content));
  file.raw_data = *GzipBytes(file.content, kDefaultLevel, PieceOptions{1, 64 * 1024});
  return file;
}

std::string Text(size_t size) {
  std::string text;
  for (uint64_t i = 0; text.size() < size; ++i)
    text += "fila " + std::to_string(i * 31 % 977) + ";";
  text.resize(size);
  return text;
}

// Records in pieces install as any other: new, and over an installed file.
TEST_F(RunTest, RecordsInPiecesInstall) {
  Make({Pieced("a.dat", Text(1'000'000)), Pieced("b.dat", Noise(300'000, 3)), F("c.txt", "c")});
  WriteFileBytes(JoinPath(target_, "b.dat"), "b viejo");

  EXPECT_EQ(Run().result, RunResult::kFinished);

  EXPECT_TRUE(dialogs_.boxes().empty());
  EXPECT_TRUE(ReadFileBytes(JoinPath(target_, "a.dat")) == files_[0].content);
  EXPECT_TRUE(ReadFileBytes(JoinPath(target_, "b.dat")) == files_[1].content);
  EXPECT_EQ(ReadFileBytes(JoinPath(target_, "c.txt")), "c");
  for (const auto& [name, content] : Contents(target_)) EXPECT_FALSE(IsTemporary(name)) << name;
}

// A piece's write goes through the run's error policy: Retry writes it again at its place;
// Cancel fails the file with the decompression message and keeps the installed one.
TEST_F(RunTest, FailedWriteOfAPieceGoesToThePolicy) {
  for (const Answer answer : {Answer::kRetry, Answer::kCancel}) {
    SCOPED_TRACE(answer == Answer::kRetry ? "retry" : "cancel");
    std::filesystem::remove_all(target_);
    std::filesystem::create_directories(target_);
    Make({Pieced("a.dat", Text(1'000'000))});
    WriteFileBytes(JoinPath(target_, "a.dat"), "a viejo");
    fs_.ClearRules();
    fs_.AddRule({FsOp::kWrite, fs_.Count(FsOp::kWrite) + 4, ErrorKind::kOther,
                 FaultFileSystem::Repeat::kOnce});
    dialogs_.SetDefaultAnswer([&](const ScriptedDialogs::Box& box) {
      return box.buttons == Buttons::kRetryCancel ? answer : Answer::kOk;
    });

    const RunOutcome outcome = Run();

    ASSERT_GE(dialogs_.boxes().size(), 1u);
    EXPECT_EQ(dialogs_.boxes()[0].buttons, Buttons::kRetryCancel);
    if (answer == Answer::kRetry) {
      EXPECT_EQ(outcome.result, RunResult::kFinished);
      EXPECT_TRUE(ReadFileBytes(JoinPath(target_, "a.dat")) == files_[0].content);
    } else {
      EXPECT_EQ(outcome.result, RunResult::kFinishedWithErrors);
      EXPECT_EQ(ReadFileBytes(JoinPath(target_, "a.dat")), "a viejo");
      bool told = false;
      for (const auto& box : dialogs_.boxes()) {
        told |= box.text.starts_with(
            "Error al tratar de descomprimir el archivo: no se puede escribir el archivo "
            "descomprimido: ");
      }
      EXPECT_TRUE(told);
    }
    for (const auto& [name, content] : Contents(target_)) EXPECT_FALSE(IsTemporary(name)) << name;
    dialogs_ = ScriptedDialogs();
  }
}

// A lying index fails its file with the decompression message, as damaged data does, and the
// installed file stays as it was.
TEST_F(RunTest, LyingIndexFailsTheFileAsDamage) {
  FixtureFile lying = Pieced("a.dat", Text(1'000'000));
  // The CRC-32 of the second piece, in the index right after the header and its first entry.
  lying.raw_data->at(12 + 5 + 16 + 12) ^= 0x01;
  Make({lying, F("b.txt", "b")});
  WriteFileBytes(JoinPath(target_, "a.dat"), "a viejo");

  EXPECT_EQ(Run().result, RunResult::kFinishedWithErrors);

  ASSERT_EQ(dialogs_.boxes().size(), 1u);
  EXPECT_EQ(dialogs_.boxes()[0].text.substr(0, 80),
            std::string("Error al tratar de descomprimir el archivo: los datos comprimidos están "
                        "dañados\r")
                .substr(0, 80));
  EXPECT_EQ(ReadFileBytes(JoinPath(target_, "a.dat")), "a viejo");
  EXPECT_EQ(ReadFileBytes(JoinPath(target_, "b.txt")), "b");
}

}  // namespace
}  // namespace actualiza
