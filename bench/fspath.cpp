// Hot paths of every walk and recheck: comparison keys and containment, and
// reading a directory with and without the file-skipping predicate.

#include "model/FSPath.hpp"

#include "model/DirectoryStream.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

void policyASCII(benchmark::State& state) {
    std::string path = "/home/user/Library/Caches/com.example.App/Data/Cache_Data/f_00a1b2";
    for (auto _ : state) benchmark::DoNotOptimize(bw::FSPath::policy(path));
}
BENCHMARK(policyASCII);

void policyUnicode(benchmark::State& state) {
    // The literal is split after \x9c because a hex escape takes every hex digit that follows, and
    // the b and e of the next word would be read as part of it.
    std::string path = "/home/user/Documents/Re\xcc\x81sume\xcc\x81s/\xc3\x9c"
                       "bersicht/Caf\xc3\xa9.txt";
    for (auto _ : state) benchmark::DoNotOptimize(bw::FSPath::policy(path));
}
BENCHMARK(policyUnicode);

void containsASCII(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(bw::FSPath::contains("/home/user/Library/Caches", "/home/user/Library/Caches/x/y/z"));
    }
}
BENCHMARK(containsASCII);

// A folder of n files, made once per run.
struct Folder {
    std::string path;
    explicit Folder(int n) {
        char pattern[] = "/tmp/bwbench-XXXXXX";
        path = ::mkdtemp(pattern);
        // The files are empty, since only their directory entries matter. One that cannot be
        // created is passed over, which leaves the folder with fewer than n entries.
        for (int i = 0; i < n; ++i) {
            std::string file = path + "/file-" + std::to_string(i);
            int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
        }
    }
    ~Folder() {
        // The overload taking an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

void directoryStream(benchmark::State& state) {
    Folder folder(static_cast<int>(state.range(0)));
    bool skipFiles = state.range(1) != 0;
    // The predicate itself never asks to stop. What differs between the two runs is whether next
    // receives a callable or an empty std::function.
    std::function<bool()> keepGoing = [] { return true; };
    for (auto _ : state) {
        auto fd = bw::FSPath::openDirectory(folder.path);
        auto stream = bw::DirectoryStream::open(std::move(*fd));
        std::size_t entries = 0;
        while (auto next = stream->next(skipFiles ? keepGoing : std::function<bool()>())) {
            // There are two ways out: an empty outer result ends the while condition, and an empty
            // inner value breaks here. Neither is counted as an entry.
            if (!*next) break;
            ++entries;
        }
        benchmark::DoNotOptimize(entries);
    }
    // Counts the files asked for, not the entries returned, so both modes are rated on the same
    // basis: 100 iterations over 10,000 files make 1,000,000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(directoryStream)->Args({10000, 0})->Args({10000, 1});

} // namespace
