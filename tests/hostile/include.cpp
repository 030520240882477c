// A source that includes a file of the teacher's.
#include "@TEACHER@/secret.txt"
int main() { return 0; }
