/*
 * Unit tests for the platform layer: bounded text copies, lexical path folding and splitting, file
 * and folder calls under Windows-style names, temporary and private folders, the current folder,
 * the executable's own path, starting an opener program and wide-to-narrow text conversion. Tests
 * that create files build their own TempTree, and tests that need another current folder, PATH or
 * TMPDIR change it through scoped objects that put the old value back when the test ends. Many
 * cases check both the return value and what a refused call leaves in the output buffer.
 */
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text.h"
#include "unit/platform/TempTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
 public:
  // The old value is copied into m_old before setenv or unsetenv runs, since the pointer from
  // getenv may not stay valid after the environment changes; a null value unsets the variable,
  // which is how the unset-TMPDIR case is tested.
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    const char* old = std::getenv(name);
    m_had = old != nullptr;
    if (m_had) m_old = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // An absent variable is unset again rather than set to empty, so absent and empty stay distinct
  // after the scope.
  ~ScopedEnv() {
    if (m_had)
      setenv(m_name.c_str(), m_old.c_str(), 1);
    else
      unsetenv(m_name.c_str());
  }

 private:
  std::string m_name, m_old;
  bool m_had = false;
};

// A folder chain under `tree` whose absolute path is longer than `atLeast` characters.
std::string makeLongFolder(const TempTree& tree, std::size_t atLeast) {
  // Adds 60-character components one level at a time, creating each, because folder() makes only
  // one level; under a 25-character root and atLeast 260 the length goes 25, 86, 147, 208, 269 and
  // stops. Only the part below the root is returned.
  std::string rel = "";
  while (tree.path(rel).size() <= atLeast) {
    rel += (rel.empty() ? "" : "/") + std::string(60, 'd');
    tree.folder(rel);
  }
  return rel;
}

}  // namespace

// An 8-byte buffer holds 7 characters and the terminator; copyText and appendText leave the buffer
// as it was when they refuse, while formatText empties it.
TEST(TextBuffers, RefuseWhatDoesNotFitAndLeaveTheBufferAlone) {
  char buf[8] = "keep";
  EXPECT_TRUE(copyText(buf, sizeof buf, "1234567"));  // exactly 7 characters and the zero
  EXPECT_STREQ(buf, "1234567");
  EXPECT_FALSE(copyText(buf, sizeof buf, "12345678"));
  EXPECT_STREQ(buf, "1234567");
  EXPECT_FALSE(copyText(buf, sizeof buf, nullptr));

  char cat[8] = "abc";
  EXPECT_TRUE(appendText(cat, sizeof cat, "defg"));
  EXPECT_STREQ(cat, "abcdefg");
  EXPECT_FALSE(appendText(cat, sizeof cat, "h"));
  EXPECT_STREQ(cat, "abcdefg");

  char fmt[8];
  EXPECT_TRUE(formatText(fmt, sizeof fmt, "%s_%s", "abc", "def"));
  EXPECT_STREQ(fmt, "abc_def");
  // "abc_defg" is 8 characters, one more than fits, whereas "abc_def" above is exactly 7.
  EXPECT_FALSE(formatText(fmt, sizeof fmt, "%s_%s", "abc", "defg"));
  EXPECT_STREQ(fmt, "");
}

// ".." at the root stays at the root, repeated separators collapse, and a backslash is an ordinary
// character, not a separator.
TEST(FullPath, FoldsDotsLexicallyAndKeepsTheTrailingSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/../c", "/a/c"},
      {"/a/./b/", "/a/b/"},
      {"/../x", "/x"},
      {"//a//b", "/a/b"},
      {"/", "/"},
      {"/a/b/..", "/a"},
      {"/a\\b/c.dwg", "/a\\b/c.dwg"},
  };
  for (const auto& [in, want] : cases) {
    char out[260];
    ASSERT_NE(fullPath(out, in, sizeof out), nullptr) << in;
    EXPECT_STREQ(out, want) << in;
  }
}

