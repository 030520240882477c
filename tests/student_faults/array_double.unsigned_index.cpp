// Fault: an unsigned index compared with an int: a warning.
// array_double: a routine handed an array works on the caller's elements,
// not on a copy.  Prints a fixed array, doubles every element in place
// through doubleArray, and prints the same array again.  There is no input.

#include <cerrno>
#include <cstring>
#include <iostream>

#include "show_values.h"

void doubleArray(int nums[], int size);

int main()
{
    const int ARR_LEN = 7;
    int set[ARR_LEN] = {1, 2, 3, 4, 5, 6, 7};

    std::cout << "The arrays values are:\n";
    showValues(set, ARR_LEN);

    doubleArray(set, ARR_LEN);

    std::cout << "After calling doubleArray the values are:\n";
    showValues(set, ARR_LEN);

    // Output lost to a full disk or a closed standard output must not pass
    // for success, so push out what is still buffered and report a loss.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "array_double: cannot write output: "
                  << std::strerror(errno) << std::endl;
        return 1;
    }
    return 0;
}

// Replaces each of the first size elements of nums by twice its value.
void doubleArray(int nums[], int size)
{
    for (unsigned i = 0; i < size; i++)
        nums[i] *= 2;
}
