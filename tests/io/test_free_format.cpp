#include "io/free_format.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

namespace {

using vrfb::io::FreeFormatReader;
using vrfb::io::ReadError;

FreeFormatReader over(const std::string& text) { return FreeFormatReader::fromText("in.txt", text); }

TEST(FreeFormatReading, RequestsStartOnNewLinesAndSkipTheRest) {
  // A count line, rows with a third column, a row split over two lines, and
  // more lines than requested.
  auto r = over("3 ignored words\n1.0 2.0 999\n3.0\n4.0 888\n5.0,6.0\n7.0 8.0\n");
  int n = 0;
  ASSERT_FALSE(r.read({&n}));
  EXPECT_EQ(n, 3);
  double a[3], b[3];
  for (int i = 0; i < n; ++i) ASSERT_FALSE(r.read({&a[i], &b[i]}));
  EXPECT_EQ(a[0], 1.0);
  EXPECT_EQ(b[0], 2.0);
  EXPECT_EQ(a[1], 3.0);  // split row: 3.0 on one line, 4.0 on the next
  EXPECT_EQ(b[1], 4.0);
  EXPECT_EQ(a[2], 5.0);  // comma separated
  EXPECT_EQ(b[2], 6.0);
  EXPECT_EQ(r.nextLine(), 6);  // the 7.0 8.0 line is never read
}

TEST(FreeFormatReading, NumberNotationsTabsAndWindowsLineEnds) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"1.5D-3", 1.5e-3}, {"1.5d-3", 1.5e-3}, {"1.5E-3", 1.5e-3}, {"1.5e-3", 1.5e-3},
      {"2D2", 200.0},     {"1.E5", 1e5},      {".5", 0.5},        {"5.", 5.0},
      {"-7", -7.0},       {"+0.25", 0.25},    {"1.0e+2", 100.0},  {"\t 3.0\t\r", 3.0},
      {"4.0\r", 4.0},
      // More digits than a double holds still read as the nearest double.
      {"0.10000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000001",
       0.1},
  };
  for (const Case& c : cases) {
    auto r = over(std::string(c.text) + "\r\n");
    double v = -1;
    ASSERT_FALSE(r.read({&v})) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  auto r = over("12\r\n-4 \t\r\n");
  int i = 0, j = 0;
  ASSERT_FALSE(r.read({&i}));
  ASSERT_FALSE(r.read({&j}));
  EXPECT_EQ(i, 12);
  EXPECT_EQ(j, -4);
}

// LF, CR LF and a lone CR (old Mac text) each end a line, also mixed in one
// file; the line numbers of errors count them so.
TEST(FreeFormatReading, EveryLineEndCountsAsOne) {
  for (const char* text :
       {"3\n1.0 2.0\n4.0\nx\n", "3\r\n1.0 2.0\r\n4.0\r\nx\r\n", "3\r1.0 2.0\r4.0\rx\r",
        "3\r1.0 2.0\r\n4.0\nx", "3 a\r1.0 2.0 c\r\n4.0\rx"}) {
    SCOPED_TRACE(text);
    auto r = over(text);
    int n = 0;
    double a = 0, b = 0, c = 0, d = 0;
    ASSERT_FALSE(r.read({&n})) << text;
    EXPECT_EQ(n, 3);
    ASSERT_FALSE(r.read({&a, &b}));
    ASSERT_FALSE(r.read({&c}));
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(b, 2.0);
    EXPECT_EQ(c, 4.0);
    const auto err = r.read({&d});
    ASSERT_TRUE(err);
    EXPECT_EQ(err->line, r.nextLine() - 1);
    EXPECT_EQ(err->message, "expected a real number, found \"x\"");
  }
  // Blank lines of each kind are lines too.
  auto r = over("\r\r\n\n\r7\n");
  double v = 0;
  for (int k = 0; k < 4; ++k) ASSERT_FALSE(r.read({}));
  ASSERT_FALSE(r.read({&v}));
  EXPECT_EQ(v, 7.0);
  EXPECT_EQ(r.nextLine(), 6);
}

