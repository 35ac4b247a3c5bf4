#include "app/ForceQuitGate.hpp"

#include "model/FSPath.hpp"
#include "system/ProcessReader.hpp"

#include <cctype>
#include <unistd.h>

namespace bw {
namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool systemIdentifier(const std::string& bundleID) { return lower(bundleID).starts_with("com.apple."); }

bool systemFolder(const std::string& path) {
    return FSPath::contains("/System", path) || FSPath::contains("/Library", path);
}

bool appFolder(const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && dot > 0 && lower(name.substr(dot + 1)) == "app";
}

} // namespace

ForceQuitChecks ForceQuitChecks::system() {
    ForceQuitChecks c;
    c.ownPID = ::getpid();
    c.verify = [](const ProcessSample& sample) { return ProcessInstance::verified(sample, ::getuid()); };
    c.executable = [](int32_t pid) { return ProcessReader::executable(pid); };
    c.signer = [](const std::string& path) { return CodeSigner::read(path); };
    return c;
}

namespace MacActions {

bool mayOfferForceQuit(const RunningApplication& app, int32_t ownPID) {
    if (app.isTerminated() || app.pid == ownPID || app.backgroundOnly) return false;
    if (!app.bundleID || systemIdentifier(*app.bundleID)) return false;
    return app.bundlePath && !systemFolder(*app.bundlePath);
}

bool mayForceQuit(const ForceQuitTarget& target, const ForceQuitChecks& checks) {
    const RunningApplication& app = target.handle.target;
    if (app.pid == checks.ownPID || app.backgroundOnly) return false;
    if (!app.bundleID || systemIdentifier(*app.bundleID)) return false;
    if (!app.bundlePath || !appFolder(*app.bundlePath) || systemFolder(*app.bundlePath)) return false;
    if (app.isTerminated()) return false;
    auto run = checks.verify(target.process);
    if (!run || *run != target.handle.instance) return false;
    auto executable = checks.executable(app.pid);
    if (!executable || !FSPath::contains(*app.bundlePath, *executable)) return false;
    const CodeSigner signer = checks.signer(*app.bundlePath);
    return signer.kind() != CodeSigner::Kind::apple && signer.kind() != CodeSigner::Kind::unknown;
}

} // namespace MacActions
} // namespace bw
