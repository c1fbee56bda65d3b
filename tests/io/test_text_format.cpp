// The string formatter: printf's digits, and no length limit.
#include <gtest/gtest.h>

#include <string>

#include "io/text_format.h"

namespace vrfb::io {
namespace {

TEST(TextFormat, GivesPrintfsTextWhateverItsLength) {
  EXPECT_EQ(format("%d-%d %.3E", 1, 87, 8.0412e-7), "1-87 8.041E-07");
  EXPECT_EQ(format("%s", ""), "");
  // Longer than any fixed buffer a caller might have picked: nothing is cut.
  const std::string name(5000, 'a');
  const std::string text = format("\"%s\" (%s)", name.c_str(), "reason");
  EXPECT_EQ(text.size(), name.size() + 11);
  EXPECT_EQ(text.substr(text.size() - 8), "(reason)");
}

}  // namespace
}  // namespace vrfb::io