TEST(FreeFormatReading, ErrorsNameFileLineAndWhatWasExpected) {
  struct Case {
    std::string text;
    bool integer;
    int reads;  // number of one-value requests made
    const char* expected;
  } cases[] = {
      {"1\n2\n", false, 3, "\"in.txt\", line 3: expected a real number, found the end of the file"},
      {"", true, 1, "\"in.txt\", line 1: expected an integer, found the end of the file"},
      {"1.0\nabc\n", false, 2, "\"in.txt\", line 2: expected a real number, found \"abc\""},
      {"1.5\n", true, 1, "\"in.txt\", line 1: expected an integer, found \"1.5\""},
      {"1e5\n", true, 1, "\"in.txt\", line 1: expected an integer, found \"1e5\""},
      {"1.0.0\n", false, 1, "\"in.txt\", line 1: expected a real number, found \"1.0.0\""},
      {"1.5E\n", false, 1, "\"in.txt\", line 1: expected a real number, found \"1.5E\""},
      {"99999999999\n", true, 1,
       "\"in.txt\", line 1: expected an integer, found \"99999999999\" (out of range)"},
      {"1e999\n", false, 1,
       "\"in.txt\", line 1: expected a real number, found \"1e999\" (out of range)"},
      // Bytes outside printable ASCII are shown escaped: a zero byte (as in
      // UTF-16 text) must not cut the message short.
      {std::string("1\0" "2\x1B\xC3\xA4\n", 6), false, 1,
       "\"in.txt\", line 1: expected a real number, found \"1\\x002\\x1B\\xC3\\xA4\""},
  };
  for (const Case& c : cases) {
    auto r = over(c.text);
    std::optional<ReadError> err;
    for (int k = 0; k < c.reads && !err; ++k) {
      int i;
      double d;
      err = c.integer ? r.read({&i}) : r.read({&d});
    }
    ASSERT_TRUE(err) << c.text;
    EXPECT_EQ(err->text(), c.expected);
  }
}

TEST(FreeFormatReading, FilesThatCannotBeReadAreReportedByName) {
  FreeFormatReader r;
  auto err = FreeFormatReader::open("no such file.txt", r);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), "\"no such file.txt\": cannot open the file (No such file or directory)");
  // A folder opens but cannot be read; it is not an empty file.
  const auto dir = std::filesystem::temp_directory_path();
  err = FreeFormatReader::open(dir.string(), r);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), "\"" + dir.string() + "\": cannot read the file (Is a directory)");
  // UTF-16 text, as some editors save "Unicode": every other byte is zero.
  const auto path = (dir / "vrfb_io_utf16.txt").string();
  std::ofstream(path, std::ios::binary) << std::string("\xFF\xFE" "5\0\n\0", 6);
  err = FreeFormatReader::open(path, r);
  std::filesystem::remove(path);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), "\"" + path +
                             "\": cannot read the file (UTF-16 text; save it as plain ASCII or "
                             "UTF-8 text)");
}

// What is not a regular file is refused before anything is read from it (a
// device could deliver bytes without end, a FIFO could block the run), and
// so is a file larger than the limit.
TEST(FreeFormatReading, OnlyRegularFilesUpToTheLimitAreRead) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vrfb_io_special_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = (dir / "link to zero").string();
  std::filesystem::create_symlink("/dev/zero", link);
  const std::string atLimit = (dir / "at limit").string();
  const std::string overLimit = (dir / "over limit").string();
  {
    std::string text(static_cast<std::size_t>(vrfb::io::kMaxFileBytes), ' ');
    text.replace(0, 2, "5\n");
    std::ofstream(atLimit, std::ios::binary) << text;
    std::ofstream(overLimit, std::ios::binary) << text << ' ';
  }
  const std::string huge = (dir / "sparse").string();
  std::ofstream(huge, std::ios::binary).close();
  std::filesystem::resize_file(huge, std::uintmax_t{1} << 31);  // 2 GiB, nothing on disk

  const std::string tooLarge =
      ": cannot read the file (larger than 1048576 bytes, 1 MiB, the most an input file may "
      "hold)";
  struct Case {
    std::string path, message;
  } cases[] = {
      {"/dev/null", "\"/dev/null\": cannot read the file (a character device, not a regular file)"},
      {link, "\"" + link + "\": cannot read the file (a character device, not a regular file)"},
      {fifo, "\"" + fifo + "\": cannot read the file (a FIFO, not a regular file)"},
      {overLimit, "\"" + overLimit + "\"" + tooLarge},
      {huge, "\"" + huge + "\"" + tooLarge},
  };
  for (const Case& c : cases) {
    FreeFormatReader r;
    const auto err = FreeFormatReader::open(c.path, r);
    ASSERT_TRUE(err) << c.path;
    EXPECT_EQ(err->text(), c.message);
  }
  FreeFormatReader r;
  ASSERT_FALSE(FreeFormatReader::open(atLimit, r));
  int n = 0;
  ASSERT_FALSE(r.read({&n}));
  EXPECT_EQ(n, 5);
  std::filesystem::remove_all(dir);
}

