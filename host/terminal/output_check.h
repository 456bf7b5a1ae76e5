// Whether what the host wrote to a stream reached it. Without --log the
// terminal (standard output) is the session's only log: a session whose
// every line was lost (> /dev/full, a closed descriptor) must not end as if
// it had been written. The C library forgets why a buffered write failed by
// the time the stream is flushed again, so the first failure's reason is
// kept as it happens.
#ifndef TALVENOR_HOST_TERMINAL_OUTPUT_CHECK_H
#define TALVENOR_HOST_TERMINAL_OUTPUT_CHECK_H

#include <ostream>
#include <streambuf>
#include <string>

namespace talvenor {

// Sits between `stream` and its buffer for as long as it lives, passing
// every write and flush on unchanged (it buffers nothing itself, so a flush
// of the C streams, as the crash report does, still flushes everything).
class OutputCheck final : public std::streambuf {
public:
    explicit OutputCheck(std::ostream& stream);
    ~OutputCheck() override;
    OutputCheck(const OutputCheck&) = delete;
    OutputCheck& operator=(const OutputCheck&) = delete;

    // Flushes the stream; true when every write so far reached it,
    // otherwise false with the first failure's reason in words.
    bool flushedWhole(std::string& reason);

    // Counts the stream as failed with the errno-style `code` (a stream
    // closed at start).
    void fail(int code)
    {
        failed_ = true;
        error_ = code;
    }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

private:
    void noteFailure();

    std::ostream& stream_;
    std::streambuf* inner_;
    int error_ = 0;
    bool failed_ = false;
};

} // namespace talvenor

#endif
