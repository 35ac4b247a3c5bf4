#pragma once
#include <cstddef>
#include <string>

namespace bw::test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when
// the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Writes a file (creating parent folders) and returns its path.
    std::string write(const std::string& relative, const std::string& contents = {}) const;
    // Creates a folder (and its parents) and returns its path.
    std::string mkdir(const std::string& relative) const;

private:
    std::string path_;
};

// Sets (or unsets, with nullptr) an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool hadOld_ = false;
};

// The whole contents of a file; empty when it cannot be read.
std::string slurp(const std::string& path);

// How many descriptors this process holds open now.
std::size_t openDescriptors();

} // namespace bw::test
