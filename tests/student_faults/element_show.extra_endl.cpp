// Fault: a std::endl after the loop adds a final line break.
// element_show: a single array element is handed to a routine like any
// other integer.  main passes each element of a fixed array by value to
// showValue, which prints it; there is no input and no final line break.

#include <cerrno>
#include <cstring>
#include <iostream>

void showValue(int num);

int main()
{
    const int ARR_LEN = 8;
    const int numbers[ARR_LEN] = {5, 10, 15, 20, 25, 30, 35, 40};

    for (int i = 0; i < ARR_LEN; i++)
        showValue(numbers[i]);
    std::cout << std::endl;

    // Output lost to a full disk or a closed standard output must not pass
    // for success, so push out what is still buffered and report a loss.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "element_show: cannot write output: "
                  << std::strerror(errno) << std::endl;
        return 1;
    }
    return 0;
}

// Prints one element, received as a copy, followed by a blank.
void showValue(int num)
{
    std::cout << num << " ";
}
