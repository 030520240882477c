// pin_compare: compares seven-digit PINs held as arrays of digits, element
// by element, and reports for three pairs with known answers whether
// testPIN answered correctly.  There is no input.

#include <cerrno>
#include <cstring>
#include <iostream>

bool testPIN(const int custPIN[], const int databasePIN[], int size);

int main()
{
    const int DIGITS = 7;

    // pin2 differs from pin1 only in its third digit; pin3 differs from
    // pin1 in every digit.
    const int pin1[DIGITS] = {2, 4, 1, 8, 7, 9, 0};
    const int pin2[DIGITS] = {2, 4, 6, 8, 7, 9, 0};
    const int pin3[DIGITS] = {1, 2, 3, 4, 5, 6, 7};

    if (testPIN(pin1, pin2, DIGITS))
        std::cout << "ERROR: pin1 and pin2 report to be the same.\n";
    else
        std::cout << "SUCCESS: pin1 and pin2 are different.\n";

    if (testPIN(pin1, pin3, DIGITS))
        std::cout << "ERROR: pin1 and pin3 report to be the same.\n";
    else
        std::cout << "SUCCESS: pin1 and pin3 are different.\n";

    if (testPIN(pin1, pin1, DIGITS))
        std::cout << "SUCCESS: pin1 and pin1 report to be the same.\n";
    else
        std::cout << "ERROR: pin1 and pin1 report to be different.\n";

    // Output lost to a full disk or a closed standard output must not pass
    // for success, so push out what is still buffered and report a loss.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "pin_compare: cannot write output: "
                  << std::strerror(errno) << std::endl;
        return 1;
    }
    return 0;
}

// Compares the first size digits of the two arrays in order and stops at
// the first pair that differs.
bool testPIN(const int custPIN[], const int databasePIN[], int size)
{
    for (int index = 0; index < size; index++) {
        if (custPIN[index] != databasePIN[index])
            return false;
    }
    return true;
}
