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
// It reads in the same small memory however long the number is: a user
// may paste a megabyte of digits, or pipe in an endless stream of them.
//
// Blanks before the number are skipped by the stream, before this is called.
#ifndef TYNNYRI_DECIMAL_READER_HPP
#define TYNNYRI_DECIMAL_READER_HPP

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <ios>
#include <limits>
#include <locale>
#include <string>

class DecimalReader : public std::num_get<char>
{
  public:
    // How a long number is read without keeping it. Rounding to single
    // precision turns only at the points halfway between two floats (and
    // at the one past the largest float). Each of them is an odd multiple
    // of a power of two, 2^-150 at the smallest, so its decimal form ends,
    // and the longest have 113 significant digits, as (2^25 - 1) * 2^-150
    // has. A number cut after the first 113 significant digits or more lies
    // on the same side of every such point as the whole number does, except
    // when the cut meets one exactly; then any non-zero digit dropped puts
    // the number above it. So the reader keeps this many significant digits,
    // and stands one more digit 1 after them for all the non-zero digits it
    // dropped: that number rounds as the whole one does. Zeros before the
    // first significant digit, and the digits after the kept ones, are only
    // counted, in the power of ten.
    static constexpr std::size_t kept_digits = 120;

  protected:
    iter_type do_get(iter_type in, iter_type end, std::ios_base &, std::ios_base::iostate &state,
                     float &value) const override
    {
        // The number is 0.<significant> * 10^(scale + exponent), with
        // significant the kept digits, and the 1 for the dropped ones.
        std::string significant;
        significant.reserve(kept_digits + 1);
        bool negative = false;
        long long scale = 0;
        bool point = false;
        bool digits = false;
        bool exponent = false;
        bool exponent_sign = false;
        bool exponent_digits = false;
        bool exponent_negative = false;
        long long exponent_value = 0;

        if (in != end && (*in == '+' || *in == '-')) {
            negative = *in == '-';
            ++in;
        }
        for (; in != end; ++in) {
            const char c = *in;
            if (c >= '0' && c <= '9' && exponent) {
                // Saturates, far beyond any power of ten a float can show
                // and any scale an input can count up to.
                exponent_value = std::min(exponent_value * 10 + (c - '0'), exponent_limit);
                exponent_digits = true;
            } else if (c >= '0' && c <= '9') {
                digits = true;
                if (significant.empty() && c == '0') {
                    if (point)
                        --scale;
                    continue;
                }
                if (!point)
                    ++scale;
                if (significant.size() < kept_digits)
                    significant += c;
                else if (c != '0' && significant.size() == kept_digits)
                    significant += '1';
            } else if (c == '.' && !point && !exponent) {
                point = true;
            } else if ((c == 'e' || c == 'E') && digits && !exponent) {
                exponent = true;
            } else if ((c == '+' || c == '-') && exponent && !exponent_sign && !exponent_digits) {
                exponent_sign = true;
                exponent_negative = c == '-';
            } else {
                break;
            }
        }
        if (in == end)
            state |= std::ios_base::eofbit;

        // Text that is no whole number ("", "-", ".", "1e+") fails the read.
        if (!digits || (exponent && !exponent_digits)) {
            value = 0.0f;
            state |= std::ios_base::failbit;
            return in;
        }

        // strtof rounds correctly to single precision. The power of ten is
        // held within a range that still gives an infinity or a zero for
        // any number of up to kept_digits + 1 digits beyond it. strtof
        // reads the decimal point of the C library's locale, which is "C"
        // with its "." as long as the program never calls setlocale; the
        // tests run it under Finnish and German locale settings, whose
        // decimal comma would show.
        const long long power =
            std::clamp(scale + (exponent_negative ? -exponent_value : exponent_value),
                       -power_limit, power_limit);
        const std::string text = std::string(negative ? "-" : "") + "0." +
                                 (significant.empty() ? "0" : significant) + "e" +
                                 std::to_string(power);
        const float read = std::strtof(text.c_str(), nullptr);
        if (read == std::numeric_limits<float>::infinity()) {
            value = std::numeric_limits<float>::max();
            state |= std::ios_base::failbit;
        } else if (read == -std::numeric_limits<float>::infinity()) {
            value = -std::numeric_limits<float>::max();
            state |= std::ios_base::failbit;
        } else {
            value = read; // zero or subnormal when too small: no failure
        }
        return in;
    }

  private:
    static constexpr long long exponent_limit = 100'000'000'000'000'000;
    static constexpr long long power_limit = 100'000;
};

#endif
