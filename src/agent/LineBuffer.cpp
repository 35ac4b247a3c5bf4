#include "agent/LineBuffer.hpp"

#include <cstring>

namespace bw {

void LineBuffer::append(std::string_view bytes) {
    // Lines already given out are dropped once they make up the larger part,
    // so the copying stays proportional to the bytes received.
    if (head_ > 0 && head_ >= data_.size() / 2) {
        data_.erase(0, head_);
        head_ = 0;
    }
    data_.append(bytes);
}

Result<std::optional<std::string>, RPCFault> LineBuffer::next() {
    const char* start = data_.data() + head_;
    const std::size_t available = data_.size() - head_;
    const void* found = available > searched_ ? std::memchr(start + searched_, '\n', available - searched_) : nullptr;
    const std::size_t length = found ? static_cast<std::size_t>(static_cast<const char*>(found) - start) : available;
    searched_ = length;
    if (length > RPC::maxLine) return fail(RPCFault::tooLarge());
    if (found == nullptr) return std::optional<std::string>();

    std::optional<std::string> line(std::in_place, start, length);
    head_ += length + 1;
    searched_ = 0;
    if (head_ == data_.size()) {
        data_.clear();
        head_ = 0;
    }
    return line;
}

} // namespace bw
