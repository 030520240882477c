// The grader's driver for routine checks: linked with a student's source,
// whose main is renamed out of the way, it makes one call of one routine
// and says what the call did.  Each array handed to the routine ends right
// against a page the routine may not touch, and an array the routine may
// only read lies on pages it cannot write, so that a read or write past
// the elements it may use stops the call at once, named by element.
//
// Command line: ROUTINE SIZE [NAME VALUES]... where VALUES is a list of
// numbers joined by commas ("-" for none), "=" for the array before it
// again (the same array as both arguments), or "#N" for N elements the
// routine is to fill.  For a routine handed no array (showValue), SIZE is
// the value it is handed.
//
// After the call, standard output gets MARK and then one line for each
// finding: "returned VALUE", "array NAME V V ...", "next VALUE" (what a
// read takes after a routine that reads) or "missing"; a call stopped at a page
// it may not touch ends with "read NAME INDEX", "wrote NAME INDEX" or
// "touched NAME INDEX" instead.
//
// The routines it can call, what it knows of each and how it calls each
// come from the grader's table of routines (interfaces.py): the grader
// writes them into driver_routines.h when it builds the driver.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace
{

const char MARK[] = "\x1e"
                    "grader-driver\x1e\n";
const int MOST_ARRAYS = 4;
// What fills memory the routine is given but should not need: the bytes
// that fill what a program leaves unset in the grader's other builds.
const unsigned char PATTERN = 0xFE;

struct Placed {
    const char *name;
    char *start;  // the first element
    char *guard;  // the page right after the last element
    char *region; // the whole mapping, pattern, elements and guard
    size_t page;
    size_t element;
    int count;
};

Placed placed[MOST_ARRAYS];
int placedCount = 0;

// What the driver knows of each routine it can call: whether the source
// defines it as the driver calls it, whether its array holds doubles,
// whether it changes its array, how many arrays it is handed, and how it
// is called: on the arrays placed and the size, and then the end of what
// it printed marked and what it returned or left for the next read
// written.
struct Routine {
    const char *name;
    bool present;
    bool isDouble;
    bool changes;
    int arrays;
    void (*call)(int size, void *const arrays[]);
};

// What a call did, after the mark: nothing more, what it returned, or
// what a read after it takes.  Which of them a build uses depends on the
// table's routines.
[[maybe_unused]] void returned();
[[maybe_unused]] void returned(int value);
[[maybe_unused]] void returned(double value);
[[maybe_unused]] void returned(bool value);
[[maybe_unused]] void readNext();
void say(const char *text);

} // namespace

// The routines, declared weak, so that a source without one still links
// and the driver says the routine is missing instead; and ROUTINES, the
// table of what the driver knows of each.
#include "driver_routines.h"

namespace
{

int usage();
const Routine *find(const std::string &routine);
void catchFaults();
void sayNumber(long number);
void stopped(int signal, siginfo_t *info, void *context);
void *place(const char *name, const char *values, bool isDouble, bool readOnly);
bool copyValues(char *start, const char *values, int count, bool isDouble);
void finish(const char *name, const void *array, bool isDouble);

} // namespace

int main(int argc, char *argv[])
{
    // Unbuffered, so that what a routine printed before it was stopped
    // is all there.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::cout.setf(std::ios::unitbuf);
    if (argc < 3 || (argc - 3) % 2 != 0 || (argc - 3) / 2 > MOST_ARRAYS)
        return usage();
    const std::string routine = argv[1];
    const Routine *called = find(routine);
    if (called == nullptr || (argc - 3) / 2 < called->arrays)
        return usage();
    catchFaults();

    const int size = std::atoi(argv[2]);
    void *arrays[MOST_ARRAYS] = {nullptr, nullptr, nullptr, nullptr};
    for (int k = 0; 3 + 2 * k < argc; k++) {
        const char *values = argv[4 + 2 * k];
        if (std::strcmp(values, "=") == 0 && k > 0)
            arrays[k] = arrays[k - 1];
        else
            arrays[k] = place(argv[3 + 2 * k], values, called->isDouble,
                              !called->changes);
        if (arrays[k] == nullptr)
            return usage();
    }

    if (!called->present) {
        say(MARK);
        say("missing\n");
        return 0;
    }
    called->call(size, arrays);
    if (called->changes)
        finish(argv[3], arrays[0], called->isDouble);
    return 0;
}

namespace
{

// Says how the driver is called, for a call it cannot make.
int usage()
{
    std::fprintf(stderr, "usage: driver ROUTINE SIZE [NAME VALUES]...\n");
    return 2;
}

// Finds the routine of that name among those the driver can call.
const Routine *find(const std::string &routine)
{
    for (const Routine &r : ROUTINES)
        if (routine == r.name)
            return &r;
    return nullptr;
}

// Has a fault on a page an array ends against stopped, and named.
void catchFaults()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = stopped;
    action.sa_flags = static_cast<int>(SA_SIGINFO | SA_RESETHAND);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
}

// Marks the end of what a routine printed.
void returned()
{
    say(MARK);
}

// Marks the end of what a routine printed and writes what it returned.
void returned(int value)
{
    say(MARK);
    std::printf("returned %d\n", value);
}

