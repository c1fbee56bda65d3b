// The fuzz target's properties on its seed corpus, and on every prefix of
// each seed, as part of the ordinary test suite (g++, no libFuzzer): the
// target keeps compiling with the project's flags, and the seeds keep
// passing. A property that fails aborts the test.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerInitialize(int*, char***);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(FuzzSeedCorpus, EverySeedAndEveryPrefixKeepsTheProperties) {
  // The corpus path is taken before the target moves into its scratch folder.
  const std::filesystem::path corpus = std::filesystem::absolute(VRFB_FUZZ_CORPUS);
  std::vector<std::string> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    seeds.push_back(text.str());
  }
  ASSERT_GE(seeds.size(), 6u) << "one seed at least for each choice";
  ASSERT_EQ(LLVMFuzzerInitialize(nullptr, nullptr), 0);
  for (const std::string& seed : seeds) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(seed.data());
    for (std::size_t n = 0; n <= seed.size(); ++n) {
      EXPECT_EQ(LLVMFuzzerTestOneInput(bytes, n), 0);
    }
  }
}

}  // namespace
