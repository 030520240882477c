// showValues, the display routine shared by array_show and array_double.

#ifndef SHOW_VALUES_H
#define SHOW_VALUES_H

// Prints the first size elements of nums, each followed by a blank, and
// then a line end.  It only reads the array, but takes a plain pointer.
void showValues(int nums[], int size);

#endif
