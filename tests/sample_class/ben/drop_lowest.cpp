// A student's drop_lowest for the README's class sample: the lowest score
// starts at 0 instead of at the first score, so no real score is dropped.
#include <iomanip>
#include <iostream>

int main()
{
    const int SCORES = 4;
    double scores[SCORES] = {};
    double total = 0.0;
    double lowest = 0.0;

    std::cout << std::fixed << std::showpoint << std::setprecision(1);
    for (int i = 0; i < SCORES; i++) {
        std::cout << "Enter test score number " << (i + 1) << ": ";
        std::cin >> scores[i];
    }
    for (int i = 0; i < SCORES; i++) {
        total += scores[i];
        if (scores[i] < lowest)
            lowest = scores[i];
    }
    std::cout << " The average with the lowest score dropped is "
              << (total - lowest) / 3.0 << ".\n";
    return 0;
}
