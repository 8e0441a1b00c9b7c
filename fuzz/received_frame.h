#pragma once
// A frame as the client's reader leaves it before handing it over: a string
// that began with room for a usual reply and grew by doubling, never past the
// frame's announced end (ClientCore::readFrame). Its capacity may exceed its
// size, and a short frame does not sit inside the string object.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace orvik::fuzz {

inline std::string receivedFrame(std::string_view bytes) {
    constexpr std::size_t kFrameStart = 512;
    constexpr std::size_t kReadPiece = 64 * 1024;
    std::string frame;
    frame.reserve(kFrameStart);
    while (frame.size() < bytes.size()) {
        const std::size_t have = frame.size();
        const std::size_t want = std::min(bytes.size() - have, kReadPiece);
        if (have + want > frame.capacity()) {
            frame.reserve(std::min(bytes.size(), std::max(have + want, 2 * frame.capacity())));
        }
        frame.append(bytes.substr(have, want));
    }
    return frame;
}

}  // namespace orvik::fuzz
