// The program's rule for reading a number, through a stream as the program
// reads: the value's bits, whether the read failed or met the end, and what
// it leaves in the input; and its rounding, on thousands of numbers whose
// correctly rounded value is known, with whatever C library the build has.
// With libstdc++, whose own reading the rule keeps, the rule is also
// compared with the library's on thousands of inputs.
#include "decimal_reader.hpp"
#include "input_pieces.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <istream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

struct Read {
    std::uint32_t bits;
    bool failed;
    bool ended;
    std::string left;

    bool operator==(const Read &other) const
    {
        return bits == other.bits && failed == other.failed && ended == other.ended &&
               left == other.left;
    }
};

std::ostream &operator<<(std::ostream &out, const Read &read)
{
    float value;
    std::memcpy(&value, &read.bits, sizeof value);
    char shown[64];
    std::snprintf(shown, sizeof shown, "%.9g (0x%08x)", static_cast<double>(value), read.bits);
    return out << shown << (read.failed ? " failed" : "") << (read.ended ? " at the end" : "")
               << ", left \"" << read.left << '"';
}

std::uint32_t bits_of(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

Read read_from(std::istream &stream, bool by_the_rule)
{
    if (by_the_rule)
        stream.imbue(std::locale(stream.getloc(), new DecimalReader));
    float value = 42.0f;
    stream >> value;
    return {bits_of(value), stream.fail(), stream.eof(),
            std::string(std::istreambuf_iterator<char>(stream), {})};
}

// A number read from input into a quantity that held 42, by the program's
// rule or by the C++ library's own. By the rule, it is read from a string
// one character at a time, and from the program's input buffer, which the
// reader takes whole runs of digits from, with the input arriving in
// pieces of several sizes: each read must agree.
Read read(const std::string &input, bool by_the_rule = true)
{
    std::istringstream text(input);
    const Read read = read_from(text, by_the_rule);
    if (!by_the_rule)
        return read;
    for (const std::size_t piece : {1, 7, 13, 1 << 16}) {
        // Not on the stack: its buffer is larger than WebAssembly's stack.
        const auto pieces = std::make_unique<InputPieces>(input, piece);
        std::istream stream(pieces.get());
        const Read buffered = read_from(stream, true);
        if (!(buffered == read))
            ADD_FAILURE() << "input \"" << input.substr(0, 200) << "\" arriving in pieces of "
                          << piece << " bytes:\n  from a string " << read
                          << "\n  from the input  " << buffered;
    }
    return read;
}

constexpr float largest = std::numeric_limits<float>::max();
constexpr float smallest = std::numeric_limits<float>::denorm_min();

struct Case {
    const char *input;
    float value;
    bool failed;
    bool ended;
    const char *left;
};

const Case cases[] = {
    {"2\n", 2.0f, false, false, "\n"},
    {" \t\n+2.5e-1x", 0.25f, false, false, "x"},
    {"-.5 3", -0.5f, false, false, " 3"},
    {"7.", 7.0f, false, true, ""},
    {"1E3\n", 1000.0f, false, false, "\n"},
    {"1.2.3", 1.2f, false, false, ".3"},
    {"1e5e3", 1e5f, false, false, "e3"},
    {"1e5.3", 1e5f, false, false, ".3"},
    {"2,5\n", 2.0f, false, false, ",5\n"},
    {"12abc\n", 12.0f, false, false, "abc\n"},
    {"0x1p3\n", 0.0f, false, false, "x1p3\n"},
    {"007", 7.0f, false, true, ""},
    // Correctly rounded once: 16777217 lies halfway between two floats and
    // goes to the even one; a digit further on decides for the upper one,
    // which rounding through double would lose.
    {"16777217", 16777216.0f, false, true, ""},
    {"16777217.000000000000000001", 16777218.0f, false, true, ""},
    // Beyond single precision: too large fails with the largest value of
    // its sign, too small is zero or subnormal and no failure.
    {"1e39\n", largest, true, false, "\n"},
    {"-1e39\n", -largest, true, false, "\n"},
    {"1e-40", 1e-40f, false, true, ""},
    {"1e-50\n", 0.0f, false, false, "\n"},
    {"-1e-50\n", -0.0f, false, false, "\n"},
    {"1.4e-45", smallest, false, true, ""},
    // No number: the read fails and leaves 0, having taken what could
    // have begun one.
    {"kaksi", 0.0f, true, false, "kaksi"},
    {"inf\n", 0.0f, true, false, "inf\n"},
    {"nan\n", 0.0f, true, false, "nan\n"},
    {"-x", 0.0f, true, false, "x"},
    {".\n", 0.0f, true, false, "\n"},
    {".e1", 0.0f, true, false, "e1"},
    {"1e\n", 0.0f, true, false, "\n"},
    {"1e+", 0.0f, true, true, ""},
    {"1e-x", 0.0f, true, false, "x"},
    // No input left: the quantity stays as it was.
    {"", 42.0f, true, true, ""},
    {" \n\t", 42.0f, true, true, ""},
};

TEST(DecimalReader, ReadsByTheRule)
{
    for (const Case &c : cases) {
        const Read expected{bits_of(c.value), c.failed, c.ended, c.left};
        EXPECT_EQ(read(c.input), expected) << "input \"" << c.input << '"';
    }
}

// A double's exact value in decimal, every digit of it, without printf,
// whose digits differ from one C library to the next. The value is
// mantissa * 2^exponent; a negative exponent is mantissa * 5^-exponent
// divided by 10^-exponent.
std::string exact_decimal(double value)
{
    int exponent;
    const double fraction = std::frexp(value, &exponent);
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    exponent -= 53;
    std::vector<std::uint32_t> number; // base 10^9, least significant first
    for (; mantissa; mantissa /= 1000000000)
        number.push_back(static_cast<std::uint32_t>(mantissa % 1000000000));
    const auto times = [&](std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::uint32_t &limb : number) {
            carry += std::uint64_t{limb} * factor;
            limb = static_cast<std::uint32_t>(carry % 1000000000);
            carry /= 1000000000;
        }
        if (carry)
            number.push_back(static_cast<std::uint32_t>(carry));
    };
    for (int i = exponent; i > 0; --i)
        times(2);
    for (int i = exponent; i < 0; ++i)
        times(5);
    std::string digits = std::to_string(number.back());
    for (auto limb = number.rbegin() + 1; limb != number.rend(); ++limb) {
        const std::string part = std::to_string(*limb);
        digits += std::string(9 - part.size(), '0') + part;
    }
    if (exponent >= 0)
        return digits;
    const auto point = static_cast<std::size_t>(-exponent);
    if (digits.size() <= point)
        digits.insert(0, point - digits.size() + 1, '0');
    digits.insert(digits.size() - point, ".");
    digits.erase(digits.find_last_not_of('0') + 1);
    if (digits.back() == '.')
        digits.pop_back();
    return digits;
}

