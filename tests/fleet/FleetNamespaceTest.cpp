// The server and the client across two private network namespaces joined by
// a veth pair whose ends are named like tailnet interfaces. Needs root (to
// make namespaces); skipped otherwise. Traffic stays inside the pair.

#include "FleetTestSupport.hpp"
#include "fleet/FleetClient.hpp"
#include "fleet/FleetPairing.hpp"
#include "fleet/FleetPoller.hpp"
#include "fleet/FleetServer.hpp"
#include "support/TempDir.hpp"

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bw {
namespace {

// The same identifier names the server's "reader:" item, the client's "peer:" item and the peer
// that is fetched, so both ends refer to one shared key.
constexpr const char* namespaceReaderID = "00112233445566ff";
constexpr std::uint16_t port = 47110;

// True only if the shell command exits with 0; its output is thrown away. A missing `ip` tool or a
// refused operation therefore reads as plain false, which create() passes on and the tests turn
// into a skip.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Two named namespaces (their names carry the process id), deleted on every
// path out of the test.
class NamespacePair {
public:
    NamespacePair()
        : server("bwfleet-a-" + std::to_string(::getpid())), client("bwfleet-b-" + std::to_string(::getpid())) {}
    ~NamespacePair() { remove(); }

    // The order matters: both namespaces must exist before the link is made, since each end is
    // born inside its own, and the chain stops at the first failure. The server side gets no
    // address here, so a test can start the server first and watch it react. `nodad` skips
    // duplicate address detection, so the IPv6 address is usable at once instead of staying
    // tentative.
    bool create() {
        return run("ip netns add " + server) && run("ip netns add " + client) &&
               run("ip link add tailscale0 netns " + server + " type veth peer name utun4 netns " + client) &&
               run("ip -n " + server + " link set lo up") && run("ip -n " + server + " link set tailscale0 up") &&
               run("ip -n " + client + " link set lo up") && run("ip -n " + client + " link set utun4 up") &&
               run("ip -n " + client + " addr add 100.64.0.2/10 dev utun4") &&
               run("ip -n " + client + " addr add fd7a:115c:a1e0::2/48 dev utun4 nodad");
    }
    bool addServerAddresses() {
        return run("ip -n " + server + " addr add 100.64.0.1/10 dev tailscale0") &&
               run("ip -n " + server + " addr add fd7a:115c:a1e0::1/48 dev tailscale0 nodad");
    }
    // Results are ignored, as either namespace may not have been made. The link needs no step of
    // its own, because its ends lie inside the namespaces.
    void remove() {
        run("ip netns del " + server);
        run("ip netns del " + client);
    }
    static bool exists(const std::string& name) {
        struct stat info {};
        return ::stat(("/run/netns/" + name).c_str(), &info) == 0;
    }

    const std::string server;
    const std::string client;
};

// Runs `body` in a child process that entered the namespace; the child
// writes its findings, one per line, to `out`. Returns the child's pid.
pid_t inNamespace(const std::string& name, int out, const std::function<void(int out)>& body) {
    // The child gets a copy of the parent's memory, so what `body` captured by reference is the
    // child's own copy and only the pipes carry news back. Threads are not copied by fork, so the
    // thread pools are made inside `body`.
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int ns = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    // setns moves the calling thread alone, and threads started later inherit its namespace, so
    // this has to come before `body` makes a pool. Exit code 3 lets waitFor() tell a failed entry
    // from a normal end.
    if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) ::_exit(3);
    // After the body the child leaves through _exit, which runs no destructors of the parent's
    // stack objects; otherwise its copy of NamespacePair would delete the namespaces still in use.
    body(out);
    ::_exit(0);
}

void writeLine(int fd, const std::string& line) {
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
}

// The next line from `fd` within `seconds`, or "" on timeout or end.
std::string readLine(int fd, double seconds) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 50) <= 0) continue;
        char c = 0;
        // Reading single bytes leaves the following line in the pipe for the next call. An end of
        // the pipe drops what was gathered and gives "", as does the deadline.
        if (::read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line += c;
    }
    return {};
}

int waitFor(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, so comparing with 0 catches a crash as well as a failed
    // namespace entry.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string describe(const FleetSharingStatus& status) {
    switch (status.kind) {
    case FleetSharingStatus::Kind::listening: return "listening " + status.host + " " + std::to_string(status.port);
    case FleetSharingStatus::Kind::off: return "off";
    case FleetSharingStatus::Kind::waitingForTailnet: return "waitingForTailnet";
    case FleetSharingStatus::Kind::waitingForListener: return "waitingForListener";
    }
    return "?";
}

