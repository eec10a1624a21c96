#include "platform/cp1252.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace actualiza {
namespace {

TEST(Cp1252Test, EveryByteSurvivesARoundTrip) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST(Cp1252Test, DecodesTheHighTable) {
  EXPECT_EQ(Cp1252ToUtf8("\x80\x8C\x9C\xF3"), "€Œœó");
  EXPECT_EQ(Utf8ToCp1252("Versión.Dat"), "Versi\xF3n.Dat");
}

TEST(Cp1252Test, UnrepresentableAndMalformedBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToCp1252("a\xE2\x82"), "a??");
  EXPECT_EQ(Utf8ToCp1252("日"), "?");
}

TEST(Cp1252Test, UpperCasesAccentedLetters) {
  EXPECT_EQ(UpperCase("reportes.dll"), "REPORTES.DLL");
  EXPECT_EQ(UpperCase("año œuvre ÿ šž éàü ß ÷"), "AÑO ŒUVRE Ÿ ŠŽ ÉÀÜ ß ÷");
  EXPECT_TRUE(EqualsIgnoringCase("Año.dll", "AÑO.DLL"));
  EXPECT_FALSE(EqualsIgnoringCase("Ano.dll", "AÑO.DLL"));
}

// The comparison and the hash that walk 7-bit characters on their own agree with UpperCase on
// texts that mix them with accented letters, malformed bytes and different lengths.
TEST(Cp1252Test, ComparingIgnoringCaseAgreesWithUpperCase) {
  const std::vector<std::string> pieces = {"a", "A", "z", "[", "{", "ñ", "Ñ", "ÿ", "Ÿ", "ß",
                                           "\xC3", "\xA9", "ä", "日", ".", " "};
  std::mt19937 random(7);
  auto text = [&] {
    std::string t;
    for (size_t n = random() % 5; n > 0; --n) t += pieces[random() % pieces.size()];
    return t;
  };
  int equal = 0;
  for (int k = 0; k < 20000; ++k) {
    const std::string a = text();
    const std::string b = text();
    const bool same = UpperCase(a) == UpperCase(b);
    ASSERT_EQ(EqualsIgnoringCase(a, b), same) << a << " | " << b;
    if (same) {
      ++equal;
      ASSERT_EQ(HashIgnoringCase(a), HashIgnoringCase(b)) << a << " | " << b;
    }
  }
  EXPECT_GT(equal, 100);  // the texts are short enough to meet often
  EXPECT_FALSE(EqualsIgnoringCase("abc", "ABCD"));
  EXPECT_FALSE(EqualsIgnoringCase("ab\xC3", "AB"));
  EXPECT_NE(HashIgnoringCase("lib\\a.dll"), HashIgnoringCase("lib\\b.dll"));
}

}  // namespace
}  // namespace actualiza