// A decimal number exactly halfway between a float and the next one up, or
// just past halfway, with a last digit further on; and the float it rounds
// to, once: the even one of the two, or the upper one. Past the largest
// float, the next step would be 2^128, and the read fails.
struct TurningPoint {
    std::string text;
    float rounded;
    bool too_large;
};

TurningPoint turning_point(std::mt19937 &random)
{
    std::uniform_int_distribution<std::uint32_t> any_bits(0, 0x7f7fffff);
    const std::uint32_t bits = any_bits(random);
    float below;
    std::memcpy(&below, &bits, sizeof below);
    const float above = std::nextafter(below, std::numeric_limits<float>::infinity());
    const double step_above = std::isinf(above) ? 0x1p128 : static_cast<double>(above);
    const double halfway = (static_cast<double>(below) + step_above) / 2;
    TurningPoint point{exact_decimal(halfway), (bits % 2 == 0) ? below : above, false};
    if (random() % 2) {
        if (point.text.find('.') == std::string::npos)
            point.text += '.';
        point.text += std::string(random() % 30, '0') + "1";
        point.rounded = above;
    }
    if (std::isinf(point.rounded))
        point = {point.text, std::numeric_limits<float>::max(), true};
    if (random() % 2)
        point = {"-" + point.text, -point.rounded, point.too_large};
    return point;
}