TEST(FleetNamespaceTest, AClientInOneNamespaceReadsTheServerInTheOther) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    // Declared outside the block so that the names outlive the pair and its cleanup can be checked
    // after the destructor ran.
    std::string serverName, clientName;
    {
        NamespacePair pair;
        serverName = pair.server;
        clientName = pair.client;
        if (!pair.create()) GTEST_SKIP() << "network namespaces cannot be made here";

        // Filled before the forks, so each child starts with both items: the server uses the key
        // as a reader's, the client as a peer's, with the same 32 bytes.
        auto keys = std::make_shared<MemoryFleetKeyStore>();
        ASSERT_TRUE(
            keys->save(std::string(32, 'n'), std::string("reader:") + namespaceReaderID, FleetKeyLabels::notUsedYet));
        ASSERT_TRUE(keys->save(std::string(32, 'n'), std::string("peer:") + namespaceReaderID, "Studio"));

        int statusPipe[2], stopPipe[2];
        ASSERT_EQ(::pipe2(statusPipe, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(stopPipe, O_CLOEXEC), 0);
        const pid_t server = inNamespace(pair.server, statusPipe[1], [&](int out) {
            test::SharedSettings settings(true, port, "Namespace A");
            asio::thread_pool pool{2};
            FleetServer::Options options;
            options.settings = settings.provider();
            options.summary = test::sampleSummarySource;
            options.keys = keys;
            options.sharingStatusChanged = [out](FleetSharingStatus status) { writeLine(out, describe(status)); };
            options.checkInterval = std::chrono::minutes(10); // only the address watcher can notice
            auto fleetServer = FleetServer::make(pool.get_executor(), options);
            fleetServer->start();
            char c = 0;
            // Keeps the server up until the parent writes a byte, but at most 60 s, so the child
            // ends by itself if a failed assertion took the parent out of the test.
            pollfd entry{stopPipe[0], POLLIN, 0};
            ::poll(&entry, 1, 60'000);
            (void)!::read(stopPipe[0], &c, 1);
            fleetServer->stop();
            pool.join();
        });
        ::close(stopPipe[0]);
        EXPECT_EQ(readLine(statusPipe[0], 10), "waitingForTailnet");
        ASSERT_TRUE(pair.addServerAddresses());
        const std::string listening = "listening 100.64.0.1 " + std::to_string(port);
        std::string line;
        do line = readLine(statusPipe[0], 10);
        while (!line.empty() && line != listening);
        EXPECT_EQ(line, listening);

        auto fetchAll = [&](int out) {
            asio::thread_pool workers{1};
            FleetClient client(keys, workers.get_executor());
            for (const char* host : {"100.64.0.1", "fd7a:115c:a1e0::1"}) {
                auto result = client.fetch(FleetPeer{namespaceReaderID, "A", host, port});
                writeLine(out, result ? "summary " + result->label : std::string(enumText(result.error())));
            }
        };
        int resultPipe[2];
        ASSERT_EQ(::pipe2(resultPipe, O_CLOEXEC), 0);
        // The parent closes its write end right after the fork, so the child's exit ends the pipe
        // and a missing line shows at once rather than after 20 s.
        const pid_t client = inNamespace(pair.client, resultPipe[1], fetchAll);
        ::close(resultPipe[1]);
        EXPECT_EQ(readLine(resultPipe[0], 20), "summary Namespace A"); // over IPv4
        EXPECT_EQ(readLine(resultPipe[0], 20), "summary Namespace A"); // over IPv6
        EXPECT_EQ(waitFor(client), 0);
        ::close(resultPipe[0]);

        (void)!::write(stopPipe[1], "x", 1);
        ::close(stopPipe[1]);
        EXPECT_EQ(readLine(statusPipe[0], 10), "off");
        ::close(statusPipe[1]);
        EXPECT_EQ(waitFor(server), 0);
        ::close(statusPipe[0]);

        // The address and the link are still up, so the closed port answers with a refusal instead
        // of a timeout. Only the IPv4 line is read; the IPv6 one stays in the pipe's buffer.
        ASSERT_EQ(::pipe2(resultPipe, O_CLOEXEC), 0);
        const pid_t late = inNamespace(pair.client, resultPipe[1], fetchAll);
        ::close(resultPipe[1]);
        EXPECT_EQ(readLine(resultPipe[0], 20), "connectionRefused");
        EXPECT_EQ(waitFor(late), 0);
        ::close(resultPipe[0]);
    }
    EXPECT_FALSE(NamespacePair::exists(serverName));
    EXPECT_FALSE(NamespacePair::exists(clientName));
}

// Waits for one byte on `fd` (at most a minute).
char awaitByte(int fd) {
    pollfd entry{fd, POLLIN, 0};
    ::poll(&entry, 1, 60'000);
    // Stays 0 on a timeout or a closed pipe, which differs from the 'r' that asks for the
    // revocation.
    char c = 0;
    (void)!::read(fd, &c, 1);
    return c;
}

TEST(FleetNamespaceTest, PairingByCodeAcrossTheNamespaces) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    NamespacePair pair;
    if (!pair.create() || !pair.addServerAddresses()) GTEST_SKIP() << "network namespaces cannot be made here";
    test::TempDir supportA, supportB;

    int fromA[2], toA[2], fromB[2], toB[2];
    ASSERT_EQ(::pipe2(fromA, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(toA, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(fromB, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(toB, O_CLOEXEC), 0);

    // A makes a code for its tailnet address, serves, and revokes its reader when told.
    const pid_t a = inNamespace(pair.server, fromA[1], [&](int out) {
        // Made inside the child, unlike in the test above, so the code is the one way the key
        // reaches B.
        auto keys = std::make_shared<MemoryFleetKeyStore>();
        FleetPairing pairing(keys, supportA.path());
        auto code = pairing.makeInvite("A", port);
        writeLine(out, code ? *code : "no code");
        test::SharedSettings settings(true, port, "Namespace A");
        asio::thread_pool pool{2};
        FleetServer::Options options;
        options.settings = settings.provider();
        options.summary = test::sampleSummarySource;
        options.keys = keys;
        options.replayDirectory = supportA.path();
        auto server = FleetServer::make(pool.get_executor(), options);
        server->start();
        writeLine(out, describe(server->sharingStatus()));
        if (awaitByte(toA[0]) == 'r') {
            // The label is read before the revocation: it shows that B's first poll marked the
            // reader as used.
            auto readers = pairing.listReaders();
            writeLine(out, readers && readers->size() == 1 ? readers->front().label : "no reader");
            if (readers && !readers->empty()) (void)pairing.revokeReader(readers->front().id);
            writeLine(out, "revoked");
        }
        // Goes on serving after the revocation, so that B's second poll meets a refused key and
        // not a closed port.
        awaitByte(toA[0]);
        server->stop();
        pool.join();
    });
    const std::string code = readLine(fromA[0], 10);
    ASSERT_TRUE(code.starts_with("bw1:100.64.0.1:" + std::to_string(port) + ":")) << code.substr(0, 20);
    EXPECT_EQ(readLine(fromA[0], 10), "listening 100.64.0.1 " + std::to_string(port));

    // B accepts the code and polls A, once before and once after the revocation.
    const pid_t b = inNamespace(pair.client, fromB[1], [&](int out) {
        auto keys = std::make_shared<MemoryFleetKeyStore>();
        auto pairing = std::make_shared<FleetPairing>(keys, supportB.path());
        auto peer = pairing->acceptInvite(code, "A");
        writeLine(out, peer ? "paired " + peer->host : "not paired");
        asio::thread_pool pool{2};
        auto client = std::make_shared<FleetClient>(keys, pool.get_executor());
        FleetPoller::Options options;
        options.monitorPath = false;
        auto poller = FleetPoller::make(pool.get_executor(), pairing, client, options);
        for (int round = 0; round < 2; ++round) {
            // The second round waits until the parent has read the "revoked" line, so the two
            // polls fall on either side of the revocation.
            if (round == 1) awaitByte(toB[0]);
            asio::co_spawn(pool, poller->pollNow(), asio::use_future).get();
            auto seen = asio::co_spawn(pool, poller->snapshot(), asio::use_future).get();
            if (seen.size() != 1) writeLine(out, "no status");
            else if (seen[0].error)
                writeLine(out, *seen[0].error + (seen[0].issue == FleetPeerIssue::pairingRejected ? " rejected" : ""));
            else writeLine(out, "summary " + (seen[0].summary ? seen[0].summary->label : std::string("none")));
        }
        poller.reset();
        pool.join();
    });
    EXPECT_EQ(readLine(fromB[0], 10), "paired 100.64.0.1");
    EXPECT_EQ(readLine(fromB[0], 20), "summary Namespace A");
    (void)!::write(toA[1], "r", 1);
    EXPECT_EQ(readLine(fromA[0], 10), "Paired reader");
    EXPECT_EQ(readLine(fromA[0], 10), "revoked");
    (void)!::write(toB[1], "g", 1);
    EXPECT_EQ(readLine(fromB[0], 20), "auth rejected");
    (void)!::write(toA[1], "x", 1);
    EXPECT_EQ(waitFor(b), 0);
    EXPECT_EQ(waitFor(a), 0);
    for (int fd : {fromA[0], fromA[1], toA[0], toA[1], fromB[0], fromB[1], toB[0], toB[1]}) ::close(fd);
}

} // namespace
} // namespace bw