TEST(FreeFormatReading, ReadsAFileFromDisk) {
  auto dir = std::filesystem::temp_directory_path() / "vrfb_io_test";
  std::filesystem::create_directories(dir);
  auto path = (dir / "data.txt").string();
  // Windows line ends and a UTF-8 byte-order mark, as a Windows editor saves it.
  std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF" "2\r\n1.0D0, 2.0\r\n";
  FreeFormatReader r;
  ASSERT_FALSE(FreeFormatReader::open(path, r));
  int n;
  double a, b;
  ASSERT_FALSE(r.read({&n}));
  ASSERT_FALSE(r.read({&a, &b}));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(a, 1.0);
  EXPECT_EQ(b, 2.0);
  std::filesystem::remove_all(dir);
}

TEST(FreeFormatMessages, TextIsShownEscapedOnOneLine) {
  using vrfb::io::escaped;
  namespace io = vrfb::io;
  EXPECT_EQ(escaped("plain text, 1.5 V"), "plain text, 1.5 V");
  EXPECT_EQ(escaped(std::string("a\nb\r\t\x1B[31m\0\x7F\xC3\xA4", 14)),
            "a\\x0Ab\\x0D\\x09\\x1B[31m\\x00\\x7F\\xC3\\xA4");
  EXPECT_EQ(io::quoted("--bad"), "\"--bad\"");
  EXPECT_EQ(io::quoted(std::string(41, 'x')), "\"" + std::string(40, 'x') + "...\"");
  // A file name is shown the same way in an error.
  EXPECT_EQ((ReadError{"a\nb", 2, "m"}).text(), "\"a\\x0Ab\", line 2: m");
}

TEST(FreeFormatWriting, FieldLayouts) {
  struct Case {
    double value;
    const char* text;
  } reals[] = {
      {1.5, "      1.50000000000000"},
      {0.5, "     0.500000000000000"},
      {0.1, "     0.100000000000000"},
      {-2.75, "     -2.75000000000000"},
      {123456789012345.0, "      123456789012345."},
      {1.0e15, " 1.00000000000000E+015"},
      {999999999999999.9, " 1.00000000000000E+015"},  // rounds up to 16 digits
      {0.09, " 9.00000000000000E-002"},
      {0.0999999999999999999, "     0.100000000000000"},
      {0.0, " 0.00000000000000E+000"},
      {1.0e13, "      10000000000000.0"},
      {-2.5e-7, "-2.50000000000000E-007"},
      {1.0e-300, " 1.00000000000000E-300"},
      {std::numeric_limits<double>::quiet_NaN(), "                   NaN"},
      {std::numeric_limits<double>::infinity(), "              Infinity"},
      {-std::numeric_limits<double>::infinity(), "             -Infinity"},
  };
  for (const Case& c : reals) EXPECT_EQ(vrfb::io::formatReal(c.value), c.text) << c.value;
  EXPECT_EQ(vrfb::io::formatInteger(0), "           0");
  EXPECT_EQ(vrfb::io::formatInteger(-1), "          -1");
  EXPECT_EQ(vrfb::io::record({"Mode :", -1}), " Mode :           -1");
  EXPECT_EQ(vrfb::io::record({"Objective Function: ", 0.5}),
            " Objective Function:       0.500000000000000");
  EXPECT_EQ(vrfb::io::record({"                        "}), "                         ");
  EXPECT_EQ(vrfb::io::record({1.5, 2}), "       1.50000000000000            2");
}

