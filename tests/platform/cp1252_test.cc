#include "platform/cp1252.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace actualiza
