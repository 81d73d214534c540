// tynnyri: asks for a barrel's radius and height and writes its volume.
#include <iostream>
#include <locale>

#include "decimal_reader.hpp"
#include "input_buffer.hpp"

int main()
{
    // A read that fails sets its quantity to 0, or to the largest value of
    // its sign for a number too large; one that finds no input left, or that
    // follows a failed one, leaves it as it was. The result line is written
    // all the same, so both start at zero rather than undefined.
    float sade = 0.0f;
    float korkeus = 0.0f;

    // Numbers are read by one rule of the program's own, not by whatever
    // rule the C++ library it was built with happens to have, and from a
    // buffer that hands over a long run of digits whole. std::cin stays
    // tied to std::cout, which shows each prompt before the read.
    static StandardInput input;
    std::cin.rdbuf(&input);
    std::cin.imbue(std::locale(std::cin.getloc(), new DecimalReader));

    std::cout << " Anna sade:  ";
    std::cin >> sade;
    std::cout << " Anna korkeus:  ";
    std::cin >> korkeus;

    // The products are formed in double and rounded to single precision once,
    // so that no intermediate product overflows or underflows on its own
    // (a radius of 1e30 with a height of 1e-30 is a volume of about 3.14e30).
    const float pi = 3.14159f;
    const float tilavuus = static_cast<float>(static_cast<double>(pi) * sade * sade * korkeus);
    std::cout << "\n Tynnyrin tilavuus = " << tilavuus;

    // The pause: the first read takes the line break that ended the height's
    // line, the second waits until the user presses Enter once more.
    std::cin.get();
    std::cin.get();
    return 0;
}