TEST(FreeFormatWriting, RoundTripsThroughTheReaderTo15Digits) {
  std::mt19937_64 gen(12345);
  std::uniform_real_distribution<double> mant(-10.0, 10.0);
  std::uniform_int_distribution<int> expo(-320, 307);
  for (int k = 0; k < 20000; ++k) {
    double v = mant(gen) * std::pow(10.0, expo(gen));
    if (!std::isfinite(v)) continue;
    std::string text = vrfb::io::formatReal(v);
    ASSERT_EQ(text.size(), 22u) << text;
    auto r = FreeFormatReader::fromText("rt", text + "\n");
    double back = 0;
    ASSERT_FALSE(r.read({&back})) << text;
    char rounded[64];
    std::snprintf(rounded, sizeof rounded, "%.14e", v);
    EXPECT_EQ(back, std::strtod(rounded, nullptr)) << text;
    EXPECT_EQ(vrfb::io::formatReal(back), text);
  }
  for (double special : {std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()}) {
    auto r = FreeFormatReader::fromText("rt", vrfb::io::formatReal(special));
    double back = 0;
    ASSERT_FALSE(r.read({&back}));
    EXPECT_EQ(back, special);
  }
  auto r = FreeFormatReader::fromText("rt", vrfb::io::formatReal(std::nan("")));
  double back = 0;
  ASSERT_FALSE(r.read({&back}));
  EXPECT_TRUE(std::isnan(back));
}

// The value a written real must read back as: the double nearest to its 15
// significant digits, or the largest double (of its sign) where those digits
// lie beyond it.
double writtenValue(double v) {
  char rounded[64];
  std::snprintf(rounded, sizeof rounded, "%.14e", v);
  const double r = std::strtod(rounded, nullptr);
  if (std::isinf(r)) return std::copysign(std::numeric_limits<double>::max(), v);
  return r;
}

void expectRoundTrip(double v) {
  const std::string text = vrfb::io::formatReal(v);
  ASSERT_EQ(text.size(), 22u) << text;
  auto r = FreeFormatReader::fromText("rt", text + "\n");
  double back = 0;
  const auto err = r.read({&back});
  ASSERT_FALSE(err) << text << ": " << err->text();
  const double expected = writtenValue(v);
  EXPECT_EQ(std::memcmp(&back, &expected, sizeof back), 0) << text << " read as " << back;
  EXPECT_EQ(vrfb::io::formatReal(back), text);
}

// Every finite double, the extremes included, reads back: uniform over the
// bit patterns (so over every exponent), and the edges of the range and of
// the two number forms.
TEST(FreeFormatWriting, EveryFiniteDoubleRoundTrips) {
  using L = std::numeric_limits<double>;
  const double edges[] = {L::max(),
                          std::nextafter(L::max(), 0.0),
                          1.797693134862315e308,
                          std::nextafter(1.797693134862315e308, 0.0),
                          L::min(),
                          std::nextafter(L::min(), 0.0),
                          L::denorm_min(),
                          2 * L::denorm_min(),
                          0.0,
                          -0.0,
                          0.1,
                          std::nextafter(0.1, 0.0),
                          0.09999999999999995,
                          1e15,
                          std::nextafter(1e15, 0.0),
                          999999999999999.5,
                          1.0};
  for (double v : edges) {
    SCOPED_TRACE(v);
    expectRoundTrip(v);
    expectRoundTrip(-v);
  }
  std::mt19937_64 gen(20261224);
  for (int k = 0; k < 100000; ++k) {
    const std::uint64_t bits = gen();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    expectRoundTrip(v);
    if (::testing::Test::HasFailure()) break;
  }
}

// Only the writer's rounding of the largest double is taken as it; a value
// further out is out of range, as is one too small for a double.
TEST(FreeFormatReading, BeyondTheLargestDoubleOnlyItsWrittenForm) {
  const double max = std::numeric_limits<double>::max();
  struct Case {
    const char* text;
    double value;  // NaN: refused as out of range
  } cases[] = {
      {"1.79769313486232E+308", max},
      {"-1.79769313486232E+308", -max},
      {"1.797693134862319999e308", max},
      {"17976931348623.2D295", max},
      {"0.000179769313486232000e312", max},
      {"179769313486232", 179769313486232.0},
      {"1.7976931348623158e308", max},  // nearest double already
      {"1.797693134862320001e308", NAN},
      {"1.79769313486233E+308", NAN},
      {"1.8e308", NAN},
      {"1e309", NAN},
      {"1e99999999999999999999", NAN},
      {"1e-400", NAN},
      {"-1e-99999999999999999999", NAN},
  };
  for (const Case& c : cases) {
    auto r = over(std::string(c.text) + "\n");
    double v = 0;
    const auto err = r.read({&v});
    if (std::isnan(c.value)) {
      ASSERT_TRUE(err) << c.text;
      EXPECT_EQ(err->message,
                "expected a real number, found \"" + std::string(c.text) + "\" (out of range)");
    } else {
      ASSERT_FALSE(err) << c.text;
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

}  // namespace
