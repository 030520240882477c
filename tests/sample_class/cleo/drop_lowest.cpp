// A student's drop_lowest for the README's class sample: it does not
// compile (a semicolon is missing).
#include <iostream>

int main()
{
    const int SCORES = 4;
    double scores[SCORES] = {}
    for (int i = 0; i < SCORES; i++)
        std::cin >> scores[i];
    return 0;
}
