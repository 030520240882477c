// A student's drop_lowest for the README's class sample: the lowest score
// starts at 0 instead of at the first score, so no real score is dropped.
#include <iomanip>
#include <iostream>

void getTestScores(double scores[], int size);
double getTotal(const double scores[], int size);
double getLowest(const double scores[], int size);

int main()
{
    const int SCORES = 4;
    double scores[SCORES] = {};

    std::cout << std::fixed << std::showpoint << std::setprecision(1);
    getTestScores(scores, SCORES);
    double total = getTotal(scores, SCORES);
    double lowest = getLowest(scores, SCORES);
    std::cout << " The average with the lowest score dropped is "
              << (total - lowest) / 3.0 << ".\n";
    return 0;
}

void getTestScores(double scores[], int size)
{
    for (int i = 0; i < size; i++) {
        std::cout << "Enter test score number " << (i + 1) << ": ";
        std::cin >> scores[i];
    }
}

double getTotal(const double scores[], int size)
{
    double total = 0.0;
    for (int i = 0; i < size; i++)
        total += scores[i];
    return total;
}

double getLowest(const double scores[], int size)
{
    double lowest = 0.0;
    for (int i = 0; i < size; i++) {
        if (scores[i] < lowest)
            lowest = scores[i];
    }
    return lowest;
}
