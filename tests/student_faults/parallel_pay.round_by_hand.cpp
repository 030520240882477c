// Fault: rounds each pay by hand, floor(x * 100 + 0.5) / 100.
// parallel_pay: gross pay for five employees, each with a rate of their own.
// Reads an hour count and an hourly rate per employee into two arrays that
// share their index, then prints each employee's hours times rate in dollars.

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <iostream>

int main()
{
    const int EMPLOYEES = 5;

    // Element i of both arrays belongs to employee i + 1.  Both start at
    // zero, so a run whose input ends early prints the same results each time.
    int hours[EMPLOYEES] = {};
    double payRate[EMPLOYEES] = {};

    std::cout << "Enter the hours worked by " << EMPLOYEES
              << " employees and their\n"
              << " hourly pay rates.\n";
    for (int i = 0; i < EMPLOYEES; i++) {
        std::cout << "Hours worked by employee #" << (i + 1) << ": ";
        std::cin >> hours[i];
        std::cout << "Hourly pay rate for employee #" << (i + 1) << ": ";
        std::cin >> payRate[i];
    }

    std::cout << "Here is the gross pay for each employee:\n";
    std::cout << std::fixed << std::showpoint << std::setprecision(2);
    for (int i = 0; i < EMPLOYEES; i++) {
        double grossPay = static_cast<double>(hours[i]) * payRate[i];
        grossPay = std::floor(grossPay * 100 + 0.5) / 100;
        std::cout << "Employee #" << (i + 1) << ": $" << grossPay << std::endl;
    }
    // Output lost to a full disk or a closed standard output must not pass
    // for success, so push out what is still buffered and report a loss.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "parallel_pay: cannot write output: "
                  << std::strerror(errno) << std::endl;
        return 1;
    }
    return 0;
}
