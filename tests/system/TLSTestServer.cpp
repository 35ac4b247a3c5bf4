/*
 * Answers HTTPS requests on loopback with what the handler returns for the requested path. The
 * constructor makes the certificate, loads it into the TLS context, binds a port and starts the
 * accept thread, which gives each accepted connection its own thread running serve. The mutex in
 * State guards the stopping flag and the list of connection threads. The destructor sets that
 * flag, wakes stalled replies and the blocked accept, and then joins the threads.
 */
#include "TLSTestServer.hpp"

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/ssl.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <istream>
#include <stdexcept>

namespace bw::test {
namespace {

// Lets an OpenSSL PEM writer fill a memory BIO and returns the text. The writer must return 1 on
// success, as the PEM_write_bio functions do.
std::string pemOf(const std::function<int(BIO*)>& writer) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr || writer(bio) != 1) throw std::runtime_error("PEM write failed");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // data points into the BIO's own buffer, so the text has to be copied before BIO_free.
    std::string pem(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return pem;
}

// A fresh P-256 key and a self-signed certificate for 127.0.0.1, as PEM.
std::pair<std::string, std::string> selfSigned() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (key == nullptr || cert == nullptr) throw std::runtime_error("key or certificate allocation failed");
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Validity starts an hour in the past, so a small clock difference does no harm, and ends a
    // day from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] :
         {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        // The IP entry lets a client match the address in the URL; CA:TRUE lets the same
        // certificate act as the authority in the CA file.
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        if (extension == nullptr) throw std::runtime_error("extension failed");
        // X509_add_ext stores a copy, so the extension is still ours to free.
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }
    // The signature covers the names, dates and extensions, so it is made after all of them are
    // set.
    if (X509_sign(cert, key, EVP_sha256()) == 0) throw std::runtime_error("signing failed");
    std::string certPem = pemOf([&](BIO* bio) { return PEM_write_bio_X509(bio, cert); });
    std::string keyPem =
        pemOf([&](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
    X509_free(cert);
    EVP_PKEY_free(key);
    return {certPem, keyPem};
}

} // namespace

// Members are destroyed in reverse order, so io outlives the acceptor built on it. Nothing runs io
// as an event loop; the sockets use blocking calls.
struct TLSTestServer::State {
    asio::io_context io;
    asio::ssl::context tls{asio::ssl::context::tls_server};
    asio::ip::tcp::acceptor acceptor{io};
    std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    std::vector<std::thread> connections;
};

TLSTestServer::TLSTestServer(Handler handler) : state_(std::make_shared<State>()), handler_(std::move(handler)) {
    auto [certPem, keyPem] = selfSigned();
    caFile_ = dir_.write("ca.pem", certPem);
    state_->tls.use_certificate(asio::buffer(certPem), asio::ssl::context::pem);
    state_->tls.use_private_key(asio::buffer(keyPem), asio::ssl::context::pem);
    // Port 0 lets the system pick a free port, which is read back into port_ after the bind.
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.bind(endpoint);
    // Listening begins before the constructor returns, so a client can connect at once and wait in
    // the queue until accept takes it.
    state_->acceptor.listen();
    port_ = state_->acceptor.local_endpoint().port();
    acceptor_ = std::thread([this] {
        for (;;) {
            asio::error_code error;
            asio::ip::tcp::socket socket(state_->io);
            state_->acceptor.accept(socket, error);
            // The flag is checked and the thread added under one lock, so no connection thread is
            // added once stopping is set.
            std::lock_guard lock(state_->mutex);
            if (state_->stopping) return;
            if (error) continue;
            // The local socket closes its descriptor at the end of this pass, so serve gets a
            // duplicate that it owns.
            const int fd = ::dup(socket.native_handle());
            state_->connections.emplace_back([this, fd] { serve(fd); });
        }
    });
}

TLSTestServer::~TLSTestServer() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->stopped.notify_all();
    // Wake the blocked accept with a connection of our own.
    asio::error_code ignored;
    asio::ip::tcp::socket wake(state_->io);
    wake.connect({asio::ip::make_address("127.0.0.1"), port_}, ignored);
    // The accept thread goes first: after it has ended the list can no longer grow and is walked
    // without the lock.
    acceptor_.join();
    for (std::thread& connection : state_->connections) connection.join();
}

std::string TLSTestServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void TLSTestServer::serve(int fd) {
    asio::error_code error;
    asio::ssl::stream<asio::ip::tcp::socket> stream(asio::ip::tcp::socket(state_->io), state_->tls);
    stream.next_layer().assign(asio::ip::tcp::v4(), fd, error);
    if (error) return;
    stream.handshake(asio::ssl::stream_base::server, error);
    if (error) return;
    asio::streambuf request;
    asio::read_until(stream, request, "\r\n\r\n", error);
    if (error) return;
    std::istream lines(&request);
    std::string method, path;
    // Just the request line is parsed: "GET /feed HTTP/1.1" gives the path "/feed".
    lines >> method >> path;
    Reply reply = handler_(path, port_);
    if (reply.stall) {
        std::unique_lock lock(state_->mutex);
        // The wait releases the mutex, and the condition also covers a flag set before the wait
        // began.
        state_->stopped.wait(lock, [&] { return state_->stopping; });
        return;
    }
    std::string message = reply.head + "\r\nConnection: close\r\n";
    if (reply.chunked) {
        char size[32];
        // Chunk sizes are hexadecimal: a body of 26 bytes is announced as "1a".
        std::snprintf(size, sizeof size, "%zx", reply.body.size());
        message += "Transfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" + reply.body + "\r\n0\r\n\r\n";
    } else {
        message += "\r\n" + reply.body;
    }
    asio::write(stream, asio::buffer(message), error);
    stream.shutdown(error);
}

} // namespace bw::test
