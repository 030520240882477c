// A student's source handed in under the program's name, without .cpp.
#include <iostream>

int main()
{
    std::cout << "5 10 15 20 25 30 35 40 ";
    return 0;
}