TEST(DecimalReader, WritesNumbersExactly)
{
    EXPECT_EQ(exact_decimal(16777217.0), "16777217");
    EXPECT_EQ(exact_decimal(0.5 + 0x1p-30), "0.500000000931322574615478515625");
    EXPECT_EQ(exact_decimal(0x1p128), "340282366920938463463374607431768211456");
    // 2^-149, the smallest float, has 149 decimal places, the last a 5.
    const std::string smallest_float = exact_decimal(0x1p-149);
    EXPECT_EQ(smallest_float.substr(0, 50), "0.000000000000000000000000000000000000000000001401");
    EXPECT_EQ(smallest_float.size(), 2 + 149);
    EXPECT_EQ(smallest_float.back(), '5');
}

// The rule rounds each number to single precision correctly, once: on the
// numbers where that is hardest to get right, with the C library the build
// has underneath.
TEST(DecimalReader, RoundsCorrectlyWithThisCLibrary)
{
    constexpr int count = 20000;
    std::mt19937 random(20261215);
    int wrong = 0;
    for (int i = 0; i < count; ++i) {
        const TurningPoint point = turning_point(random);
        const Read expected{bits_of(point.rounded), point.too_large, true, ""};
        const Read actual = read(point.text);
        if (!(actual == expected) && ++wrong <= 5)
            ADD_FAILURE() << "input \"" << point.text.substr(0, 200) << "\"\n  expected " << expected
                          << "\n  actual   " << actual;
    }
    EXPECT_EQ(wrong, 0) << "of " << count << " numbers";
    std::printf("%d numbers, %d rounded wrongly\n", count, wrong);
}

// Numbers far longer than any digit of them can matter, in the reader's
// small memory: each answer is known by construction.
std::string zeros(std::size_t count)
{
    return std::string(count, '0');
}

TEST(DecimalReader, ReadsLongNumbersAsWhole)
{
    constexpr std::size_t many = 10000;
    // 2^-150, halfway between zero and the smallest float, and 2^128 -
    // 2^103, halfway between the largest float and 2^128: both round to the
    // even side, which is zero, and 2^128, too large.
    const std::string below_smallest = exact_decimal(0x1p-150);
    const std::string past_largest = exact_decimal(0x1p128 - 0x1p103);
    const struct {
        const char *name;
        std::string input;
        float value;
        bool failed;
    } long_cases[] = {
        {"halfway, zeros, then a last 1, rounds up", "16777217." + zeros(many) + "1", 16777218.0f, false},
        {"halfway, then only zeros, rounds to even", "16777217." + zeros(many), 16777216.0f, false},
        {"zeros before the first digit", zeros(many) + "3.5", 3.5f, false},
        {"zeros after the point", "0." + zeros(many) + "35e10002", 35.0f, false},
        {"digits before the point count in the power", "1" + zeros(many) + "e-10000", 1.0f, false},
        {"a long exponent, too large", "1e" + std::string(many, '9'), largest, true},
        {"a long exponent, too large, negative", "-1e" + std::string(many, '9'), -largest, true},
        {"a long exponent, too small", "1e-" + std::string(many, '9'), 0.0f, false},
        {"an exponent's leading zeros", "1e" + zeros(many) + "1", 10.0f, false},
        {"an exponent's leading zeros, negative", "1e-" + zeros(many) + "1", 0.1f, false},
        {"a long exponent against many digits", "1" + zeros(many) + "e-" + zeros(many - 10) + "10001", 0.1f, false},
        {"the smallest float, halfway to zero", below_smallest, 0.0f, false},
        {"the smallest float, just past halfway", below_smallest + zeros(many) + "1", smallest, false},
        {"the smallest float, through leading zeros", "0." + zeros(many) + "14e" + std::to_string(many - 44), smallest, false},
        {"the largest float, through trailing zeros", "340282346638528859811704183484516925440." + zeros(many), largest, false},
        {"the largest float, just below halfway", "340282356779733661637539395458142568447." + std::string(many, '9'), largest, false},
        {"past the largest float, halfway", past_largest + "." + zeros(many), largest, true},
        {"past the largest float, through leading zeros", "0." + zeros(many) + past_largest + "e" + std::to_string(many + 39), largest, true},
    };
    for (const auto &c : long_cases) {
        const Read expected{bits_of(c.value), c.failed, false, "\n"};
        EXPECT_EQ(read(c.input + "\n"), expected) << c.name;
    }
}

