// The buffer the program reads its standard input through.
//
// It reads in blocks of as much as has arrived, up to 64 KiB at a time, as
// a file does, and lets a reader look at what is buffered: DecimalReader
// takes a run of digits from there whole, not one character at a time, so
// a pasted megabyte of digits reads as fast as it arrives. Once the input
// has ended, it stays ended: a terminal that ends it with Ctrl-D (Ctrl-Z
// and Enter on Windows) is not read again.
#ifndef TYNNYRI_INPUT_BUFFER_HPP
#define TYNNYRI_INPUT_BUFFER_HPP

#include <cerrno>
#include <cstddef>
#include <streambuf>
#include <string_view>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

class InputBuffer : public std::streambuf
{
  public:
    // What has been read and not yet taken: empty until a read (sgetc,
    // say) needs more.
    std::string_view buffered() const
    {
        return {gptr(), static_cast<std::size_t>(egptr() - gptr())};
    }

    // Takes count of the buffered characters.
    void take(std::size_t count)
    {
        gbump(static_cast<int>(count));
    }

  protected:
    // Reads up to size bytes into data, waiting until one at least has
    // arrived; 0 at the end of the input, or when it can't be read.
    virtual std::size_t fetch(char *data, std::size_t size) = 0;

    int_type underflow() override
    {
        if (gptr() == egptr() && !ended_) {
            const std::size_t got = fetch(block_, sizeof block_);
            ended_ = got == 0;
            setg(block_, block_, block_ + got);
        }
        return gptr() == egptr() ? traits_type::eof() : traits_type::to_int_type(*gptr());
    }

  private:
    char block_[1 << 16];
    bool ended_ = false;
};

// Standard input, read with the system's own call: on Windows, the C
// library's _read, which turns a typed or piped CR LF into one line break
// and ends the input at Ctrl-Z, as the C library's stdin does.
class StandardInput : public InputBuffer
{
  protected:
    std::size_t fetch(char *data, std::size_t size) override
    {
#ifdef _WIN32
        const int got = _read(0, data, static_cast<unsigned>(size));
#else
        ssize_t got;
        do
            got = read(0, data, size);
        while (got < 0 && errno == EINTR);
#endif
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
};

#endif
