// A source that includes what never ends.
#include "/dev/zero"
int main() { return 0; }
