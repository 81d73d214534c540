/*
 * Computes a cylinder's volume from two typed numbers.
 */
#include <iostream>
int main() {
    float sade = 0, korkeus = 0;
    std::cout << " Anna sade:  "; std::cin >> sade;
    std::cout << " Anna korkeus:  "; std::cin >> korkeus;
    if (!std::cin) std::cerr << "virhe\n";
    // In double, a sade of 1e30 squares to 1e60, which would overflow float.
    std::cout << "\n Tynnyrin tilavuus = " << static_cast<float>(3.14159f * (double)sade * sade * korkeus);
    std::cin.get(); std::cin.get();
}
