// Small child program that the process tests drive; see the usage text.
#include <cstdio>
int main() { return 0; }
