// Fault: loops on !eof(), so the failed read at the end counts.
// file_numbers: fills an array of up to 100 integers from the file
// numbers.txt in the current directory and lists them on one line.  Loading
// stops when the array is full, the file ends, or a token is not an integer.

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

void reportFileError(const char *action, int error);

int main()
{
    const int CAPACITY = 100;
    int numbers[CAPACITY] = {};
    int count = 0;

    errno = 0;
    std::ifstream inputFile("numbers.txt");
    if (!inputFile.is_open()) {
        reportFileError("cannot open", errno);
        return 1;
    }

    // A token that is not an integer fails its read and ends the load, as
    // does the end of the file; neither is an error.
    errno = 0;
    while (count < CAPACITY && !inputFile.eof()) {
        inputFile >> numbers[count];
        count++;
    }

    // A stream gone bad, rather than merely failed, met a real read error,
    // such as numbers.txt being a directory.  Listing nothing then would
    // look exactly like an empty file, so say what happened instead.
    if (inputFile.bad()) {
        reportFileError("cannot read", errno);
        return 1;
    }
    inputFile.close();

    std::cout << "The numbers are: ";
    for (int i = 0; i < count; i++)
        std::cout << numbers[i] << " ";
    std::cout << std::endl;

    // Output lost to a full disk or a closed standard output must not pass
    // for success, so push out what is still buffered and report a loss.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "file_numbers: cannot write output: "
                  << std::strerror(errno) << std::endl;
        return 1;
    }
    return 0;
}

// Writes one line on standard error naming numbers.txt and why it failed.
void reportFileError(const char *action, int error)
{
    std::cerr << "file_numbers: " << action << " numbers.txt: "
              << (error != 0 ? std::strerror(error) : "input/output error")
              << std::endl;
}
