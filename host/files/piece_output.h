// Bytes gathered into pieces of bounded size and handed to a sink, so that a
// writer makes few system calls and never holds a copy of the whole file.
#ifndef TALVENOR_HOST_FILES_PIECE_OUTPUT_H
#define TALVENOR_HOST_FILES_PIECE_OUTPUT_H

#include <cstddef>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace talvenor {

// Takes the next `size` bytes of a file; false when they cannot be kept.
typedef std::function<bool(const char* data, size_t size)> ByteSink;

class PieceOutput {
public:
    explicit PieceOutput(const ByteSink& sink, size_t pieceSize = 1 << 16) : sink_(sink), piece_(pieceSize) { }

    // Appends `bytes`; false once the sink has refused a piece.
    bool add(std::string_view bytes)
    {
        while (!bytes.empty()) {
            if (used_ == piece_.size() && !pass()) {
                return false;
            }
            size_t part = bytes.size() < piece_.size() - used_ ? bytes.size() : piece_.size() - used_;
            memcpy(piece_.data() + used_, bytes.data(), part);
            used_ += part;
            bytes.remove_prefix(part);
        }
        return ok_;
    }
    // How many records of `size` bytes, up to `wanted`, fit in the piece
    // now, handing it over first when not one does; 0 once the sink has
    // refused a piece.
    size_t fit(size_t size, size_t wanted)
    {
        if (piece_.size() - used_ < size && !pass()) {
            return 0;
        }
        size_t room = (piece_.size() - used_) / size;
        return ok_ ? (wanted < room ? wanted : room) : 0;
    }
    // Where the next `count` bytes (made room for by fit) go.
    char* take(size_t count)
    {
        char* at = piece_.data() + used_;
        used_ += count;
        return at;
    }
    // Hands over what the piece holds; false once the sink has refused one.
    bool pass()
    {
        if (used_ > 0 && ok_) {
            ok_ = sink_(piece_.data(), used_);
        }
        used_ = 0;
        return ok_;
    }

private:
    const ByteSink& sink_;
    std::vector<char> piece_;
    size_t used_ = 0;
    bool ok_ = true;
};

} // namespace talvenor

#endif
