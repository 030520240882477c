// A student's element_show, kept as the sample that the README checks: it
// ends with std::endl, so it prints one line break that should not be there.

#include <iostream>

void showValue(int num);

int main()
{
    const int ARR_LEN = 8;
    const int numbers[ARR_LEN] = {5, 10, 15, 20, 25, 30, 35, 40};

    for (int i = 0; i < ARR_LEN; i++)
        showValue(numbers[i]);
    std::cout << std::endl;
    return 0;
}

void showValue(int num)
{
    std::cout << num << " ";
}
