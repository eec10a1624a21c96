#include "program_resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace actualiza {
namespace {

void Put(std::string& image, size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) image[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
uint32_t Get(const std::string& image, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(image[at + i]);
  return value;
}

constexpr size_t kOptional = 0x58;
constexpr size_t kDirectories = kOptional + 112;
constexpr size_t kSectionTable = kOptional + 240;
const std::string kManifest = "<assembly>manifiesto</assembly>";

// The smallest 64-bit Windows program the writer takes: headers, a code section, and a resource
// section whose tree holds the manifest (type 24, name 1, language 1033).
std::string SmallProgram() {
  std::string image(0x600, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  Put(image, 0x3C, 0x40, 4);
  image.replace(0x40, 4, std::string("PE\0\0", 4));
  Put(image, 0x44, 0x8664, 2);
  Put(image, 0x46, 2, 2);
  Put(image, 0x44 + 16, 240, 2);
  Put(image, kOptional, 0x20B, 2);
  Put(image, kOptional + 8, 0x200, 4);  // the initialised data: the resource section
  Put(image, kOptional + 32, 0x1000, 4);
  Put(image, kOptional + 36, 0x200, 4);
  Put(image, kOptional + 56, 0x3000, 4);
  Put(image, kOptional + 60, 0x200, 4);
  Put(image, kOptional + 108, 16, 4);
  Put(image, kDirectories + 16, 0x2000, 4);
  Put(image, kDirectories + 20, 0x100, 4);
  // Virtual size, address, size in the file, place in the file.
  const uint32_t sections[2][4] = {{0x200, 0x1000, 0x200, 0x200}, {0x100, 0x2000, 0x200, 0x400}};
  for (size_t s = 0; s < 2; ++s) {
    const size_t at = kSectionTable + 40 * s;
    image.replace(at, 5, s == 0 ? ".text" : ".rsrc");
    for (size_t f = 0; f < 4; ++f) Put(image, at + 8 + 4 * f, sections[s][f], 4);
  }
  image.replace(0x200, 6, "codigo");
  // The tree: root, type 24, name 1, language 1033, its data entry, the manifest.
  const size_t r = 0x400;
  Put(image, r + 14, 1, 2);
  Put(image, r + 16, 24, 4);
  Put(image, r + 20, 0x80000000 | 0x18, 4);
  Put(image, r + 0x18 + 14, 1, 2);
  Put(image, r + 0x18 + 16, 1, 4);
  Put(image, r + 0x18 + 20, 0x80000000 | 0x30, 4);
  Put(image, r + 0x30 + 14, 1, 2);
  Put(image, r + 0x30 + 16, 1033, 4);
  Put(image, r + 0x30 + 20, 0x48, 4);
  Put(image, r + 0x48, 0x2000 + 0x58, 4);
  Put(image, r + 0x48 + 4, static_cast<uint32_t>(kManifest.size()), 4);
  image.replace(r + 0x58, kManifest.size(), kManifest);
  return image;
}

// An icon file of two pictures (their bytes are not looked into).
std::string Icon() {
  std::string icon(6 + 2 * 16, '\0');
  Put(icon, 2, 1, 2);
  Put(icon, 4, 2, 2);
  for (int i = 0; i < 2; ++i) {
    icon[6 + 16 * i] = static_cast<char>(16 * (i + 1));
    icon[6 + 16 * i + 1] = static_cast<char>(16 * (i + 1));
    Put(icon, 6 + 16 * i + 8, 10, 4);
    Put(icon, 6 + 16 * i + 12, static_cast<uint32_t>(icon.size() + 10 * i), 4);
  }
  return icon + "imagen-uno" + "imagen-dos";
}

TEST(BrandProgramTest, AddsALastSectionAndKeepsEveryByteOfTheProgram) {
  const std::string program = SmallProgram();
  ProgramBranding branding;
  branding.icon = Icon();
  VersionDetails details;
  details.product = "Inventario";
  details.company = "Ejemplo, S.A.";
  details.copyright = "© 2024";
  details.version = {1, 2, 3, 4};
  details.has_version = true;
  branding.version = details;
  Result<std::string> branded = BrandProgram(program, branding);
  ASSERT_TRUE(branded.ok()) << branded.error().description;
  // Sections and data lie where they were; the new section follows them in the file.
  EXPECT_EQ(branded->substr(0x200, 0x400), program.substr(0x200, 0x400));
  EXPECT_EQ(Get(*branded, 0x46, 2), 3u);
  EXPECT_EQ(branded->substr(kSectionTable + 80, 6), ".rsrc2");
  EXPECT_EQ(Get(*branded, kSectionTable + 80 + 12, 4), 0x3000u);  // its address
  EXPECT_EQ(Get(*branded, kSectionTable + 80 + 20, 4), 0x600u);   // its place in the file
  EXPECT_EQ(Get(*branded, kDirectories + 16, 4), 0x3000u);
  EXPECT_EQ(Get(*branded, kOptional + 56, 4), 0x4000u);
  // The initialised data grows by the new section's size in the file.
  EXPECT_EQ(Get(*branded, kOptional + 8, 4), 0x200u + Get(*branded, kSectionTable + 80 + 16, 4));
  EXPECT_EQ(branded->size() % 0x200, 0u);
  EXPECT_NE(branded->find(kManifest, 0x600), std::string::npos) << "the manifest is kept";

  Result<std::vector<std::string>> lines = DescribeProgramResources(*branded);
  ASSERT_TRUE(lines.ok()) << lines.error().description;
  EXPECT_EQ(*lines,
            (std::vector<std::string>{"icono 1: 2 imagen(es) (16 x 16, 32 x 32)",
                                      "CompanyName: \"Ejemplo, S.A.\"", "FileVersion: \"1.2.3.4\"",
                                      "LegalCopyright: \"© 2024\"", "ProductName: \"Inventario\"",
                                      "ProductVersion: \"1.2.3.4\""}));

  // Branded again with version details only: the icon stays, the details are replaced.
  ProgramBranding again;
  VersionDetails other;
  other.description = "Otra";
  again.version = other;
  Result<std::string> twice = BrandProgram(*branded, again);
  ASSERT_TRUE(twice.ok()) << twice.error().description;
  lines = DescribeProgramResources(*twice);
  ASSERT_TRUE(lines.ok());
  EXPECT_EQ(*lines, (std::vector<std::string>{"icono 1: 2 imagen(es) (16 x 16, 32 x 32)",
                                              "FileDescription: \"Otra\""}));
}

struct RefusalCase {
  const char* name;
  void (*damage)(std::string& image, std::string& icon);
  const char* message;
};

class BrandRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(BrandRefusalTest, RefusesWithoutReadingPastTheFile) {
  std::string image = SmallProgram();
  std::string icon = Icon();
  GetParam().damage(image, icon);
  ProgramBranding branding;
  branding.icon = icon;
  Result<std::string> branded = BrandProgram(image, branding);
  ASSERT_FALSE(branded.ok());
  EXPECT_NE(branded.error().description.find(GetParam().message), std::string::npos)
      << branded.error().description;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrandRefusalTest,
    ::testing::Values(
        RefusalCase{"NotAProgram", [](std::string& i, std::string&) { i = "hola"; }, "\"MZ\""},
        RefusalCase{"HeaderPastTheEnd",
                    [](std::string& i, std::string&) { Put(i, 0x3C, 0x5FE, 4); }, "firma PE"},
        RefusalCase{"Cut", [](std::string& i, std::string&) { i.resize(0x100); }, "cabeceras"},
        RefusalCase{"ThirtyTwoBits",
                    [](std::string& i, std::string&) { Put(i, kOptional, 0x10B, 2); }, "64 bits"},
        RefusalCase{"Signed",
                    [](std::string& i, std::string&) { Put(i, kDirectories + 32, 0x600, 4); },
                    "firmado"},
        RefusalCase{"NoRoomForASection",
                    [](std::string& i, std::string&) { Put(i, kSectionTable + 20, 0x1A0, 4); },
                    "sitio"},
        RefusalCase{"SectionPastTheEnd",
                    [](std::string& i, std::string&) { Put(i, kSectionTable + 56, 0x10000, 4); },
                    "pasa del final"},
        RefusalCase{"ResourceOutsideTheFile",
                    [](std::string& i, std::string&) { Put(i, 0x400 + 0x48, 0x9000, 4); },
                    "fuera del archivo"},
        RefusalCase{"ResourceTreeLoop",
                    [](std::string& i, std::string&) { Put(i, 0x400 + 0x18 + 20, 0x80000000, 4); },
                    "recurso"},
        RefusalCase{"NotAnIcon", [](std::string&, std::string& c) { Put(c, 2, 2, 2); },
                    "archivo de icono"},
        RefusalCase{"IconPicturePastTheEnd",
                    [](std::string&, std::string& c) { Put(c, 6 + 12, 0xFFFFFFF0, 4); },
                    "pasa del final"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(VersionNumberTest, TwoToFourNumbersOfSixteenBits) {
  EXPECT_EQ(ParseVersionNumber("1.2"), (std::array<uint16_t, 4>{1, 2, 0, 0}));
  EXPECT_EQ(ParseVersionNumber("65535.0.7.1"), (std::array<uint16_t, 4>{65535, 0, 7, 1}));
  for (const char* bad : {"1", "1.2.3.4.5", "65536.0", "1..2", "1.2.", "v1.2", ""}) {
    EXPECT_EQ(ParseVersionNumber(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace actualiza