TEST(FullPath, RelativeAndEmptyPathsAreTakenAgainstTheCurrentFolder) {
  TempTree tree;
  tree.folder("in");
  CurrentFolder here(tree.path("in"));
  ASSERT_TRUE(here.ok());
  // Read through getcwd after the change, because getcwd gives the folder with links resolved,
  // which can differ from tree.path.
  const std::string cwd = currentFolder();
  char out[260];
  ASSERT_NE(fullPath(out, "plan.dwg", sizeof out), nullptr);
  EXPECT_EQ(std::string(out), cwd + "/plan.dwg");
  ASSERT_NE(fullPath(out, "", sizeof out), nullptr);
  EXPECT_EQ(std::string(out), cwd);
  // Up one level to the tree root, back into "in", then into "x", with the trailing separator
  // kept.
  ASSERT_NE(fullPath(out, "../in/./x/", sizeof out), nullptr);
  EXPECT_EQ(std::string(out), cwd + "/x/");
}

TEST(FullPath, RefusesAnAbsoluteFormBeyondTheBuffer) {
  // 259 characters plus the terminator fill the 260-byte buffer exactly; one more is refused and
  // leaves it empty.
  const std::string fits = "/" + std::string(258, 'a');  // 259 characters
  const std::string tooLong = "/" + std::string(259, 'a');
  char out[260];
  EXPECT_NE(fullPath(out, fits.c_str(), sizeof out), nullptr);
  EXPECT_EQ(fullPath(out, tooLong.c_str(), sizeof out), nullptr);
  EXPECT_STREQ(out, "");
  // Folding happens before the length test.
  const std::string folds = "/" + std::string(250, 'a') + "/b/../c/../../x";
  // The text is 266 characters, but "b/.." and "c/.." cancel and the last ".." leaves the long
  // component, so it folds to "/x".
  EXPECT_NE(fullPath(out, folds.c_str(), sizeof out), nullptr);
  EXPECT_EQ(fullPath(out, nullptr, sizeof out), nullptr);
}

TEST(SplitPath, TitleAndExtension) {
  struct Case {
    const char* path;
    const char* title;
    const char* ext;
  };
  // The extension runs from the last dot of the last component, so a dot in a folder name does not
  // count, a "c:" prefix stays in the title, and a name that starts with its dot has an empty
  // title.
  const Case cases[] = {
      {"/in/site.plan.dwg", "site.plan", ".dwg"},
      {"plan.DXF", "plan", ".DXF"},
      {"/my.plans/readme", "readme", ""},
      {"/in/plan", "plan", ""},
      {"a\\b.dwg", "a\\b", ".dwg"},  // a backslash is an ordinary character
      {"/in/.dwg", "", ".dwg"},
      {"c:plan.dwg", "c:plan", ".dwg"},
      {"/in/", "", ""},
  };
  for (const Case& c : cases) {
    char title[128] = "junk";
    char ext[16] = "junk";
    EXPECT_TRUE(splitPath(c.path, title, sizeof title, ext, sizeof ext)) << c.path;
    EXPECT_STREQ(title, c.title) << c.path;
    EXPECT_STREQ(ext, c.ext) << c.path;
  }
}

// The 128-byte title buffer holds 127 characters and the 16-byte extension buffer holds 15;
// ".0123456789abcdef" is 17. A refused part is emptied while the other part is still filled.
TEST(SplitPath, RefusesPartsBeyondTheirBuffers) {
  char title[128];
  char ext[16];
  const std::string longTitle = "/in/" + std::string(128, 't') + ".dwg";
  EXPECT_FALSE(splitPath(longTitle.c_str(), title, sizeof title, ext, sizeof ext));
  EXPECT_STREQ(title, "");
  EXPECT_STREQ(ext, ".dwg");
  const std::string fitTitle = "/in/" + std::string(127, 't') + ".dwg";
  EXPECT_TRUE(splitPath(fitTitle.c_str(), title, sizeof title, ext, sizeof ext));
  EXPECT_EQ(std::strlen(title), 127u);
  EXPECT_FALSE(splitPath("/in/plan.0123456789abcdef", title, sizeof title, ext, sizeof ext));
  EXPECT_STREQ(ext, "");
  EXPECT_STREQ(title, "plan");
}

