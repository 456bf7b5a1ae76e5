/*
 * Puts itself in front of a stream's buffer to catch output that could not be written. Characters
 * and flushes are passed on to `inner_`, and noteFailure keeps the errno of the first failure,
 * since the stream's own state tells that it failed but not why. flushedWhole flushes and gives
 * the verdict; the destructor puts the former buffer back.
 */
#include "host/terminal/output_check.h"

#include <cerrno>

#include "host/files/system_error.h"

namespace talvenor {

OutputCheck::OutputCheck(std::ostream& stream) : stream_(stream), inner_(stream.rdbuf(this))
{
}

OutputCheck::~OutputCheck()
{
    stream_.rdbuf(inner_);
}

void OutputCheck::noteFailure()
{
    if (!failed_) {
        failed_ = true;
        // The callers clear errno before their operation, so a value found here was set during it;
        // EIO stands in when none was.
        error_ = errno != 0 ? errno : EIO;
    }
}

OutputCheck::int_type OutputCheck::overflow(int_type c)
{
    // An eof argument carries no character to write; not_eof turns it into a result that counts as
    // success.
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    errno = 0;
    int_type result = inner_->sputc(traits_type::to_char_type(c));
    if (traits_type::eq_int_type(result, traits_type::eof())) {
        noteFailure();
    }
    return result;
}

std::streamsize OutputCheck::xsputn(const char* data, std::streamsize size)
{
    errno = 0;
    std::streamsize written = inner_->sputn(data, size);
    if (written != size) {
        noteFailure();
    }
    return written;
}

int OutputCheck::sync()
{
    errno = 0;
    int result = inner_->pubsync();
    if (result != 0) {
        noteFailure();
    }
    return result;
}

bool OutputCheck::flushedWhole(std::string& reason)
{
    stream_.flush();
    // Checked after the flush, this covers a stream that is marked as failed although no failure
    // was noted here.
    if (!failed_ && (stream_.fail() || stream_.bad())) {
        failed_ = true;
        error_ = EIO;
    }
    if (failed_) {
        reason = systemErrorText(error_);
    }
    return !failed_;
}

} // namespace talvenor