// The longest points where rounding turns have 113 significant digits: a
// reader that kept fewer could not tell them from the numbers around them.
TEST(DecimalReader, KeepsEveryDigitThatCanTurnTheRounding)
{
    // Halfway between 2^-125 less two steps of 2^-149, whose last bit is
    // even, and the float one step above it.
    const float below = std::ldexp(16777214.0f, -149);
    const float above = std::nextafter(below, 1.0f);
    const std::string halfway = exact_decimal(std::ldexp(33554429.0, -150));
    ASSERT_EQ(halfway.size() - halfway.find_first_not_of("0."), 113u) << halfway;
    ASSERT_EQ(halfway.back(), '5');
    std::string just_below = halfway;
    just_below.back() = '4';
    EXPECT_EQ(read(halfway), (Read{bits_of(below), false, true, ""})) << "halfway";
    EXPECT_EQ(read(halfway + "000001"), (Read{bits_of(above), false, true, ""})) << "just above";
    EXPECT_EQ(read(just_below + "999999"), (Read{bits_of(below), false, true, ""})) << "just below";
}

#ifdef __GLIBCXX__

// Inputs that tell readings apart: numbers and near-numbers of every shape,
// and the decimal values just around the points where rounding to single
// precision turns, where reading through double rounds twice.
class Inputs
{
  public:
    explicit Inputs(std::uint32_t seed) : random_(seed) {}

    std::string near_number()
    {
        std::string text =
            pick({"", "", "+", "-"}) + digits() + pick({"", ".", ".", ","}) + digits();
        if (chance(0.5))
            text += pick({"e", "E"}) + pick({"", "+", "-", "--"}) + digits();
        return text + pick({"", "\n", " 3", "x", ".5", "e", "abc", "inf"});
    }

    std::string turning() { return turning_point(random_).text; }

  private:
    std::string digits()
    {
        if (chance(0.05))
            return std::string(random_() % 3000 + 40, chance(0.5) ? '9' : '0') + "1";
        return pick({"", "0", "1", "2", "5", "39", "45", "314", "1000", "16777217", "3402823"});
    }

    std::string pick(std::vector<std::string> choices)
    {
        return choices[random_() % choices.size()];
    }

    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }

    std::mt19937 random_;
};

TEST(DecimalReader, ReadsAsLibstdcxxDoes)
{
    constexpr int count = 20000;
    Inputs inputs(20261215);
    std::vector<std::string> all;
    for (const Case &c : cases)
        all.emplace_back(c.input);
    for (int i = 0; i < count; ++i)
        all.push_back(i % 2 ? inputs.near_number() : inputs.turning());

    int differences = 0;
    for (const std::string &input : all) {
        const Read library = read(input, false);
        const Read rule = read(input, true);
        if (!(rule == library) && ++differences <= 5)
            ADD_FAILURE() << "input \"" << input.substr(0, 200) << "\"\n  libstdc++ " << library
                          << "\n  the rule  " << rule;
    }
    EXPECT_EQ(differences, 0) << "of " << all.size() << " inputs";
    std::printf("%zu inputs, %d differences\n", all.size(), differences);
}

#endif

} // namespace
