// drop_lowest: averages four test scores after dropping the lowest one.
// Reads the four scores from standard input and prints the average of the
// other three with one decimal.

#include <cerrno>
#include <cstring>
#include <iomanip>
#include <iostream>

void getTestScores(double scores[], int size);
double getTotal(const double scores[], int size);
double getLowest(const double scores[], int size);

int main()
{
    const int SCORES = 4;

    // A score whose read never happens (input ended early or failed before
    // it) stays zero, so such a run gives the same average every time.
    double testScores[SCORES] = {};

    std::cout << std::fixed << std::showpoint << std::setprecision(1);

    getTestScores(testScores, SCORES);
    double total = getTotal(testScores, SCORES);
    double lowest = getLowest(testScores, SCORES);
    double average = (total - lowest) / static_cast<double>(SCORES - 1);

    std::cout << " The average with the lowest score "
              << "dropped is " << average << ".\n";

    // Output lost to a full disk or a closed standard output must not pass
    // for success, so push out what is still buffered and report a loss.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "drop_lowest: cannot write output: "
                  << std::strerror(errno) << std::endl;
        return 1;
    }
    return 0;
}

// Prompts for and reads a score from standard input into each element.
void getTestScores(double scores[], int size)
{
    for (int i = 0; i < size; i++) {
        std::cout << "Enter test score number " << (i + 1) << ": ";
        std::cin >> scores[i];
    }
}

// Adds up the elements in index order, starting from zero.
double getTotal(const double scores[], int size)
{
    double total = 0.0;

    for (int i = 0; i < size; i++)
        total += scores[i];
    return total;
}

// Finds the smallest element; the first of equal lowest values is kept.
// size must be at least 1.
double getLowest(const double scores[], int size)
{
    double lowest = scores[0];

    for (int i = 1; i < size; i++) {
        if (scores[i] < lowest)
            lowest = scores[i];
    }
    return lowest;
}
