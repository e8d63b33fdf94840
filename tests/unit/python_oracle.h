// Runs the system's CPython on a batch of inputs (one hex-encoded input per
// line) and gives its output lines. Used as the oracle for JSON tests.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvtest {

inline std::string to_hex(std::string_view s) {
  static const char H[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() * 2);
  for (unsigned char c : s) {
    out += H[c >> 4];
    out += H[c & 15];
  }
  return out;
}

inline std::string from_hex(std::string_view h) {
  auto v = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string out;
  out.reserve(h.size() / 2);
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(v(h[i]) * 16 + v(h[i + 1]));
  return out;
}

// Writes `script` and the hex lines to temporary files, runs the python, and
// returns its standard output split into lines.
inline std::vector<std::string> run_python(const std::string& script, const std::vector<std::string>& inputs) {
  char dir_template[] = "/tmp/qv-oracle-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (!dir) throw std::runtime_error("mkdtemp failed");
  std::string script_path = std::string(dir) + "/oracle.py";
  std::string input_path = std::string(dir) + "/input.txt";
  std::ofstream(script_path) << script;
  {
    std::ofstream in(input_path);
    for (const auto& s : inputs) in << to_hex(s) << '\n';
  }
  std::string cmd = std::string(QV_SYSTEM_PYTHON) + " " + script_path + " " + input_path;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + cmd);
  std::string all;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) all.append(buf, n);
  int rc = pclose(p);
  std::remove(script_path.c_str());
  std::remove(input_path.c_str());
  rmdir(dir);
  if (rc != 0) throw std::runtime_error("python oracle failed: " + cmd);
  std::vector<std::string> lines;
  std::istringstream ss(all);
  for (std::string line; std::getline(ss, line);) lines.push_back(line);
  return lines;
}

}  // namespace qvtest
