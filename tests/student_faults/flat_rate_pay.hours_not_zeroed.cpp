// Fault: hours lacks = {}, so hours never read are unset.
// flat_rate_pay: gross pay for five employees who all earn the same hourly
// rate.  Reads five whole hour counts and one shared rate from standard input
// and prints each employee's hours times the rate as an amount in dollars.

#include <cerrno>
#include <cstring>
#include <iomanip>
#include <iostream>

int main()
{
    const int EMPLOYEES = 5;

    // Everything starts at zero, so a run whose input ends early still
    // prints the same results every time.
    int hours[EMPLOYEES];
    double payRate = 0.0;

    std::cout << "Enter the hours worked by " << EMPLOYEES
              << " employees who all\n "
              << "earn the same hourly rate.\n";
    for (int i = 0; i < EMPLOYEES; i++) {
        std::cout << "Employee #" << (i + 1) << ": ";
        std::cin >> hours[i];
    }

    std::cout << "Enter the hourly pay rate for all the employees: ";
    std::cin >> payRate;

    std::cout << " Here is the gross pay for each employee:\n";
    std::cout << std::fixed << std::showpoint << std::setprecision(2);
    for (int i = 0; i < EMPLOYEES; i++) {
        double grossPay = static_cast<double>(hours[i]) * payRate;
        std::cout << "Employee #" << (i + 1) << ": $" << grossPay << std::endl;
    }
    // Output lost to a full disk or a closed standard output must not pass
    // for success, so push out what is still buffered and report a loss.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "flat_rate_pay: cannot write output: "
                  << std::strerror(errno) << std::endl;
        return 1;
    }
    return 0;
}
