#pragma once
// CodeSigner: who signed a program or bundle, from its static code signature:
// a developer team, Apple, ad hoc, nobody, a broken signature, or unknown.
// On this system there is no signature facility, so every reading is unknown,
// and callers take their paths for unknown.

#include "platform/CodeSignatureProbe.hpp"

#include <string>

namespace bw {

class CodeSigner {
public:
    // Cases in declaration order (`unsigned_` because `unsigned` is a keyword).
    enum class Kind { team, apple, adHoc, unsigned_, invalid, unknown };

    static CodeSigner team(std::string identifier) { return CodeSigner(Kind::team, std::move(identifier)); }
    static CodeSigner apple() { return CodeSigner(Kind::apple); }
    static CodeSigner adHoc() { return CodeSigner(Kind::adHoc); }
    static CodeSigner unsigned_() { return CodeSigner(Kind::unsigned_); }
    static CodeSigner invalid() { return CodeSigner(Kind::invalid); }
    static CodeSigner unknown() { return CodeSigner(Kind::unknown); }

    Kind kind() const { return kind_; }
    // The team identifier; empty for every other case.
    const std::string& teamIdentifier() const { return team_; }

    // "Apple", "Ad hoc", "Unsigned", "Invalid", "Unknown", or the team identifier.
    std::string title() const;
    // "Signed by <title>" for team and apple, else "Signature not verified (<title in lower case>)".
    std::string display() const;

    // Reads the signature of the file at `path`; never fails: every problem
    // gives unknown, unsigned or invalid.
    static CodeSigner read(const std::string& path, const CodeSignatureProbe& probe = CodeSignatureProbe::system());

    friend bool operator==(const CodeSigner&, const CodeSigner&) = default;

private:
    explicit CodeSigner(Kind kind, std::string team = {}) : kind_(kind), team_(std::move(team)) {}
    Kind kind_;
    std::string team_;
};

} // namespace bw
