// A coverage-guided fuzzer for the program's rule for reading a number
// (libFuzzer). Each input is read as the program reads it, through a
// stream, and checked against an account of the rule that shares no code
// with the reader:
//
// - it takes the longest start of the input, after the blanks, that can
//   begin a number: [+-]? (digits .? digits* | . digits) ([eE] [+-]? digits)?
//   cut anywhere;
// - that text is either a whole number, whose value is glibc's strtof of
//   it (correct at any length), or no number;
// - and the read fails, meets the end, and leaves the quantity as the
//   rule says.
//
// It is also read from the program's own input buffer, arriving in pieces
// of a size the input's length picks, and must read the same.
//
// Any input it finds wrong belongs in the corpus, and in a named unit test.
#include "decimal_reader.hpp"
#include "input_pieces.hpp"

#include <regex.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

namespace
{

bool matches(const regex_t &pattern, const std::string &text)
{
    return regexec(&pattern, text.c_str(), 0, nullptr, 0) == 0;
}

regex_t compiled(const char *expression)
{
    regex_t pattern;
    if (regcomp(&pattern, expression, REG_EXTENDED | REG_NOSUB) != 0)
        std::abort();
    return pattern;
}

const regex_t number = compiled("^[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][+-]?[0-9]+)?$");

// Text that some more characters make a whole number of.
bool begins_number(const std::string &text)
{
    return matches(number, text) || matches(number, text + "0");
}

[[noreturn]] void wrong(const std::string &input, const char *what)
{
    std::fprintf(stderr, "%s, reading \"%.300s\"%s\n", what, input.c_str(),
                 input.size() > 300 ? "..." : "");
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);

    std::istringstream stream(input);
    stream.imbue(std::locale(stream.getloc(), new DecimalReader));
    const float before = 42.0f;
    float value = before;
    stream >> value;
    const std::string left(std::istreambuf_iterator<char>(stream), {});

    const auto pieces = std::make_unique<InputPieces>(input, 1 + size % 16);
    std::istream piecewise(pieces.get());
    piecewise.imbue(std::locale(piecewise.getloc(), new DecimalReader));
    float value_in_pieces = before;
    piecewise >> value_in_pieces;
    if (std::memcmp(&value, &value_in_pieces, sizeof value) != 0 ||
        piecewise.rdstate() != stream.rdstate() ||
        std::string(std::istreambuf_iterator<char>(piecewise), {}) != left)
        wrong(input, "read from the input buffer in pieces, it reads otherwise");

    // The stream skips the classic locale's blanks before the number.
    const std::size_t start = std::min(input.find_first_not_of(" \t\n\v\f\r"), size);
    // The longest start that can begin a number. Every start of such a
    // text can begin one too, so the longest is found by halving.
    std::size_t stop = start;
    for (std::size_t longest = size; stop < longest;) {
        const std::size_t middle = stop + (longest - stop + 1) / 2;
        const std::string text = input.substr(start, middle - start);
        if (text.find('\0') == std::string::npos && begins_number(text))
            stop = middle;
        else
            longest = middle - 1;
    }
    const std::string taken = input.substr(start, stop - start);

    if (left != input.substr(stop))
        wrong(input, "the reader took other characters than the rule");
    if (stream.eof() != (stop == size))
        wrong(input, "the reader met the end where the rule doesn't, or the other way round");
    if (start == size) {
        if (!stream.fail() || std::memcmp(&value, &before, sizeof value) != 0)
            wrong(input, "no input left, yet the read changed the quantity or didn't fail");
        return 0;
    }

    float expected = 0.0f;
    bool fails = true;
    if (matches(number, taken)) {
        const float exact = std::strtof(taken.c_str(), nullptr);
        fails = std::isinf(exact);
        expected = fails ? std::copysign(std::numeric_limits<float>::max(), exact) : exact;
    }
    if (stream.fail() != fails)
        wrong(input, fails ? "the read should fail and didn't" : "the read failed and shouldn't");
    if (std::memcmp(&value, &expected, sizeof value) != 0)
        wrong(input, "the value differs from strtof's");
    return 0;
}