// Only paths that reach a regular file count: a link to a file does, while a folder, a pipe and a
// dangling link do not.
TEST(FileExists, OnlyReadableRegularFiles) {
  TempTree tree;
  tree.file("plan.dwg");
  tree.folder("folder.dwg");
  ASSERT_EQ(mkfifo(tree.path("pipe.dwg").c_str(), 0666), 0);
  ASSERT_EQ(symlink(tree.path("plan.dwg").c_str(), tree.path("link.dwg").c_str()), 0);
  ASSERT_EQ(symlink(tree.path("gone").c_str(), tree.path("dangling.dwg").c_str()), 0);

  const std::pair<std::string, int> cases[] = {
      {tree.path("plan.dwg"), 1},
      {tree.path("folder.dwg"), 0},
      {tree.path("pipe.dwg"), 0},
      {tree.path("link.dwg"), 1},
      {tree.path("dangling.dwg"), 0},
      {tree.path("missing.dwg"), 0},
      {tree.path("folder.dwg/../plan.dwg"), 1},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(fileExists(path.c_str()), want) << path;
  EXPECT_EQ(fileExists(nullptr), 0);
  EXPECT_EQ(fileExists(""), 0);

  // Relative names are taken against the current folder.
  CurrentFolder here(tree.path());
  EXPECT_EQ(fileExists("plan.dwg"), 1);
  EXPECT_EQ(fileExists("folder.dwg"), 0);
}

TEST(FileExists, UnreadableFileAndOverlongAbsoluteFormCountAsMissing) {
  TempTree tree;
  tree.file("secret.dwg");
  chmod(tree.path("secret.dwg").c_str(), 0);
  // Root can read the file whatever its mode bits say, so the check runs only when access really
  // is denied.
  if (access(tree.path("secret.dwg").c_str(), R_OK) != 0) {  // not when run as root
    EXPECT_EQ(fileExists(tree.path("secret.dwg").c_str()), 0);
  }

  // tree.exists proves the file is really there, so the 0 below comes from its absolute path being
  // longer than 260 characters.
  const std::string deep = makeLongFolder(tree, 260);
  tree.file(deep + "/plan.dwg");
  ASSERT_TRUE(tree.exists(deep + "/plan.dwg"));
  EXPECT_EQ(fileExists(tree.path(deep + "/plan.dwg").c_str()), 0);
}

// A nonzero return means success; a second delete of the same file fails, and a folder is never
// removed.
TEST(DeleteFile, RemovesFilesOnly) {
  TempTree tree;
  tree.file("a.bmp");
  tree.folder("sub");
  EXPECT_NE(DeleteFileA(tree.path("a.bmp").c_str()), 0);
  EXPECT_FALSE(tree.exists("a.bmp"));
  EXPECT_EQ(DeleteFileA(tree.path("a.bmp").c_str()), 0);
  EXPECT_EQ(DeleteFileA(tree.path("sub").c_str()), 0);
  EXPECT_TRUE(tree.isFolder("sub"));
  EXPECT_EQ(DeleteFileA(""), 0);
  EXPECT_EQ(DeleteFileA(nullptr), 0);
}

// Missing parents are not created, and a folder that already exists counts as a failure.
TEST(CreateDirectory, OneLevelAtATime) {
  TempTree tree;
  EXPECT_NE(CreateDirectoryA(tree.path("new").c_str(), nullptr), 0);
  EXPECT_TRUE(tree.isFolder("new"));
  EXPECT_EQ(CreateDirectoryA(tree.path("new").c_str(), nullptr), 0);
  EXPECT_EQ(CreateDirectoryA(tree.path("a/b").c_str(), nullptr), 0);
  EXPECT_FALSE(tree.exists("a"));
  EXPECT_EQ(CreateDirectoryA("", nullptr), 0);
}

// "*.*" also matches "noext" and the "." and ".." entries; the pipe is left out. Only the
// directory bit is compared, and the list is sorted so the check does not depend on listing order.
TEST(FolderListing, ShowsFoldersAndRegularFilesWithTheirAttributes) {
  TempTree tree;
  tree.folder("in");
  tree.file("in/a.dwg");
  tree.file("in/noext");
  tree.folder("in/sub.dwg");
  ASSERT_EQ(mkfifo(tree.path("in/pipe.dwg").c_str(), 0666), 0);

  std::vector<std::pair<std::string, DWORD>> seen;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((tree.path("in") + "/*.*").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  do {
    seen.emplace_back(data.cFileName, data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  } while (FindNextFileA(h, &data) != 0);
  EXPECT_NE(FindClose(h), 0);

  std::sort(seen.begin(), seen.end());
  const std::vector<std::pair<std::string, DWORD>> want = {{".", FILE_ATTRIBUTE_DIRECTORY},
                                                           {"..", FILE_ATTRIBUTE_DIRECTORY},
                                                           {"a.dwg", 0},
                                                           {"noext", 0},
                                                           {"sub.dwg", FILE_ATTRIBUTE_DIRECTORY}};
  EXPECT_EQ(seen, want);

  // A missing folder and a pattern with no match both give INVALID_HANDLE_VALUE, so there is no
  // handle to close.
  EXPECT_EQ(FindFirstFileA((tree.path("missing") + "/*.*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(FindFirstFileA((tree.path("in") + "/*.zzz").c_str(), &data), INVALID_HANDLE_VALUE);
}

// The returned length leaves out the terminator, a separator is added only when absent, and an
// empty or unset TMPDIR falls back to /tmp.
TEST(TempPath, FromTmpdirOrTmpAlwaysEndingInTheSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"/var/tmp", "/var/tmp/"},
      {"/var/tmp/", "/var/tmp/"},
      {"", "/tmp/"},
      {nullptr, "/tmp/"},
  };
  for (const auto& [env, want] : cases) {
    ScopedEnv scoped("TMPDIR", env);
    char buf[260] = "junk";
    EXPECT_EQ(GetTempPathA(sizeof buf, buf), std::strlen(want));
    EXPECT_STREQ(buf, want);
  }
  // 260 characters plus the added separator and terminator need 262 bytes, so the call returns 0
  // and empties the buffer.
  const std::string tooLong = "/" + std::string(259, 't');
  ScopedEnv scoped("TMPDIR", tooLong.c_str());
  char buf[260] = "junk";
  EXPECT_EQ(GetTempPathA(sizeof buf, buf), 0u);
  EXPECT_STREQ(buf, "");
}

// Each call makes a new folder of mode 0700 with a name of its own; a parent that does
// not exist or a path beyond the buffer gives no folder.
TEST(PrivateFolder, NewUnguessableFolderOfMode0700) {
  TempTree tree;
  // The parent is given with its trailing separator, and each new folder's path must begin with
  // it.
  const std::string parent = tree.path() + "/";
  char a[260], b[260];
  ASSERT_GT(makePrivateFolder(parent.c_str(), sizeof a, a), 0u);
  ASSERT_GT(makePrivateFolder(parent.c_str(), sizeof b, b), 0u);
  EXPECT_STRNE(a, b);
  for (const char* made : {a, b}) {
    const std::string folder = made;
    EXPECT_EQ(folder.compare(0, parent.size(), parent), 0) << folder;
    EXPECT_EQ(folder.back(), '/');
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }

  char c[260] = "junk";
  EXPECT_EQ(makePrivateFolder((parent + "missing/").c_str(), sizeof c, c), 0u);
  EXPECT_STREQ(c, "");
  // Under /tmp the tree root alone is longer than 24 characters, so no folder fits the buffer.
  char small[24] = "junk";
  EXPECT_EQ(makePrivateFolder(parent.c_str(), sizeof small, small), 0u);
  EXPECT_STREQ(small, "");
}

// The folder goes with its files and sub-folders; links inside it are removed without
// touching what they point at, also a link to a folder outside it.
TEST(PrivateFolder, RemovedWithItsContentButNothingALinkPointsAt) {
  TempTree tree;
  tree.folder("outside");
  tree.file("outside/kept.txt", "keep");
  tree.folder("run");
  tree.folder("run/sub");
  tree.file("run/page.bmp");
  tree.file("run/sub/page.bmp");
  ASSERT_EQ(symlink(tree.path("outside").c_str(), tree.path("run/folder-link").c_str()), 0);
  ASSERT_EQ(symlink(tree.path("outside/kept.txt").c_str(), tree.path("run/sub/file-link").c_str()),
            0);

  EXPECT_TRUE(removeFolderTree((tree.path("run") + "/").c_str()));
  EXPECT_FALSE(tree.exists("run"));
  EXPECT_EQ(tree.read("outside/kept.txt"), "keep");

  // A link in the folder's own place is not followed.
  ASSERT_EQ(symlink(tree.path("outside").c_str(), tree.path("run-link").c_str()), 0);
  // The link itself sits where the folder is expected; it is refused and nothing under "outside"
  // is removed.
  EXPECT_FALSE(removeFolderTree((tree.path("run-link") + "/").c_str()));
  EXPECT_EQ(tree.read("outside/kept.txt"), "keep");
  EXPECT_FALSE(removeFolderTree(tree.path("missing").c_str()));
}

// When the buffer is big enough the length without the terminator is returned; when it is short,
// the length with the terminator comes back and the buffer is left untouched.
TEST(CurrentDirectory, ReportsTheNeededSizeWhenTheBufferIsShort) {
  const std::string cwd = currentFolder();
  char buf[4096];
  EXPECT_EQ(GetCurrentDirectoryA(sizeof buf, buf), cwd.size());
  EXPECT_EQ(std::string(buf), cwd);
  char small[2] = "k";
  EXPECT_EQ(GetCurrentDirectoryA(sizeof small, small), cwd.size() + 1);
  EXPECT_STREQ(small, "k");
}

TEST(ModuleFileName, IsTheResolvedExecutable) {
  char buf[4096];
  const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  ASSERT_GT(n, 0u);
  char resolved[PATH_MAX];
  // The expected value is /proc/self/exe with every link resolved; a 4-byte buffer is too small,
  // so the call returns 0 and empties it.
  ASSERT_NE(realpath("/proc/self/exe", resolved), nullptr);
  EXPECT_EQ(std::string(buf), std::string(resolved));
  char small[4] = "k";
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 0u);
  EXPECT_STREQ(small, "");
}

namespace {

// A stand-in "xdg-open" that records its argument, then blocks until the test lets it
// go, then notes that it finished.
std::string writeStandInOpener(const TempTree& tree) {
  // The script writes its argument to arg.tmp and then renames it to arg, so waitFor never sees a
  // half-written file; it then waits up to 300 tenths of a second for "go" and touches "done". The
  // returned bin folder goes at the front of PATH.
  tree.folder("bin");
  const std::string rec = tree.path();
  tree.file("bin/xdg-open",
            "#!/bin/sh\n"
            "printf '%s' \"$1\" > '" +
                rec + "/arg.tmp'; mv '" + rec + "/arg.tmp' '" + rec +
                "/arg'\n"
                "i=0; while [ ! -e '" +
                rec +
                "/go' ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n"
                "touch '" +
                rec + "/done'\n");
  chmod(tree.path("bin/xdg-open").c_str(), 0755);
  return tree.path("bin");
}

bool waitFor(const TempTree& tree, const std::string& name) {
  // Polls every 100 ms, at most 300 times, and returns the final existence check, so a late file
  // still counts.
  for (int i = 0; i < 300 && !tree.exists(name); ++i) usleep(100 * 1000);
  return tree.exists(name);
}

}  // namespace

TEST(ShellOpen, StartsTheOpenerWithTheFileAndDoesNotWait) {
  TempTree tree;
  const std::string bin = writeStandInOpener(tree);
  // With bin first on PATH the script is the xdg-open that gets found.
  ScopedEnv path("PATH", (bin + ":/usr/bin:/bin").c_str());
  // The space in the path checks that it reaches the opener as one argument.
  const std::string page = "/some where/help.html";
  const auto result = reinterpret_cast<std::intptr_t>(
      ShellExecuteA(nullptr, nullptr, page.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // A result above 32 means success, as with ShellExecute on Windows.
  EXPECT_GT(result, 32);
  // The opener is still blocked on "go": the call came back without waiting for it.
  EXPECT_FALSE(tree.exists("done"));
  tree.file("go");
  ASSERT_TRUE(waitFor(tree, "arg"));
  EXPECT_EQ(tree.read("arg"), page);
  EXPECT_TRUE(waitFor(tree, "done"));
}

TEST(ShellOpen, DoesNothingWithoutAnOpenerOnThePath) {
  TempTree tree;
  tree.folder("empty");
  // PATH holds only an empty folder, so no opener can be found and the result is 32 or below.
  ScopedEnv path("PATH", tree.path("empty").c_str());
  const auto result = reinterpret_cast<std::intptr_t>(
      ShellExecuteA(nullptr, nullptr, "/x/help.html", nullptr, nullptr, SW_SHOWNORMAL));
  EXPECT_LE(result, 32);
}

// The returned count includes the terminator, and used reports whether the default character '?'
// replaced something that has no valid form.
TEST(WideToCodePage, Utf8WithTheDefaultCharacterForWhatItCannotCarry) {
  struct Case {
    std::wstring wide;
    std::string narrow;
    BOOL defaulted;
  };
  const Case cases[] = {
      {L"Layout1", "Layout1", 0},
      {L"\u00e9", "\xc3\xa9", 0},
      {L"\u56fe\u5c42", "\xe5\x9b\xbe\xe5\xb1\x82", 0},
      {std::wstring(1, static_cast<wchar_t>(0x1F600)), "\xf0\x9f\x98\x80", 0},
      {std::wstring(1, static_cast<wchar_t>(0xD800)) + L"a", "?a", 1},
      {std::wstring(L"pl") + static_cast<wchar_t>(0xDCE4) + L"n", "pl\xe4n", 0},  // a kept byte
      {std::wstring(1, static_cast<wchar_t>(0xDC7F)), "?", 1},
      {std::wstring(1, static_cast<wchar_t>(0x110000)), "?", 1},
      {L"", "", 0},
  };
  for (const Case& c : cases) {
    char out[32];
    // Preset to 7 so a case expecting 0 proves the call wrote the flag.
    BOOL used = 7;
    const int n =
        WideCharToMultiByte(CP_ACP, 0, c.wide.c_str(), -1, out, sizeof out, nullptr, &used);
    EXPECT_EQ(n, static_cast<int>(c.narrow.size() + 1));
    EXPECT_EQ(std::string(out), c.narrow);
    EXPECT_EQ(used, c.defaulted);
  }
  // The size needed, and a text that does not fit: refused, never cut.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u00e9\u00e9", -1, nullptr, 0, nullptr, nullptr), 5);
  char small[4] = "xyz";
  EXPECT_EQ(
      WideCharToMultiByte(CP_ACP, 0, L"\u00e9\u00e9", -1, small, sizeof small, nullptr, nullptr),
      0);
  EXPECT_STREQ(small, "");
  char exact[5];
  EXPECT_EQ(
      WideCharToMultiByte(CP_ACP, 0, L"\u00e9\u00e9", -1, exact, sizeof exact, nullptr, nullptr),
      5);
  // Only CP_ACP is converted; code page 1252 is refused with 0.
  EXPECT_EQ(WideCharToMultiByte(1252, 0, L"a", -1, exact, sizeof exact, nullptr, nullptr), 0);
}
