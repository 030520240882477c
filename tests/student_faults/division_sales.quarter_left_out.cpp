// Fault: the total loop stops at QUARTERS - 1: a quarter left out.
// division_sales: totals a company's sales held in a two-dimensional array,
// one row per division and one column per quarter.  Reads the twelve
// figures from standard input and prints the company total in dollars.

#include <cerrno>
#include <cstring>
#include <iomanip>
#include <iostream>

int main()
{
    const int DIVISIONS = 3;
    const int QUARTERS = 4;

    // Cells start at zero, so a run whose input ends early prints the same
    // total every time.
    double sales[DIVISIONS][QUARTERS] = {};
    double totalSales = 0.0;

    std::cout << "This program will calculate the total sales of\n";
    std::cout << "all the company's divisions.\n";
    std::cout << "Enter the following sales information:\n\n";

    for (int div = 0; div < DIVISIONS; div++) {
        for (int qtr = 0; qtr < QUARTERS; qtr++) {
            std::cout << "Division " << (div + 1) << ", Quarter " << (qtr + 1)
                      << ": $";
            std::cin >> sales[div][qtr];
        }
        std::cout << std::endl;
    }

    for (int div = 0; div < DIVISIONS; div++) {
        for (int qtr = 0; qtr < QUARTERS - 1; qtr++)
            totalSales += sales[div][qtr];
    }

    std::cout << std::fixed << std::showpoint << std::setprecision(2);
    std::cout << "The total sales for the company are: $" << totalSales
              << std::endl;

    // Output lost to a full disk or a closed standard output must not pass
    // for success, so push out what is still buffered and report a loss.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "division_sales: cannot write output: "
                  << std::strerror(errno) << std::endl;
        return 1;
    }
    return 0;
}
