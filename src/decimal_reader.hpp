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
// From the program's own InputBuffer it takes runs of digits from the
// buffer whole; from any other stream, one character at a time.
//
// Blanks before the number are skipped by the stream, before this is called.
#ifndef TYNNYRI_DECIMAL_READER_HPP
#define TYNNYRI_DECIMAL_READER_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ios>
#include <istream>
#include <limits>
#include <locale>
#include <string>
#include <string_view>

#include "input_buffer.hpp"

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
    iter_type do_get(iter_type in, iter_type end, std::ios_base &stream,
                     std::ios_base::iostate &state, float &value) const override
    {
        Number number;
        bool ended = false;
        // A stream's >> hands its own buffer's characters to the facet.
        auto *const is = dynamic_cast<std::istream *>(&stream);
        if (auto *const input = is ? dynamic_cast<InputBuffer *>(is->rdbuf()) : nullptr) {
            for (;;) {
                const std::string_view buffered = input->buffered();
                if (buffered.empty()) {
                    if (input->sgetc() == std::char_traits<char>::eof()) {
                        ended = true;
                        break;
                    }
                    continue;
                }
                const std::size_t taken = number.take(buffered);
                input->take(taken);
                if (taken < buffered.size())
                    break;
            }
        } else {
            for (; in != end; ++in) {
                const char c = *in;
                if (!number.take({&c, 1}))
                    break;
            }
            ended = in == end;
        }
        if (ended)
            state |= std::ios_base::eofbit;
        number.finish(state, value);
        return in;
    }

  private:
    // A number as far as it has been read.
    class Number
    {
      public:
        // Takes the characters from the front of text that continue the
        // number; returns how many.
        std::size_t take(std::string_view text)
        {
            const char *p = text.data();
            const char *const end = p + text.size();
            if (p != end && !started_) {
                started_ = true;
                if (*p == '+' || *p == '-')
                    negative_ = *p++ == '-';
            }
            while (p != end) {
                const char c = *p;
                if (digit(c) && exponent_) {
                    p = take_exponent_digits(p, end);
                } else if (digit(c)) {
                    p = take_digits(p, end);
                } else if (c == '.' && !point_ && !exponent_) {
                    point_ = true;
                    ++p;
                } else if ((c == 'e' || c == 'E') && digits_ && !exponent_) {
                    exponent_ = true;
                    ++p;
                } else if ((c == '+' || c == '-') && exponent_ && !exponent_sign_ &&
                           !exponent_digits_) {
                    exponent_sign_ = true;
                    exponent_negative_ = c == '-';
                    ++p;
                } else {
                    break;
                }
            }
            return static_cast<std::size_t>(p - text.data());
        }

        // The number's value, once nothing more continues it.
        void finish(std::ios_base::iostate &state, float &value) const
        {
            // Text that is no whole number ("", "-", ".", "1e+") fails the read.
            if (!digits_ || (exponent_ && !exponent_digits_)) {
                value = 0.0f;
                state |= std::ios_base::failbit;
                return;
            }

            // strtof rounds correctly to single precision. The power of ten
            // is held within a range that still gives an infinity or a zero
            // for any number of up to kept_digits + 1 digits beyond it.
            // strtof reads the decimal point of the C library's locale,
            // which is "C" with its "." as long as the program never calls
            // setlocale; the tests run it under Finnish and German locale
            // settings, whose decimal comma would show.
            const long long power =
                std::clamp(scale_ + (exponent_negative_ ? -exponent_value_ : exponent_value_),
                           -power_limit, power_limit);
            const std::string text = std::string(negative_ ? "-" : "") + "0." +
                                     (significant_.empty() ? "0" : significant_) + "e" +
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
        }

      private:
        static bool digit(char c)
        {
            return c >= '0' && c <= '9';
        }

        // The end of the run of digits, or of zeros alone, that starts at
        // p, looked at eight characters at a time where it can; whether
        // any of them is not a zero goes into non_zero.
        static const char *skip(const char *p, const char *end, bool zeros, bool &non_zero)
        {
            constexpr std::uint64_t each = 0x0101010101010101;
            for (std::uint64_t eight; end - p >= 8; p += 8) {
                std::memcpy(&eight, p, 8);
                // A digit is 0x30 to 0x39: its high half is 3, and stays 3
                // when 6 is added. A byte that is no digit fails on its own.
                const bool digits = ((eight & 0xF0 * each) |
                                     (((eight + 0x06 * each) & 0xF0 * each) >> 4)) == 0x33 * each;
                if (!digits || (zeros && eight != 0x30 * each))
                    break;
                non_zero |= eight != 0x30 * each;
            }
            for (; p != end && (zeros ? *p == '0' : digit(*p)); ++p)
                non_zero |= *p != '0';
            return p;
        }

        // A run of digits before the exponent, in three parts: zeros
        // before the first significant digit, the kept digits, and the
        // dropped ones.
        const char *take_digits(const char *p, const char *end)
        {
            digits_ = true;
            bool non_zero = false;
            if (significant_.empty()) {
                const char *const zeros = p;
                p = skip(p, end, true, non_zero);
                if (point_)
                    scale_ -= p - zeros;
            }
            for (; p != end && digit(*p) && significant_.size() < kept_digits; ++p) {
                significant_ += *p;
                if (!point_)
                    ++scale_;
            }
            if (significant_.size() < kept_digits)
                return p;
            const char *const dropped = p;
            p = skip(p, end, false, non_zero);
            if (!point_)
                scale_ += p - dropped;
            if (non_zero && significant_.size() == kept_digits)
                significant_ += '1';
            return p;
        }

        const char *take_exponent_digits(const char *p, const char *end)
        {
            exponent_digits_ = true;
            // Saturates, far beyond any power of ten a float can show and
            // any scale an input can count up to; past that, digits are
            // only skipped.
            for (; p != end && digit(*p) && exponent_value_ < exponent_limit; ++p)
                exponent_value_ = std::min(exponent_value_ * 10 + (*p - '0'), exponent_limit);
            bool non_zero = false;
            return skip(p, end, false, non_zero);
        }

        // The number is 0.<significant> * 10^(scale + exponent), with
        // significant the kept digits, and the 1 for the dropped ones.
        std::string significant_;
        long long scale_ = 0;
        bool started_ = false;
        bool negative_ = false;
        bool point_ = false;
        bool digits_ = false;
        bool exponent_ = false;
        bool exponent_sign_ = false;
        bool exponent_digits_ = false;
        bool exponent_negative_ = false;
        long long exponent_value_ = 0;
    };

    static constexpr long long exponent_limit = 100'000'000'000'000'000;
    static constexpr long long power_limit = 100'000;
};

#endif
