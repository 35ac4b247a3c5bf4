/*
 * Mounts file systems for tests and unmounts each when its object is destroyed. Every factory
 * enters a private mount namespace before it mounts, and creates the PrivateMount only after a
 * mount has succeeded, so the destructor never detaches a folder that was not mounted here. A step
 * that fails returns null and leaves its reason in why.
 */
#include "PrivateMount.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bw::test {
namespace {

// Moves the calling thread into a mount namespace of its own whose mounts do
// not propagate back; once per thread.
bool enterPrivateNamespace(std::string& why) {
    // unshare moves only the calling thread, so the flag is kept per thread as well: later mounts
    // on this thread reuse its namespace, while another thread has to enter its own.
    thread_local bool entered = false;
    if (entered) return true;
    if (::geteuid() != 0) {
        why = "mounting a file system needs root";
        return false;
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        why = std::string("no private mount namespace: ") + std::strerror(errno);
        return false;
    }
    // The new namespace starts with copies of the existing mounts, which keep their propagation.
    // Where those are shared, a mount made here would still appear outside; MS_REC extends the
    // change to everything mounted below the root.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = std::string("mounts cannot be made private: ") + std::strerror(errno);
        return false;
    }
    entered = true;
    return true;
}

// Runs a tool (searched on PATH and in the system folders), its output
// discarded; true when it exits with 0.
bool run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    // execvp takes pointers to non-const characters but does not change the strings. They belong
    // to arguments, which outlives the call.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // The descriptor closes on exec, but its copies made by dup2 do not, so the tool keeps
        // only its output and error streams on /dev/null.
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::setenv("PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", 1);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // A tool that could not be started ends the child with 127 and so counts as failed, as does
    // one ended by a signal.
    return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Looks through the same folders that run() puts in PATH, so a tool found here is also found
// there.
bool toolExists(const std::string& name) {
    for (const char* folder : {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"})
        if (::access((std::string(folder) + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

} // namespace

// MNT_DETACH takes the mount out of the folder tree at once, even while files on it are still
// open; without it a busy mount would stay.
PrivateMount::~PrivateMount() { ::umount2(path_.c_str(), MNT_DETACH); }

std::unique_ptr<PrivateMount> PrivateMount::tmpfs(const std::string& at, std::string& why) {
    if (!enterPrivateNamespace(why)) return nullptr;
    if (::mount("brimwell-test", at.c_str(), "tmpfs", 0, "size=64m") != 0) {
        why = std::string("tmpfs cannot be mounted: ") + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<PrivateMount>(new PrivateMount(at));
}

std::unique_ptr<PrivateMount> PrivateMount::bind(const std::string& source, const std::string& at, bool readOnly,
                                                 std::string& why) {
    if (!enterPrivateNamespace(why)) return nullptr;
    if (::mount(source.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        why = std::string("the folder cannot be bound: ") + std::strerror(errno);
        return nullptr;
    }
    // The object owns the mount from here on, so a failed remount below unmounts it again on
    // return.
    auto mount = std::unique_ptr<PrivateMount>(new PrivateMount(at));
    // A bind mount takes its own flags only when mounted again.
    if (readOnly && ::mount(nullptr, at.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        why = std::string("the bound folder cannot be made read-only: ") + std::strerror(errno);
        return nullptr;
    }
    return mount;
}

std::unique_ptr<PrivateMount> PrivateMount::image(const std::vector<std::string>& mkfs, const std::string& image,
                                                  int megabytes, const std::string& at, std::string& why) {
    if (mkfs.empty() || !toolExists(mkfs.front())) {
        why = (mkfs.empty() ? std::string("no tool") : mkfs.front()) + " is not installed";
        return nullptr;
    }
    if (!enterPrivateNamespace(why)) return nullptr;
    {
        int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // ftruncate sets the size without writing the blocks. The cast comes before the
        // multiplication because 2048 megabytes is already 2147483648 bytes, one more than a
        // 32-bit int holds.
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(megabytes) * 1024 * 1024) != 0) {
            if (fd >= 0) ::close(fd);
            why = "the image file cannot be made";
            return nullptr;
        }
        ::close(fd);
    }
    std::vector<std::string> make = mkfs;
    make.push_back(image);
    if (!run(make)) {
        why = mkfs.front() + " failed";
        return nullptr;
    }
    if (!run({"mount", "-o", "loop", image, at})) {
        why = "the image cannot be loop-mounted (no loop device?)";
        return nullptr;
    }
    return std::unique_ptr<PrivateMount>(new PrivateMount(at));
}

} // namespace bw::test
