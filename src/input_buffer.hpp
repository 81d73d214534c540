// The buffer the program reads its standard input through.
//
// It reads in blocks of as much as has arrived, up to 64 KiB at a time, as
// a file does, and lets a reader look at what is buffered: DecimalReader
// takes a run of digits from there whole, not one character at a time, so
// a pasted megabyte of digits reads as fast as it arrives. Once the input
// has ended, it stays ended: a terminal that ends it with Ctrl-D (Ctrl-Z
// and Enter on Windows) is not read again.
//
// A block may hold more than the program takes: a script that feeds one
// file of answers to several runs, { tynnyri; tynnyri; } < answers, or that
// reads on after it. So when the program ends, what was read and not taken
// goes back to the input when it is a file, as the C library's stdin gives
// it back; a pipe or a terminal can't take it back, and keeps none.
#ifndef TYNNYRI_INPUT_BUFFER_HPP
#define TYNNYRI_INPUT_BUFFER_HPP

#include <cerrno>
#include <cstddef>
#include <streambuf>
#include <string_view>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <string>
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
  public:
    ~StandardInput() override
    {
        give_back();
    }

  protected:
    std::size_t fetch(char *data, std::size_t size) override
    {
#ifdef _WIN32
        if (disk_file_)
            block_start_ = _lseeki64(0, 0, SEEK_CUR);
        const int got = _read(0, data, static_cast<unsigned>(size));
#else
        ssize_t got;
        do
            got = read(0, data, size);
        while (got < 0 && errno == EINTR);
#endif
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }

  private:
    // Moves the input's position back to just after what was taken; an
    // input that can't seek keeps its position.
    void give_back()
    {
        if (buffered().empty())
            return;
#ifdef _WIN32
        // A CR LF in the input was read as one line break, so the characters
        // taken from this block may stand for more bytes than their count:
        // its bytes are read again, as they are, and counted.
        if (block_start_ < 0 || _setmode(0, _O_BINARY) < 0 || _lseeki64(0, block_start_, SEEK_SET) < 0)
            return;
        const std::size_t taken = static_cast<std::size_t>(gptr() - eback());
        std::string bytes(2 * taken + 1, '\0');
        std::size_t got = 0;
        while (got < bytes.size()) {
            const int n = _read(0, &bytes[got], static_cast<unsigned>(bytes.size() - got));
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        std::size_t end = 0;
        for (std::size_t character = 0; character < taken && end < got; ++character)
            end += bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1;
        _lseeki64(0, block_start_ + static_cast<long long>(end), SEEK_SET);
#else
        lseek(0, -static_cast<off_t>(buffered().size()), SEEK_CUR);
#endif
    }

#ifdef _WIN32
    // Only a file on disk is given back. The C library's _lseeki64 asks
    // the system to move the handle's position whatever the handle is, and
    // on a pipe the system may say it did, with a position that means
    // nothing there; a seek back by it would skip or repeat what a later
    // reader of the pipe gets. So the handle's kind is asked first, once:
    // a handle on standard input keeps its kind while the program runs.
    const bool disk_file_ =
        GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(0))) == FILE_TYPE_DISK;
    // Where the block last read began in the file; -1 where it is no file.
    long long block_start_ = -1;
#endif
};

#endif
