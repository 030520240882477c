// Fault: blanks only between values: no blank after the last.
// The display routine that array_show and array_double share: one routine
// prints an int array of any length, given its first element and a count.

#include "show_values.h"

#include <iostream>

// Prints the first size elements of nums, each followed by a blank, and
// then a line end; a size of 0 or less prints only the line end.
void showValues(int nums[], int size)
{
    for (int i = 0; i < size; i++) {
        if (i > 0)
            std::cout << " ";
        std::cout << nums[i];
    }
    std::cout << std::endl;
}
