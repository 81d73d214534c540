// The program's input buffer, given a text that arrives in pieces of a few
// bytes at most, as from a pipe that a writer fills a little at a time:
// a number split across pieces must read as it does whole.
#ifndef TYNNYRI_INPUT_PIECES_HPP
#define TYNNYRI_INPUT_PIECES_HPP

#include <algorithm>
#include <cstddef>
#include <string>

#include "input_buffer.hpp"

class InputPieces : public InputBuffer
{
  public:
    InputPieces(const std::string &text, std::size_t piece) : text_(text), piece_(piece) {}

  protected:
    std::size_t fetch(char *data, std::size_t size) override
    {
        const std::size_t count = std::min({size, piece_, text_.size() - at_});
        text_.copy(data, count, at_);
        at_ += count;
        return count;
    }

  private:
    std::string text_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

#endif
