// A temporary folder tree for tests, removed with everything in it at the end.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

class TempTree {
public:
    TempTree()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") +
                              "/cad2tiff-test-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            root_ = pattern;
    }
    ~TempTree()
    {
        if (!root_.empty())
            nftw(root_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // Absolute path of `relative` inside the tree (the root itself for an empty text).
    std::string path(const std::string& relative = "") const
    {
        return relative.empty() ? root_ : root_ + "/" + relative;
    }
    void folder(const std::string& relative) const { mkdir(path(relative).c_str(), 0777); }
    void file(const std::string& relative, const std::string& content = "x") const
    {
        std::ofstream(path(relative), std::ios::binary) << content;
    }
    bool exists(const std::string& relative) const
    {
        struct stat st {};
        return lstat(path(relative).c_str(), &st) == 0;
    }
    bool isFolder(const std::string& relative) const
    {
        struct stat st {};
        return stat(path(relative).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    std::string read(const std::string& relative) const
    {
        std::ifstream in(path(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    static int removeEntry(const char* p, const struct stat*, int, struct FTW*)
    {
        std::remove(p);
        return 0;
    }
    std::string root_;
};

// Changes the current folder for one scope and goes back at its end.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& to)
    {
        char buf[4096];
        if (getcwd(buf, sizeof buf) != nullptr)
            saved_ = buf;
        ok_ = chdir(to.c_str()) == 0;
    }
    ~CurrentFolder()
    {
        if (!saved_.empty() && chdir(saved_.c_str()) != 0)
            std::abort();
    }
    bool ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_ = false;
};

inline std::string currentFolder()
{
    char buf[4096];
    return getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string();
}
