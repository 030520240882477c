// array_show: one routine serves arrays of any length.  main hands two fixed
// arrays of different lengths, each with its element count, to showValues,
// which prints each on a line of its own.  There is no input.

#include <cerrno>
#include <cstring>
#include <iostream>

#include "show_values.h"

int main()
{
    const int ARR1_LEN = 8;
    const int ARR2_LEN = 5;
    int set1[ARR1_LEN] = {5, 10, 15, 20, 25, 30, 35, 40};
    int set2[ARR2_LEN] = {2, 4, 6, 8, 10};

    showValues(set1, ARR1_LEN);
    showValues(set2, ARR2_LEN);

    // Output lost to a full disk or a closed standard output must not pass
    // for success, so push out what is still buffered and report a loss.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "array_show: cannot write output: " << std::strerror(errno)
                  << std::endl;
        return 1;
    }
    return 0;
}
