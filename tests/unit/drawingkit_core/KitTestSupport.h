// Helpers shared by the kit tests: a scratch folder per test, whole-file reads, and a
// thread locale switch (with a generated single-byte locale where the system allows).
#pragma once

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kittest {

// A fresh folder under the temporary folder, removed with the object.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kitcore-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    m_path = buf.data();
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

inline std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 |
         static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}
inline std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

// The name of a Latin-1 locale generated once per process into a private folder (LOCPATH),
// or "" when localedef or the locale sources are missing.
inline std::string latin1Locale() {
  static std::string name = [] {
    static std::string dir =
        (std::filesystem::temp_directory_path() / ("kitcore-locale-" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(dir);
    std::string cmd =
        "localedef -c -i de_DE -f ISO-8859-1 '" + dir + "/de_DE.ISO-8859-1' >/dev/null 2>&1";
    int rc = std::system(cmd.c_str());
    if (rc != 0 && !std::filesystem::exists(dir + "/de_DE.ISO-8859-1")) return std::string();
    ::setenv("LOCPATH", dir.c_str(), 1);
    locale_t probe = ::newlocale(LC_ALL_MASK, "de_DE.ISO-8859-1", nullptr);
    if (!probe) return std::string();
    ::freelocale(probe);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
    return std::string("de_DE.ISO-8859-1");
  }();
  return name;
}

// Makes `name` the calling thread's locale for the object's life.
class ThreadLocale {
 public:
  explicit ThreadLocale(const std::string& name)
      : m_locale(::newlocale(LC_ALL_MASK, name.c_str(), nullptr)) {
    if (m_locale) m_previous = ::uselocale(m_locale);
  }
  ~ThreadLocale() {
    if (m_locale) {
      ::uselocale(m_previous);
      ::freelocale(m_locale);
    }
  }
  bool ok() const { return m_locale != nullptr; }

 private:
  locale_t m_locale;
  locale_t m_previous = LC_GLOBAL_LOCALE;
};

}  // namespace kittest
