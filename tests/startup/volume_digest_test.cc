// A package of continuation volumes carries, in volume 0, the digest of each of them: start-up
// refuses a volume beside the program that is not the one the publisher made, before any window
// and any change, while a package without the digests reads as it always has.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixture.h"
#include "package/package_format.h"
#include "startup/startup.h"
#include "startup/startup_fixture.h"

namespace actualiza {
namespace {

// Bytes that deflate cannot shrink, so that the first file crosses into volume 1.
std::string Noise(size_t length) {
  std::string out(length, '\0');
  uint32_t x = 12345;
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

// What lies beside the program as the last volume, the one that holds the file that differs.
enum class LastVolume { kOwn, kOtherPackages, kOneByteAltered };

struct DigestCase {
  const char* name;
  bool publisher_block;
  LastVolume last;
  // Changes the version of the publisher's block in volume 0.
  bool block_version_changed = false;
  // The volume the damaged-package message names: its number, -1 for the program itself, 0 for
  // none.
  int damaged = 0;
  // Volumes of the package: with three, the first continuation volume is the same in both
  // packages, so only the digest of the second tells them apart.
  size_t volumes = 2;
};

class VolumeDigestTest : public StartupTest, public ::testing::WithParamInterface<DigestCase> {
 protected:
  // Two packages of the same stamp that differ only in a file lying wholly in the last volume.
  Fixture Make(const std::string& folder, const std::string& second_content) {
    FixtureOptions options;
    options.volume_size = 2500;
    options.publisher_block = GetParam().publisher_block;
    std::filesystem::create_directories(dir_ / folder);
    const size_t noise = GetParam().volumes == 2 ? 3000 : 5500;
    Result<Fixture> made = MakeFixture(
        dir_ / folder, {{"grande.bin", Noise(noise)}, {"datos.dll", second_content}}, options);
    EXPECT_TRUE(made.ok()) << made.error().description;
    EXPECT_EQ(made->volume_paths.size(), GetParam().volumes);
    return *made;
  }
};

TEST_P(VolumeDigestTest, VolumeBesideTheProgramMustBeThePublishers) {
  const DigestCase& c = GetParam();
  const Fixture a = Make("a", "la biblioteca del publicador");
  const Fixture b = Make("b", "la biblioteca de otra persona");
  ASSERT_EQ(a.volume_paths.size(), c.volumes);
  ASSERT_EQ(b.volume_paths.size(), c.volumes);
  const size_t last = c.volumes - 1;
  for (size_t v = 1; v < last; ++v) {
    ASSERT_EQ(ReadFileBytes(a.volume_paths[v]), ReadFileBytes(b.volume_paths[v]));
  }
  std::string volume0 = ReadFileBytes(a.volume_paths[0]);
  std::string last_volume = ReadFileBytes(a.volume_paths[last]);
  if (c.last == LastVolume::kOtherPackages) last_volume = ReadFileBytes(b.volume_paths[last]);
  if (c.last == LastVolume::kOneByteAltered) last_volume[last_volume.size() - 40] ^= 1;
  if (c.block_version_changed) {
    // The block's version lies 22 bytes before the header block, at P.
    const int32_t p = DecodeInt32(reinterpret_cast<const std::byte*>(volume0.data()) +
                                  volume0.size() - kTrailerSize);
    volume0[static_cast<size_t>(p) - 1 - 22] = 2;
  }
  std::filesystem::create_directories(dir_ / "x");
  const std::string program = JoinPath(dir_ / "x", "upd.exe");
  WriteFileBytes(program, volume0);
  for (size_t v = 1; v < last; ++v) {
    WriteFileBytes(JoinPath(dir_ / "x", "upd" + std::to_string(v) + ".bak"),
                   ReadFileBytes(a.volume_paths[v]));
  }
  WriteFileBytes(JoinPath(dir_ / "x", "upd" + std::to_string(last) + ".bak"), last_volume);

  const ExitStatus status = Run(program);

  if (c.damaged == 0) {
    EXPECT_EQ(status, ExitStatus::kSuccess);
    EXPECT_TRUE(dialogs_.boxes().empty()) << dialogs_.boxes().front().text;
    EXPECT_TRUE(windows_.Called("ShowLocationWindow"));
    return;
  }
  EXPECT_EQ(status, ExitStatus::kBadPackage);
  const std::string named = c.damaged < 0
                                ? std::string("upd")
                                : JoinPath(dir_ / "x", "upd" + std::to_string(c.damaged) + ".bak");
  EXPECT_EQ(OnlyBox().text,
            "Archivo: " + named + " Corrompido\rFavor de conseguir la actualización de nuevo");
  EXPECT_FALSE(windows_.Called("ShowBackdrop"));
  EXPECT_FALSE(windows_.Called("ShowLocationWindow"));
}

INSTANTIATE_TEST_SUITE_P(
    Packages, VolumeDigestTest,
    ::testing::Values(DigestCase{"OwnVolume", true, LastVolume::kOwn},
                      DigestCase{"SwappedVolume", true, LastVolume::kOtherPackages, false, 1},
                      DigestCase{"OneByteAltered", true, LastVolume::kOneByteAltered, false, 1},
                      DigestCase{"UnknownBlockVersion", true, LastVolume::kOwn, true, -1},
                      DigestCase{"OwnVolumes", true, LastVolume::kOwn, false, 0, 3},
                      DigestCase{"SecondVolumeSwapped", true, LastVolume::kOtherPackages, false, 2,
                                 3},
                      // Made as before the digests: the trailers alone are checked.
                      DigestCase{"NoBlockOwnVolume", false, LastVolume::kOwn},
                      DigestCase{"NoBlockSwappedVolume", false, LastVolume::kOtherPackages}),
    [](const auto& p) { return std::string(p.param.name); });

// The publisher's web address and logo reach the location window through the state; a block
// whose logo is not a picture within bounds is a damaged package, refused before any window.
TEST_F(StartupTest, PublishersAddressAndLogoAreReadFromTheBlock) {
  const std::string png_head = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) +
                               std::string("\0\0\0\x40\0\0\0\x36\x08\x06\0\0\0", 13);
  for (const std::string& logo : {png_head + "resto", std::string("GIF89a, no PNG")}) {
    const std::string folder = dir_ / (logo.starts_with("GIF") ? "gif" : "png");
    std::filesystem::create_directories(folder);
    FixtureOptions options;
    options.web_address = "https://www.ejemplo.es";
    options.logo = logo;
    Result<Fixture> made = MakeFixture(folder, {{"datos.dll", "contenido"}}, options);
    ASSERT_TRUE(made.ok()) << made.error().description;
    ASSERT_EQ(made->volume_paths.size(), 1u);
    state_ = UpdateState();

    const ExitStatus status = Run(made->program_path);

    if (logo.starts_with("GIF")) {
      EXPECT_EQ(status, ExitStatus::kBadPackage);
      EXPECT_EQ(OnlyBox().text,
                "Archivo: upd Corrompido\rFavor de conseguir la actualización de nuevo");
      continue;
    }
    EXPECT_EQ(status, ExitStatus::kSuccess);
    EXPECT_EQ(state_.PublisherAddress, "https://www.ejemplo.es");
    EXPECT_EQ(state_.PublisherLogo, logo);
    // The block vouches that the package has no continuation volume.
    EXPECT_EQ(state_.VolumeDigests, std::vector<Sha256Digest>{});
  }
}

}  // namespace
}  // namespace actualiza
