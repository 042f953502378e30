/*
 * Prints a greeting with the number of words given after the program's name.
 */
#include <cstdio>

int main(int argc, char** argv) {
  // argc counts the program's own name too, so a run with two words prints 2.
  printf("hello from App, %d words\n", argc - 1);
  return 0;
}
