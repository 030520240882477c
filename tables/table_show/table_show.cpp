// table_show: one routine prints two-dimensional tables of any number of
// rows, as long as every row has COLS columns.  Prints two fixed integer
// tables of different heights in columns four characters wide; no input.

#include <cerrno>
#include <cstring>
#include <iomanip>
#include <iostream>

const int COLS = 4;
const int TBL1_ROWS = 3;
const int TBL2_ROWS = 4;

void showArray(const int array[][COLS], int rows);

int main()
{
    const int table1[TBL1_ROWS][COLS] = {
        {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    const int table2[TBL2_ROWS][COLS] = {{10, 20, 30, 40},
                                         {50, 60, 70, 80},
                                         {90, 100, 110, 120},
                                         {130, 140, 150, 160}};

    std::cout << " The contents of table1 are:\n";
    showArray(table1, TBL1_ROWS);
    std::cout << "The contents of table2 are:\n";
    showArray(table2, TBL2_ROWS);

    // Output lost to a full disk or a closed standard output must not pass
    // for success, so push out what is still buffered and report a loss.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "table_show: cannot write output: " << std::strerror(errno)
                  << std::endl;
        return 1;
    }
    return 0;
}

// Prints the first rows rows of the table, each element right-aligned in a
// field four wide and followed by a blank, one row per line.
void showArray(const int array[][COLS], int rows)
{
    for (int row = 0; row < rows; row++) {
        for (int col = 0; col < COLS; col++)
            std::cout << std::setw(4) << array[row][col] << " ";
        std::cout << std::endl;
    }
}
