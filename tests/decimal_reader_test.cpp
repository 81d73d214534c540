// The program's rule for reading a number, through a stream as the program
// reads: the value's bits, whether the read failed or met the end, and what
// it leaves in the input. With libstdc++, whose own reading the rule keeps,
// the rule is also compared with the library's on thousands of inputs.
#include "decimal_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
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

// A number read from input into a quantity that held 42, by the program's
// rule or by the C++ library's own.
Read read(const std::string &input, bool by_the_rule = true)
{
    std::istringstream stream(input);
    if (by_the_rule)
        stream.imbue(std::locale(stream.getloc(), new DecimalReader));
    float value = 42.0f;
    stream >> value;
    return {bits_of(value), stream.fail(), stream.eof(),
            std::string(std::istreambuf_iterator<char>(stream), {})};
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

    // The point halfway between a float and the next one up, written out
    // exactly, or with a last digit further on that tips it upwards.
    std::string turning_point()
    {
        std::uniform_int_distribution<std::uint32_t> any_bits(0, 0x7f7fffff);
        float below;
        const std::uint32_t bits = any_bits(random_);
        std::memcpy(&below, &bits, sizeof below);
        const float above = std::nextafter(below, std::numeric_limits<float>::infinity());
        // Past the largest float, the next step would be 2^128.
        const double step_above = std::isinf(above) ? 0x1p128 : static_cast<double>(above);
        const double halfway = (static_cast<double>(below) + step_above) / 2;
        char exact[1100];
        std::snprintf(exact, sizeof exact, "%.1000f", halfway);
        std::string text = exact;
        text.erase(text.find_last_not_of('0') + 1);
        if (chance(0.5))
            text += std::string(static_cast<std::size_t>(random_() % 30), '0') + "1";
        return pick({"", "-"}) + text;
    }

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
        all.push_back(i % 2 ? inputs.near_number() : inputs.turning_point());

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
