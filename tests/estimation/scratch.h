// Test helpers: a fresh scratch folder, running code inside it, and running
// the vrfbfit binary there with its output captured.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace vrfb::test {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// A new empty working folder (named `work` unless given another name)
// inside a unique temporary folder; removed with everything in it on
// destruction. Captured output goes beside the working folder.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string work = "work") : work_(std::move(work)) {
    std::string templ = (fs::temp_directory_path() / "vrfbfit-test-XXXXXX").string();
    char* made = ::mkdtemp(templ.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = made;
    fs::create_directory(root_ / work_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  fs::path dir() const { return root_ / work_; }
  fs::path root() const { return root_; }
  void write(const std::string& name, const std::string& text) const {
    writeFile(dir() / name, text);
  }
  std::string read(const std::string& name) const { return readFile(dir() / name); }
  bool exists(const std::string& name) const { return fs::exists(dir() / name); }
  void copyFrom(const fs::path& source) const {
    for (const auto& entry : fs::directory_iterator(source)) {
      if (entry.is_regular_file()) fs::copy_file(entry.path(), dir() / entry.path().filename());
    }
  }

 private:
  fs::path root_;
  std::string work_;
};

// Makes a folder the current directory while it lives.
class InFolder {
 public:
  explicit InFolder(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
  ~InFolder() { fs::current_path(saved_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  fs::path saved_;
};

struct RunResult {
  int status = -1;  // exit status, -1 if the program did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the vrfbfit binary with `args` in the scratch folder.
inline RunResult runProgram(const ScratchFolder& folder, const std::string& args = "") {
  const fs::path out = folder.root() / "stdout.txt";
  const fs::path err = folder.root() / "stderr.txt";
  const std::string command = "cd '" + folder.dir().string() + "' && '" VRFB_BINARY "' " + args +
                              " >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
  const int raw = std::system(command.c_str());
  RunResult r;
  if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  r.out = readFile(out);
  r.err = readFile(err);
  return r;
}

// Names of the entries of a folder.
inline std::set<std::string> fileNames(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// Lines of a text, without their line ends.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// Standard error without the multi-start's progress lines, which a run
// longer than two seconds (a slow machine, a sanitizer build) prints.
inline std::string withoutProgress(const std::string& err) {
  std::string kept;
  for (const std::string& line : lines(err)) {
    if (line.rfind("vrfbfit: multi-start: ", 0) != 0) kept += line + "\n";
  }
  return kept;
}

}  // namespace vrfb::test