void returned(double value)
{
    say(MARK);
    std::printf("returned %.17g\n", value);
}

void returned(bool value)
{
    say(MARK);
    say(value ? "returned true\n" : "returned false\n");
}

// Marks the end of what a routine that reads printed, and writes what a
// read takes next, which shows how many values the routine took.
void readNext()
{
    std::cin.clear();
    double next = 0.0;
    const bool more = static_cast<bool>(std::cin >> next);
    say(MARK);
    if (more)
        std::printf("next %.17g\n", next);
    else
        say("next none\n");
}

// Writes text to standard output, as a signal handler may.
void say(const char *text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t done = write(STDOUT_FILENO, text, left);
        if (done <= 0)
            return;
        text += done;
        left -= static_cast<size_t>(done);
    }
}

// Writes a number to standard output, as a signal handler may.
void sayNumber(long number)
{
    char digits[24];
    int at = sizeof digits - 1;
    digits[at] = '\0';
    const bool negative = number < 0;
    unsigned long left = negative ? 0UL - static_cast<unsigned long>(number)
                                  : static_cast<unsigned long>(number);
    do {
        digits[--at] = static_cast<char>('0' + left % 10);
        left /= 10;
    } while (left > 0);
    if (negative)
        digits[--at] = '-';
    say(digits + at);
}

// Names the element of a placed array whose page stopped the call; any
// other fault is left to end the run as it would have.
void stopped(int signal, siginfo_t *info, void *context)
{
    char *at = static_cast<char *>(info->si_addr);
    for (int k = 0; k < placedCount; k++) {
        const Placed &p = placed[k];
        if (at < p.region || at >= p.guard + p.page)
            continue;
        const char *how = "touched ";
#if defined(__x86_64__) && defined(REG_ERR)
        // The page fault's error code tells a write from a read.
        const ucontext_t *state = static_cast<const ucontext_t *>(context);
        how = (state->uc_mcontext.gregs[REG_ERR] & 2) != 0 ? "wrote " : "read ";
#else
        (void)context;
#endif
        const long offset = at - p.start;
        long index = offset / static_cast<long>(p.element);
        if (offset < 0 && offset % static_cast<long>(p.element) != 0)
            index--;
        say(MARK);
        say(how);
        say(p.name);
        say(" ");
        sayNumber(index);
        say("\n");
        _exit(0);
    }
    (void)signal;
}

// Maps an array of the given values so that its last element ends right
// at a page nothing may touch, the rest of its pages filled with the
// pattern; returns its first element, or nullptr for values it cannot
// read.
void *place(const char *name, const char *values, bool isDouble, bool readOnly)
{
    if (placedCount == MOST_ARRAYS)
        return nullptr;
    const size_t element = isDouble ? sizeof(double) : sizeof(int);
    int count = 0;
    bool fill = false;
    if (values[0] == '#') {
        count = std::atoi(values + 1);
        fill = true;
    } else if (std::strcmp(values, "-") != 0) {
        count = 1;
        for (const char *c = values; *c != '\0'; c++)
            count += *c == ',' ? 1 : 0;
    }
    if (count < 0)
        return nullptr;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t bytes = static_cast<size_t>(count) * element;
    const size_t dataPages = (bytes + page - 1) / page + 1;
    const size_t total = (dataPages + 1) * page;
    void *mapped = mmap(nullptr, total, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    char *region = static_cast<char *>(mapped);
    std::memset(region, PATTERN, total);
    char *guard = region + dataPages * page;
    char *start = guard - bytes;
    if (!fill && !copyValues(start, values, count, isDouble))
        return nullptr;
    if (mprotect(guard, page, PROT_NONE) != 0)
        return nullptr;
    if (readOnly && mprotect(region, dataPages * page, PROT_READ) != 0)
        return nullptr;
    placed[placedCount++] = {name, start, guard, region, page, element, count};
    return start;
}

// Copies the numbers of a list joined by commas into the array's elements;
// returns false at one it cannot read.
bool copyValues(char *start, const char *values, int count, bool isDouble)
{
    const size_t element = isDouble ? sizeof(double) : sizeof(int);
    const char *c = values;
    for (int i = 0; i < count; i++) {
        char *end = nullptr;
        if (isDouble) {
            const double value = std::strtod(c, &end);
            std::memcpy(start + static_cast<size_t>(i) * element, &value,
                        element);
        } else {
            const int value = static_cast<int>(std::strtol(c, &end, 10));
            std::memcpy(start + static_cast<size_t>(i) * element, &value,
                        element);
        }
        if (end == c)
            return false;
        c = *end == ',' ? end + 1 : end;
    }
    return true;
}

// Writes the elements of an array the routine may change, as they are
// after the call.
void finish(const char *name, const void *array, bool isDouble)
{
    int count = 0;
    for (int k = 0; k < placedCount; k++) {
        if (placed[k].start == array)
            count = placed[k].count;
    }
    std::printf("array %s", name);
    for (int i = 0; i < count; i++) {
        if (isDouble)
            std::printf(" %.17g", static_cast<const double *>(array)[i]);
        else
            std::printf(" %d", static_cast<const int *>(array)[i]);
    }
    std::printf("\n");
}

} // namespace
