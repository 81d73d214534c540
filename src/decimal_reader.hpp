// How the program reads a number, the same with every C++ library.
//
// Each library's std::num_get reads a float its own way: libc++, for one,
// takes "inf", "nan" and hexadecimal numbers, keeps an infinity when a
// number is too large, and fails a number too small to hold. This facet
// reads one rule everywhere, with the stream's usual calls (std::cin >> x):
//
// - the number is decimal: an optional sign, digits with at most one
//   decimal point, and an optional exponent (e or E, an optional sign,
//   digits); reading stops at the first character that can't continue it,
//   and that character stays in the input;
// - its value is the number correctly rounded to single precision, once;
// - a number too large for single precision fails the read and leaves the
//   largest single-precision value of its sign;
// - a number too small for it reads as zero or as a subnormal value;
// - text that is no number fails the read and leaves 0.
//
// Blanks before the number are skipped by the stream, before this is called.
#ifndef TYNNYRI_DECIMAL_READER_HPP
#define TYNNYRI_DECIMAL_READER_HPP

#include <cstdlib>
#include <ios>
#include <limits>
#include <locale>
#include <string>

class DecimalReader : public std::num_get<char>
{
  protected:
    iter_type do_get(iter_type in, iter_type end, std::ios_base &, std::ios_base::iostate &state,
                     float &value) const override
    {
        std::string text;
        bool point = false;
        bool digits = false;
        bool exponent = false;
        const auto take = [&](char c) {
            text += c;
            ++in;
        };

        if (in != end && (*in == '+' || *in == '-'))
            take(*in);
        while (in != end) {
            const char c = *in;
            if (c >= '0' && c <= '9') {
                take(c);
                digits = true;
            } else if (c == '.' && !point && !exponent) {
                take(c);
                point = true;
            } else if ((c == 'e' || c == 'E') && digits && !exponent) {
                take('e');
                exponent = true;
                if (in != end && (*in == '+' || *in == '-'))
                    take(*in);
            } else {
                break;
            }
        }

        // The text holds only a decimal number's characters, so strtof, which
        // rounds correctly to single precision, never meets a hexadecimal
        // number or "inf". Text that is no whole number ("", "-", ".", "1e+")
        // fails the read. strtof reads the decimal point of the C library's
        // locale, which is "C" with its "." as long as the program never
        // calls setlocale; the tests run it under Finnish and German locale
        // settings, whose decimal comma would show.
        char *stop = nullptr;
        const float read = std::strtof(text.c_str(), &stop);
        if (text.empty() || *stop != '\0') {
            value = 0.0f;
            state = std::ios_base::failbit;
        } else if (read == std::numeric_limits<float>::infinity()) {
            value = std::numeric_limits<float>::max();
            state = std::ios_base::failbit;
        } else if (read == -std::numeric_limits<float>::infinity()) {
            value = -std::numeric_limits<float>::max();
            state = std::ios_base::failbit;
        } else {
            value = read; // zero or subnormal when too small: no failure
        }
        if (in == end)
            state |= std::ios_base::eofbit;
        return in;
    }
};

#endif
